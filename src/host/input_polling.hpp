#pragma once
// The host window's event pump: drains SDL's events once per pump pass and
// returns what the run loop acts on. "Pressed" is a key-down event during
// the call (repeats do not count); each hotkey field counts its presses, so
// two presses that reach one pass both act. Held inputs are sampled after
// the events.
#include <cstdint>

namespace tolvane {

struct HostWindow;

struct HostInputFrame {
    uint8_t quit = 0;           // window closed, SDL quit, Escape without a settings menu, host terminating, or no window
    uint16_t keys = 0x3FF;      // keypad, active low: A B Select Start Right Left Up Down R L
    int32_t save_slot = 0;      // 1..9, 0 none
    int32_t load_slot = 0;      // 1..9, 0 none
    uint8_t solar_raise = 0;
    uint8_t solar_lower = 0;
    uint8_t solar_release = 0;
    uint8_t fast_forward_held = 0;
    uint8_t rewind = 0;
    uint8_t toggle_fullscreen = 0;
    uint8_t toggle_pause = 0;
    uint8_t scale_up = 0;
    uint8_t scale_down = 0;
    uint8_t volume_up = 0;
    uint8_t volume_down = 0;
    uint8_t toggle_fps = 0;
    int32_t gyro_steps = 0;
    uint8_t gyro_digital = 0;
    float gyro_tilt = 0.0f;
    uint8_t background = 0;
    uint8_t terminating = 0;
};

// Takes every pending event (quitting, background and termination, F1..F9
// state slots, the hotkeys, controllers plugged and unplugged), then samples
// the keyboard and controller into the keypad mask, the mouse and gyro
// sensors, and the held fast-forward and rewind inputs. Main thread only.
HostInputFrame host_window_poll_input(HostWindow& window);

} // namespace tolvane
