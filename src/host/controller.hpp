#pragma once
// One game controller at a time: attaching it (with a preferred GUID and its
// gyro), its map of the ten keypad inputs from the binding store, binding
// codes tested against it, and hotkey names parsed into key and modifiers.
#include <SDL.h>

#include <cstdint>
#include <string>

namespace tolvane {

struct HostWindowState;

// Attaches the controller at that SDL device index; false (nothing changed)
// when one is open, the index is not a game controller, or a preferred GUID
// names another device.
bool host_window_open_controller(HostWindowState* state, int device_index);
// The map and axis threshold for the open controller from "input.ini" in the
// binding folder (the program's folder when that is empty).
void host_window_load_controller_map(HostWindowState& state);
// Binding codes: 1..21 button code - 1; 100..111 axis (code - 100) / 2, odd
// codes the positive direction; anything else (0: unbound) is never active.
bool controller_binding_active(SDL_GameController* controller, int code);
// "Ctrl+", "Shift+" and "Alt+" prefixes (exact case, any order) and an SDL
// key name: the keycode in the low 32 bits, the modifier mask in the high.
// 0 when SDL does not know the key.
uint64_t parse_hotkey(const char* name);

// The controller closed (gyro off first) and its instance id -1.
void host_window_close_controller(HostWindowState& state);
// Offers the joystick indices in order until one attaches.
bool host_window_attach_first_controller(HostWindowState& state);
// SDL's GUID text of the controller's joystick; empty for none.
std::string controller_guid(SDL_GameController* controller);

} // namespace tolvane
