#pragma once
// The player's key bindings ("keybinds.ini" [player1]), hotkeys (config.ini
// [KeyMap]), assist settings and preferred controller (config.ini
// [Launcher]), read once after the window is made.
#include <cstdint>

namespace tolvane {

struct HostWindow;

// Names null or empty mean "config.ini" and "keybinds.ini"; a name may be
// absolute. Missing files leave their defaults.
void host_window_load_bindings(HostWindow& window, const char* folder, uint8_t assist_default,
                               uint8_t fast_forward_default, const char* config_name, const char* keybinds_name);

// The scancode a [player1] value names: SDL's key names, then the aliases
// (tab, esc, enter, space, lalt, ...); 0 for an empty or unknown name.
int32_t binding_scancode(const char* value);

} // namespace tolvane
