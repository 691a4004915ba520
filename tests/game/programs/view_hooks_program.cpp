// run_game with a descriptor whose view follows the command line up to 480
// pixels, the game's view-extension hooks and a layer predicate that draws
// BG2 and BG3 at high resolution on every line.
#include <cstdint>

#include "game/view_hooks.hpp"
#include "session/run_game.hpp"

namespace {

bool every_affine_layer(int, int, const uint8_t*) { return true; }

} // namespace

int main(int argc, char** argv) {
    tolvane::RunOptions options;
    options.title = "View hooks test";
    options.short_name = "view-hooks-test";
    options.view_follows_mods = false;
    options.max_view_width = 480;
    options.view_install = quelmarch::install_view_hooks;
    options.high_resolution = reinterpret_cast<const void*>(&every_affine_layer);
    return tolvane::run_game(argc, argv, options);
}
