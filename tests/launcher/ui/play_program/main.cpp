// The game's program with one difference: its launcher accepts the BIOS
// whose SHA-1 is in HARROWFEN_TEST_BIOS_SHA1 instead of the retail one, so
// the launcher can start the game with the project's own BIOS.
#include <cstdlib>

#include "game/game_descriptor.hpp"

int main(int argc, char** argv) {
    tolvane::RunOptions options = quelmarch::game_descriptor();
    options.launcher_bios_sha1 = std::getenv("HARROWFEN_TEST_BIOS_SHA1");
    if (const char* rom = std::getenv("HARROWFEN_TEST_ROM_SHA1")) options.rom_sha1 = rom;
    return quelmarch::launch_with_options(argc, argv, options);
}
