#pragma once
// The settings menu's side of the event pump: controller buttons and stick,
// keys, Escape opening the menu, auto-repeat of a held direction, and the
// start-or-back latch that hides Start and Select from the game after the
// pair opened the menu.
#include <SDL.h>

#include <cstdint>

namespace tolvane {

struct HostWindowState;

struct MenuInputState {
    int32_t held = -1;          // navigation code of the held direction, -1 none
    uint32_t pressed_at = 0;    // ticks
    uint32_t repeated_at = 0;
    int8_t stick_x = 0, stick_y = 0;  // last left-stick direction per axis
    bool start_back_latch = false;
};

constexpr uint32_t kMenuRepeatDelayMs = 380;
constexpr uint32_t kMenuRepeatIntervalMs = 90;
constexpr int32_t kMenuStickThreshold = 16000;

// Hands the event to ImGui, then to the menu; true when the menu consumed it.
bool menu_input_event(HostWindowState& state, const SDL_Event& event);
// After the events: a menu request from another thread, then auto-repeat.
void menu_input_after_events(HostWindowState& state);
// The keypad the game sees: all released while the menu is open, Start and
// Select released while the latch holds.
uint16_t menu_input_keys(HostWindowState& state, uint16_t keys);

// Opens the settings menu from host input; nothing without a menu or when
// it is open already.
void host_window_open_menu(HostWindowState& state);
// Any thread: asks the next poll to open the menu; the flag's previous value.
bool host_window_request_settings_menu();

} // namespace tolvane
