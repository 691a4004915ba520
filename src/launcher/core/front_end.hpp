#pragma once
// The launcher front end: runs before the game, may show the launcher window
// and rewrites the argument vector with the user's choices.
#include <string>
#include <vector>

#include "launcher/core/host_descriptor.hpp"
#include "launcher/core/launcher_profile.hpp"
#include "session/run_options.hpp"

namespace tolvane {

enum FrontEndResult : int {
    kFrontEndStartGame = 0,  // start the game with the (possibly rewritten) arguments
    kFrontEndUserQuit = 1,   // the user quit in the launcher: exit code 0
    kFrontEndFailed = 2,     // a launch handed over by another process failed: exit code 1
};

int launcher_front_end_main(std::vector<std::string>& args, const RunOptions& options);
// The same with the folder that holds config.ini, the .cfg files and "mods".
int launcher_front_end_main_in(std::vector<std::string>& args, const RunOptions& options, const std::string& base);
// That folder: the running program's own (symbolic links resolved), which
// is where the game reads the same files; the first argument's folder, or
// ".", only when the program's path is unknown.
std::string launcher_base_folder(const std::vector<std::string>& args);
int run_with_launcher(std::vector<std::string>& args, const RunOptions& options);

// The descriptor's BIOS check: the retail Game Boy Advance BIOS by digest.
int check_gba_bios_file(const char* path, BiosCheckResult* result);
// The same check against a given SHA-1 text; a file whose SHA-1 is
// open_bios_sha1 (this program's own BIOS) is usable too.
int check_gba_bios_file_against(const char* path, BiosCheckResult* result, const char* expected_sha1,
                                const char* open_bios_sha1 = nullptr);
// The SHA-1 text of a 16 KiB BIOS file; empty when it does not load.
std::string bios_file_sha1(const std::string& path);

void append_display_args(std::vector<std::string>& args, const LauncherProfile& profile, const RunOptions& options);

std::string resolve_config_path(const std::string& base, const char* name, const char* default_name);
std::string resolve_relative_to_file(const std::string& file, const std::string& path);
std::string resolve_remembered_path(const std::string& path, const std::string& cfg_path);

} // namespace tolvane
