// The host window's event pump and the input sampling after it.
#include "host/input_polling.hpp"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "host/controller.hpp"
#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "host/menu_input.hpp"
#include "host/pad_pointers.hpp"
#include "host/touch_state.hpp"

namespace tolvane {
namespace {

// Keypad bit of each controller-map entry (up, down, left, right, a, b, l, r, start, select).
constexpr int kControllerBits[kPadInputs] = {6, 7, 5, 4, 0, 1, 9, 8, 3, 2};

// Smaller rates count as no rotation, so that noise from a sensor at rest does not tilt the game.
constexpr float kDeviceGyroFloor = 0.025f;      // rad/s
constexpr float kControllerGyroFloor = 0.035f;  // rad/s
constexpr uint32_t kRewindRepeatMs = 500;

// Ctrl, Alt and Shift each held exactly when the hotkey names them (either side).
bool modifiers_match(uint16_t wanted, uint16_t held) {
    // Each mask covers the left and right key, so either side satisfies it. With Alt wanted
    // (0x0300), left Alt alone (0x0100) matches, but left Alt with left Shift (0x0101) does not.
    // Caps Lock and Num Lock are not looked at.
    for (uint16_t mask : {uint16_t(KMOD_CTRL), uint16_t(KMOD_ALT), uint16_t(KMOD_SHIFT)})
        if (((wanted & mask) != 0) != ((held & mask) != 0)) return false;
    return true;
}

// The frame field a hotkey sets; Turbo has none (it is sampled while held).
uint8_t* hotkey_field(HostInputFrame& in, int index) {
    switch (index) {
    case kHotkeyFullscreen: return &in.toggle_fullscreen;
    case kHotkeyPause: return &in.toggle_pause;
    case kHotkeyWindowBigger: return &in.scale_up;
    case kHotkeyWindowSmaller: return &in.scale_down;
    case kHotkeyVolumeUp: return &in.volume_up;
    case kHotkeyVolumeDown: return &in.volume_down;
    case kHotkeyDisplayPerf: return &in.toggle_fps;
    case kHotkeySolarBrighter: return &in.solar_raise;
    case kHotkeySolarDimmer: return &in.solar_lower;
    case kHotkeySolarLive: return &in.solar_release;
    default: return nullptr;
    }
}

void key_down(const HostWindowState& st, const SDL_KeyboardEvent& k, HostInputFrame& in) {
    // A key kept down would otherwise fire its toggle again with each repeat.
    if (k.repeat) return;
    const HostInputState& input = st.input;
    const SDL_Keycode key = k.keysym.sym;
    // This branch and the two after it come before the hotkeys, so a hotkey bound to Escape,
    // F1..F9 or a back key never fires from here.
    if (key == SDLK_AC_BACK || (key == SDLK_BACKSPACE && st.policies.touch_emulation)) {
        TouchGesture back;
        back.kind = kGestureBack;
        back.t_ms = touch_clock_ms();
        touch_publish_gesture(touch_state(), back);
    } else if (key == SDLK_ESCAPE) {
        in.quit = 1;
    } else if (key >= SDLK_F1 && key <= SDLK_F9) {
        // The F1..F9 keycodes are consecutive, so F3 gives slot 3. When several arrive in one
        // pass, the last one of each kind wins.
        const int32_t slot = int32_t(key - SDLK_F1) + 1;
        (k.keysym.mod & KMOD_SHIFT ? in.save_slot : in.load_slot) = slot;
    } else {
        // Several hotkeys on one key all fire.
        for (int i = 0; i < kHotkeyCount; ++i) {
            const Hotkey& h = input.hotkeys[i];
            if (h.key == 0 || h.key != key || !modifiers_match(h.mods, k.keysym.mod)) continue;
            // The count stops at 255, since wrapping to 0 would read as no press at all.
            if (uint8_t* field = hotkey_field(in, i); field && *field < UINT8_MAX) ++*field;
        }
    }
}

// The open controller went away: the next one that attaches takes its place.
void controller_removed(HostWindowState& st, SDL_JoystickID id) {
    // Other controllers may come and go without disturbing the open one, so the instance id has to
    // match.
    if (!st.input.controller || id != st.input.controller_id) return;
    host_window_close_controller(st);
    host_window_attach_first_controller(st);
}

void program_event(HostWindowState& st, const SDL_Event& e, HostInputFrame& in) {
    switch (e.type) {
    case SDL_QUIT: in.quit = 1; break;
    case SDL_APP_TERMINATING:
        in.terminating = 1;
        in.quit = 1;
        break;
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
        // Two events announce the same move to the background; the flag lets only the first one
        // report it.
        if (!st.policies.suspended) {
            st.policies.suspended = true;
            in.background = 1;
        }
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.quit = 1;
        break;
    // SDL separates two losses here: after a targets reset only the contents of render targets are
    // gone, while after a device reset the textures themselves must be recreated. The flag passes
    // on which it was.
    case SDL_RENDER_TARGETS_RESET: hd_gpu_release(&st.hd_gpu, false); break;
    case SDL_RENDER_DEVICE_RESET: hd_gpu_release(&st.hd_gpu, true); break;
    case SDL_KEYDOWN: key_down(st, e.key, in); break;
    case SDL_MOUSEBUTTONDOWN: pad_mouse_button(st, e.button); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: pad_pointer_event(st, e); break;
    case SDL_CONTROLLERDEVICEADDED:
        // For an added controller SDL sends a device index, for a removed one an instance id, so
        // the two values are not interchangeable.
        if (!st.input.controller) host_window_open_controller(&st, e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED: controller_removed(st, e.cdevice.which); break;
    default: break;
    }
}

bool key_held(const uint8_t* keys, int count, int32_t scancode) {
    // Scancode 0 means unbound, and the upper bound keeps a number from a preference file inside
    // SDL's array.
    return scancode > 0 && scancode < count && keys[scancode] != 0;
}

// The keyboard bindings, then the controller map.
uint16_t sample_keypad(const HostInputState& input, const uint8_t* keys, int count) {
    // All ten bits set means nothing is pressed; each press clears its bit. Keyboard and
    // controller can only clear bits, so either one is enough to hold a key.
    uint16_t mask = 0x3FF;
    for (int i = 0; i < kPadInputs; ++i)
        if (key_held(keys, count, input.key_bindings[i])) mask &= uint16_t(~(1u << i));
    SDL_GameController* c = input.controller;
    if (!c || !SDL_GameControllerGetAttached(c)) return mask;
    const ControllerMap& map = input.map;
    for (int i = 0; i < kPadInputs; ++i) {
        // Map entries are range-checked before the cast, which also skips the -1 that marks an
        // unmapped input. The axis is consulted only when the button is not down.
        bool pressed = map.buttons[i] > SDL_CONTROLLER_BUTTON_INVALID && map.buttons[i] < SDL_CONTROLLER_BUTTON_MAX &&
                       SDL_GameControllerGetButton(c, SDL_GameControllerButton(map.buttons[i]));
        if (!pressed && map.axes[i] > SDL_CONTROLLER_AXIS_INVALID && map.axes[i] < SDL_CONTROLLER_AXIS_MAX) {
            const int value = SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(map.axes[i]));
            // With the default threshold of 6553, a positive direction is pressed from 6553
            // upwards and any other from -6553 downwards.
            pressed = map.directions[i] > 0 ? value >= map.axis_threshold : value <= -map.axis_threshold;
        }
        // Controller entries are in the map's order, not keypad order: entry 0 (up) clears bit 6,
        // turning 0x3FF into 0x3BF.
        if (pressed) mask &= uint16_t(~(1u << kControllerBits[i]));
    }
    return mask;
}

// The mouse dragged with the left button, then the device's and the
// controller's gyro sensors.
void sample_gyro(HostWindowState& st, HostInputFrame& in) {
    HostInputState& input = st.input;
    int dx = 0, dy = 0;
    // Read in every pass even if the result goes unused, because each reading takes the motion
    // since the last one. Skipped passes would pile up into a jump at the next drag.
    const uint32_t buttons = input.sources.relative_mouse(&dx, &dy);
    if (!host_touch_input_on(st) && (buttons & SDL_BUTTON_LMASK)) {
        in.gyro_steps = dx;
        in.gyro_digital = 1;
    }
    float z = 0;
    if (input.sources.device_gyro(st, &z)) {
        in.gyro_tilt = std::fabs(z) >= kDeviceGyroFloor ? z : 0.0f;
        if (in.gyro_tilt != 0.0f && !input.gyro_logged) {
            input.gyro_logged = true;
            std::fprintf(stderr, "host_window: device gyro input active z=%.3f rad/s\n", double(z));
        }
    }
    // A controller reading replaces the device's, including when it falls below the floor and sets
    // the tilt to 0.
    if (input.sources.controller_gyro(st, &z)) in.gyro_tilt = std::fabs(z) >= kControllerGyroFloor ? z : 0.0f;
}

bool assist_key_held(const uint8_t* keys, int count, int32_t scancode) {
    return scancode >= 1 && scancode <= 511 && key_held(keys, count, scancode);
}

// Fast-forward while held; one rewind step at once and one every 500 ms.
void sample_assist(HostWindowState& st, HostInputFrame& in, const uint8_t* keys, int count) {
    HostInputState& input = st.input;
    const Hotkey& turbo = input.hotkeys[kHotkeyTurbo];
    // Hotkeys hold keycodes but the keyboard array is indexed by scancode, so the key is
    // translated through the current layout first.
    const bool turbo_held = turbo.key != 0 &&
                            key_held(keys, count, SDL_GetScancodeFromKey(turbo.key)) &&
                            modifiers_match(turbo.mods, input.sources.modifiers());
    in.fast_forward_held = turbo_held || assist_key_held(keys, count, input.assist_fast_key) ||
                           controller_binding_active(input.controller, input.assist_fast_pad);

    const bool rewind_held = assist_key_held(keys, count, input.assist_rewind_key) ||
                             controller_binding_active(input.controller, input.assist_rewind_pad);
    if (!rewind_held) {
        // Forgetting the hold makes the next press step at once instead of waiting out the old
        // interval.
        input.rewind_held = false;
        input.next_rewind = 0;
        return;
    }
    const uint32_t now = st.clock.ticks_ms();
    // A press at 1000 ms steps immediately and sets the next step to 1500; a pass at 1499 does
    // nothing and one at 1500 steps again. The signed difference keeps this right when the 32-bit
    // tick count wraps.
    if (!input.rewind_held || int32_t(now - input.next_rewind) >= 0) {
        in.rewind = 1;
        input.next_rewind = now + kRewindRepeatMs;
    }
    input.rewind_held = true;
}

} // namespace

HostInputFrame host_window_poll_input(HostWindow& window) {
    HostInputFrame in;
    if (!window.enabled || !window.state) {
        // Without a window the run loop is told to stop; the other fields stay at their defaults,
        // with all keys released.
        in.quit = 1;
        return in;
    }
    HostWindowState& st = *window.state;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The order decides who gets an event: the pointer guard can drop it before the menu sees
        // it, and the program gets only what the menu did not consume.
        if (pad_pointer_guard(st, e)) continue;
        if (!menu_input_event(st, e)) program_event(st, e, in);
    }
    pad_touch_housekeeping(st);
    menu_input_after_events(st);

    int count = 0;
    // Read after the event loop, since SDL updates this array while pumping events. The array
    // belongs to SDL and must not be freed.
    const uint8_t* keys = st.input.sources.keyboard(&count);
    uint16_t mask = sample_keypad(st.input, keys, count);
    // Touch keys come as set bits for pressed, the reverse of the mask, hence the complement.
    if (st.touch_controls) mask &= uint16_t(~pad_pointer_keys(st));
    // The menu filter comes last so that it covers keyboard, controller and touch keys alike.
    in.keys = menu_input_keys(st, mask);
    sample_gyro(st, in);
    sample_assist(st, in, keys, count);
    return in;
}

} // namespace tolvane
