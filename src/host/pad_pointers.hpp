#pragma once
// The on-screen pad's pointer slots and the finger side of the event pump:
// fingers (and the mouse, which SDL turns into a finger with touch
// emulation) press pad keys, move or flip the pad's toggle button, or are
// forwarded to touch emulation; the mouse's other buttons stand in for
// multi-finger taps.
#include <SDL.h>

#include <cstdint>

namespace tolvane {

struct HostWindowState;

constexpr int kPadPointers = 10;
// Pointer input stays blocked this long after the menu opened from touch.
constexpr uint32_t kMenuFingerQuietMs = 250;

struct PadPointerSlot {
    int64_t id = 0;  // SDL finger id
    float x = 0, y = 0;
    float start_x = 0, start_y = 0;
    uint16_t keys = 0;  // keypad bits it presses, 1 = pressed
    bool active = false;
    bool on_pad = false;
    bool on_toggle = false;
    bool dragging_toggle = false;
    float offset_x = 0, offset_y = 0;  // pointer to the toggle's centre
    bool forwarded = false;            // handed to touch emulation
};

// Touch controls, the game's touch policy or touch emulation.
bool host_touch_input_on(const HostWindowState& state);

// The menu finger guard: true when the event is a finger or mouse event
// swallowed after a touch opened the settings menu.
bool pad_pointer_guard(HostWindowState& state, const SDL_Event& event);
// Finger down, motion and up (the settings menu closed; while it is open an
// up only clears its slot). True when the event was a finger event.
bool pad_pointer_event(HostWindowState& state, const SDL_Event& event);
// A mouse button that stands in for a multi-finger tap.
void pad_mouse_button(HostWindowState& state, const SDL_MouseButtonEvent& button);
// After the events: the long-press test and the menu gestures.
void pad_touch_housekeeping(HostWindowState& state);
// The pad keys held (keypad bits, 1 = pressed).
uint16_t pad_pointer_keys(const HostWindowState& state);
void pad_pointers_clear(HostWindowState& state);

} // namespace tolvane
