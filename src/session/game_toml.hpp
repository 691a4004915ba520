#pragma once
// The game TOML: a small line-oriented TOML subset with the sections game,
// bios, rom, save, video and audio, plus override files in "config/" beside it.
#include <string>
#include <string_view>

#include "session/launch_options.hpp"

namespace tolvane {

// Reads the file named by options.config_path and its override files.
bool load_game_config(LaunchOptions& options, std::string& error);
// Reads one file; `region` (may be null) receives [game] default_region.
bool read_game_toml(const std::string& path, LaunchOptions& options, std::string* region, std::string& error);
// `value` resolved against `base_dir`, lexically normalised.
std::string resolve_against_dir(const std::string& base_dir, std::string_view value);

} // namespace tolvane
