// The game's trusted plugin "quelmarch.adaptive-view": an enabled mod feature
// that claims it asks for the adaptive (resize-driven) view. The request is
// cleared on every activation before the plugins run, so it lasts only while
// such a feature is active.
#include "game/adaptive_view.hpp"

#include "mods/mod_host.hpp"

namespace tolvane {

void adaptive_view_enable() { mod_host_set_adaptive_view(1); }
void adaptive_view_reset() { mod_host_set_adaptive_view(0); }

namespace {

// Runs before the program entry; the executable links the whole game library
// so this registration is kept.
const bool register_game_features = [] {
    mod_host_register_reset_callback(adaptive_view_reset);
    mod_host_register_trusted_plugin("quelmarch.adaptive-view", adaptive_view_enable);
    return true;
}();

} // namespace
} // namespace tolvane
