/*
 * Describes the hosted game as a set of run options and carries the program from its arguments to
 * the running session. program_main answers a help request first, then builds the options,
 * installs the input services and, on request, the launcher window. The front end then decides
 * whether the session starts, and the same options object serves both.
 */
#include "game/game_descriptor.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/view_hooks.hpp"
#include "launcher/core/front_end.hpp"
#include "launcher/input/adapter/input_services.hpp"
#include "launcher/ui/launcher_platform.hpp"
#include "session/run_game.hpp"

namespace quelmarch {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its own source.
const char* const kUsageText =
    "Harrowfen [--bios <path>] [--rom <path>] [game.toml]\n\n"
    "Both BIOS and ROM are required (either via flags or via the\n"
    "[bios] / [rom] sections of game.toml). The runtime refuses\n"
    "to start unless both hash-verify.\n\n"
    "Default BIOS path: ../tolvane/bios/gba_bios.bin\n"
    "Default game config: game.toml (in CWD)\n\n"
    "Windowed play opens the pre-boot launcher first; --no-launcher\n"
    "skips it for one run, --launcher forces it past a persisted\n"
    "\"skip launcher\" setting.\n";

tolvane::RunOptions game_descriptor() {
    tolvane::RunOptions o;
    o.title = "Quelmarch";
    // The ROM's digests are build settings (HARROWFEN_ROM_SHA1, HARROWFEN_ROM_CRC32).
    o.rom_sha1 = HARROWFEN_ROM_SHA1;
    o.rom_crc32 = HARROWFEN_ROM_CRC32;
    o.short_name = "quelmarch-us";
    o.view_follows_mods = true;
    o.max_view_width = 480;
    o.resize_max_width = 480;
    o.resize_max_height = 160;
    o.resize_view = true;
    o.view_mode = 0;
    o.resize_density = 0.3f;
    o.assist_tools_default = 1;
    o.replay_capture_default = 1;
    o.fast_forward_default = 4;
    o.state_slots = 9;
    o.rewind_interval = 15;
    o.view_install = install_view_hooks;
    o.touch_pad_default = -1;
    o.gyro_calibration = 1.0f;
    o.region = "USA";
    o.config_file = "game.toml";
    o.expected_save_size = 8192;
    return o;
}

int program_main(int argc, char** argv) {
    std::fputs("Harrowfen (Phase 2 scaffold: BIOS bring-up)\n", stdout);
    // Help is looked for before any setup, so it works without a BIOS, a ROM or a config, and wins
    // wherever it stands among the arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsageText, stdout);
            return 0;
        }
    }
    const tolvane::RunOptions options = game_descriptor();
    tolvane::launcher_input_install_services();
    // The launcher window cannot start the game yet (it has no PLAY), so it
    // opens only when asked for; a plain start still plays the remembered game.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--launcher") == 0) tolvane::launcher_ui_install();
    }
    std::vector<std::string> args(argv, argv + argc);
    // Only a start request goes on to the session; a user quit is a normal exit with 0, and any
    // other result exits with 1.
    switch (tolvane::run_with_launcher(args, options)) {
    case tolvane::kFrontEndStartGame: break;
    case tolvane::kFrontEndUserQuit: return 0;
    default: return 1;
    }
    // The pointers refer to the strings inside args, so args must stay alive and unchanged until
    // run_game returns. The closing null keeps the argv convention and is not part of the count.
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return tolvane::run_game(int(args.size()), pointers.data(), options);
}

} // namespace quelmarch
