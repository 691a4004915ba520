#pragma once
// mods/state.toml: the user's choices between runs. Loading brings the whole
// catalog up; a commit checks the ROM and the required assets, refuses
// conflicts, writes the file and publishes what the session uses.
#include <string>

#include "mods/mod_manager.hpp"

namespace tolvane {

bool mods_load_state(const std::filesystem::path& root, const std::string& game_id, const std::string& rom_sha1,
                     std::string* error);
bool mods_commit_state(const std::string& rom_path, bool allow_prompts, std::string* error);
int mods_init(const char* root, const char* game_id, const char* rom_sha1);
// A commit without prompts: whether the enabled mods may run with that ROM.
bool mods_validate_for_launch(const std::filesystem::path& rom_path, std::string& error);
int mods_validate_rom_path(const char* rom_path);

// The state file's content for the manager's current choices.
std::string mods_state_text(const ModManager& manager);
// Reads state file lines into `package_states`; ill-formed lines are skipped.
void mods_read_state_text(std::istream& in, ModManager& manager);

} // namespace tolvane
