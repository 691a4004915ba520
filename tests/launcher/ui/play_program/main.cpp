// The game's program with one difference: its launcher accepts the BIOS
// whose SHA-1 is in HARROWFEN_TEST_BIOS_SHA1 instead of the retail one, so
// the launcher can start the game with the project's own BIOS.
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_descriptor.hpp"
#include "launcher/core/front_end.hpp"
#include "launcher/ui/launcher_platform.hpp"
#include "session/run_game.hpp"

int main(int argc, char** argv) {
    tolvane::RunOptions options = quelmarch::game_descriptor();
    options.launcher_bios_sha1 = std::getenv("HARROWFEN_TEST_BIOS_SHA1");
    if (const char* rom = std::getenv("HARROWFEN_TEST_ROM_SHA1")) options.rom_sha1 = rom;
    tolvane::launcher_ui_install();
    std::vector<std::string> args(argv, argv + argc);
    switch (tolvane::run_with_launcher(args, options)) {
    case tolvane::kFrontEndStartGame: break;
    case tolvane::kFrontEndUserQuit: return 0;
    default: return 1;
    }
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return tolvane::run_game(int(args.size()), pointers.data(), options);
}
