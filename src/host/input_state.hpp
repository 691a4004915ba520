#pragma once
// The host window's input state: keyboard bindings and hotkeys, the
// controller and its map, the gyro sensors, the assist keys and the rewind
// repeat, and the readings the poll takes from SDL.
#include <SDL.h>

#include <cstdint>
#include <string>

namespace tolvane {

struct HostWindowState;

constexpr int kPadInputs = 10;

// Hotkeys of config.ini [KeyMap], in file order.
enum HotkeyIndex : int {
    kHotkeyFullscreen,
    kHotkeyPause,
    kHotkeyTurbo,
    kHotkeyWindowBigger,
    kHotkeyWindowSmaller,
    kHotkeyVolumeUp,
    kHotkeyVolumeDown,
    kHotkeyDisplayPerf,
    kHotkeySolarBrighter,
    kHotkeySolarDimmer,
    kHotkeySolarLive,
    kHotkeyCount
};

// Modifier masks of a hotkey (SDL_Keymod bits).
constexpr uint16_t kHotkeyCtrl = 0x00C0, kHotkeyShift = 0x0003, kHotkeyAlt = 0x0300;

struct Hotkey {
    int32_t key = 0;  // SDL_Keycode; 0: unbound
    uint16_t mods = 0;
};

// The controller map, in the binding store's input order (up, down, left,
// right, a, b, l, r, start, select).
struct ControllerMap {
    int32_t buttons[kPadInputs];     // SDL_GameControllerButton, -1 none
    int32_t axes[kPadInputs];        // SDL_GameControllerAxis, -1 none
    int32_t directions[kPadInputs];  // +1, -1 or 0
    int32_t axis_threshold = 6553;   // 1..32,767
};

// What the poll reads from SDL besides its events. SDL cannot fake gyro
// sensors, and pushed events do not move its keyboard or mouse state, so
// tests replace these.
struct HostInputSources {
    const uint8_t* (*keyboard)(int* count);
    uint16_t (*modifiers)();
    // Buttons held (SDL_BUTTON masks) and the motion since the last call.
    uint32_t (*relative_mouse)(int* dx, int* dy);
    // The z rate in rad/s of the device's gyro sensor or of the open
    // controller's; false when there is none or it does not read.
    bool (*device_gyro)(HostWindowState& state, float* z);
    bool (*controller_gyro)(HostWindowState& state, float* z);
};
HostInputSources host_sdl_input_sources();

struct HostInputState {
    int32_t key_bindings[kPadInputs];  // SDL scancodes in keypad order A B Select Start Right Left Up Down R L
    Hotkey hotkeys[kHotkeyCount];
    int32_t assist_rewind_key = SDL_SCANCODE_1;
    int32_t assist_fast_key = SDL_SCANCODE_2;
    int32_t assist_rewind_pad = 109;  // left trigger
    int32_t assist_fast_pad = 111;    // right trigger
    bool rewind_held = false;
    uint32_t next_rewind = 0;  // ticks

    std::string binding_folder;  // where "input.ini" is looked for
    std::string preferred_guid;  // empty: any controller
    SDL_GameController* controller = nullptr;
    int32_t controller_id = -1;
    bool controller_gyro = false;
    ControllerMap map;

    SDL_Sensor* device_gyro = nullptr;
    bool gyro_logged = false;

    HostInputSources sources = host_sdl_input_sources();

    HostInputState();
};

// Creation's input steps: the default bindings and hotkeys, the first
// controller that attaches and the device's gyro sensor.
void host_input_open(HostWindowState& state);
// Teardown's: the controller (its gyro off first) and the sensor closed.
void host_input_close(HostWindowState& state);

} // namespace tolvane
