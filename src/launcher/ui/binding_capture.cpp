/*
 * Turns raw SDL events into bindings while a capture runs. binding_capture_handle_event sends key
 * presses to key_down whatever kind of capture is active, then lets mouse and controller events
 * through for binding rows alone. The handlers filter out unwanted input, encode the rest and
 * store it with set_key, set_pad, hotkey or camera_key, each of which also ends the capture or
 * moves it on. The capture state lives in the model; the one thing kept here is the Escape flag
 * that capture_take_escape hands out.
 */
#include "launcher/ui/binding_capture.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

constexpr int32_t kAxisThreshold = 20000;  // a stick must be pushed past 19,999

// Set when Escape ends a capture and cleared when read, so one press is reported once, however
// late it is asked for.
bool g_escaped = false;

// The clamp keeps the index inside the per-player arrays. The binding adapters count players from
// 1, hence the p + 1 in their calls.
int player_of(const LauncherModel* m) { return std::clamp(m->selected_player, 0, 7); }

// The model holds the bindings; the PlayStation profile always keeps them in its files.
bool model_route(const LauncherModel* m) { return m->per_player_bindings && !profile_is(m, "psx"); }

const LauncherInputServices* services() { return launcher_input_services(); }

// Map-all goes on to its next row; a single capture ends. Both set_key and set_pad finish here
// even if no adapter took the binding, so a capture cannot hang.
void finish(LauncherModel* m) {
    if (m->map_all_active) launcher_model_map_all_next(m);
    else launcher_model_cancel_capture(m);
}

// Stores a scancode for the captured row, where 0 clears it. An assist capture is delivered to the
// model even on profiles whose bindings go through the adapter.
void set_key(LauncherModel* m, int32_t code) {
    int p = player_of(m);
    if (model_route(m) || m->capture_assist) {
        launcher_model_deliver_captured_key(m, code);
    } else if (const LauncherInputServices* s = services()) {
        // Profiles with one key column have their own adapter call, which takes no column.
        if (capture_key_columns(m) < 2) {
            if (s->bindings_set_key) s->bindings_set_key(m, p + 1, m->capture_row, code);
        } else if (s->bindings_set_key_column) {
            s->bindings_set_key_column(m, p + 1, m->capture_row, m->capture_column, code);
        }
    }
    finish(m);
}

// Carries the same input in two encodings: code for the model, and kind, index and sign for the
// adapter. Axis 2 pushed to the positive side arrives as code 105, or as kind 2, index 2, sign 1.
// All zeros clear the binding.
void set_pad(LauncherModel* m, int32_t code, int32_t kind, int32_t index, int32_t sign) {
    if (model_route(m)) {
        launcher_model_deliver_captured_pad(m, code);
    } else if (const LauncherInputServices* s = services(); s && s->bindings_set_pad_binding) {
        s->bindings_set_pad_binding(m, player_of(m) + 1, m->capture_row, kind, index, sign);
    }
    finish(m);
}

// Escape does not look at which capture is running; it ends all three kinds.
void end_every_capture(LauncherModel* m) {
    launcher_model_cancel_capture(m);
    launcher_model_end_hotkey_capture(m);
    launcher_model_end_platform_key_capture(m);
}

void camera_key(LauncherModel* m, int32_t code) {
    if (const LauncherInputServices* s = services(); s && s->nes_set_camera_key)
        s->nes_set_camera_key(m, m->platform_key_row, code);
    launcher_model_end_platform_key_capture(m);
}

void hotkey(LauncherModel* m, int32_t keycode, int32_t modifiers) {
    if (const LauncherInputServices* s = services(); s && s->hotkey_set_binding)
        s->hotkey_set_binding(m, m->hotkey_index, keycode, modifiers);
    launcher_model_end_hotkey_capture(m);
}

// The order of the tests sets the priorities: Escape cancels, a first press of Backspace clears,
// and then camera keys come before hotkeys and hotkeys before binding rows.
void key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
    bool row = m->capture_active != 0;
    if (k.keysym.sym == SDLK_ESCAPE) {
        g_escaped = true;
        return end_every_capture(m);
    }
    if (k.keysym.sym == SDLK_BACKSPACE && !k.repeat) {
        if (m->capture_platform_key) return camera_key(m, 0);
        if (m->capture_hotkey) return hotkey(m, 0, 0);
        if (!row) return;
        if (!m->capture_pad) return set_key(m, 0);
        // An assist capture must reach the model even where set_pad would choose the adapter, so
        // the clearing code 0 is delivered directly.
        if (model_route(m) || m->capture_assist) {
            launcher_model_deliver_captured_pad(m, 0);
            return finish(m);
        }
        return set_pad(m, 0, 0, 0, 0);
    }
    int32_t scancode = int32_t(k.keysym.scancode);
    if (m->capture_platform_key) return camera_key(m, scancode);
    if (m->capture_hotkey && !row) {
        // A modifier alone never becomes a hotkey: it waits for the key it modifies.
        if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return;
        // Hotkeys store the keycode, which follows the keyboard layout, together with the
        // modifiers. Binding rows store the scancode, which names the physical key.
        return hotkey(m, int32_t(k.keysym.sym), int32_t(k.keysym.mod));
    }
    // A key pressed while a controller button is awaited changes nothing, though the event still
    // counts as consumed.
    if (!row || m->capture_pad) return;
    // With map-all the next row listens at once, so the auto-repeat of a held key would otherwise
    // fill row after row with the same key.
    if (m->map_all_active && k.repeat) return;
    set_key(m, scancode);
}

// With a known controller, events from others are refused. With none known, the psx and n64
// profiles refuse all of them, and the other profiles accept any.
bool expected_source(const LauncherModel* m, int32_t instance) {
    int32_t expected = capture_expected_controller(m);
    if (expected) return instance == expected;
    return !profile_is(m, "psx") && !profile_is(m, "n64");
}

// Captures a shortcut, which may be a combination of held buttons, a single button or an axis.
void assist_pad(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        int b = e.cbutton.button;
        const LauncherInputServices* s = services();
        uint32_t held = s && s->gamepad_button_mask ? s->gamepad_button_mask(e.cbutton.which) : 0;
        // Adds the pressed button itself, in case the mask is unavailable or does not hold it yet.
        // The test against 32 avoids a shift wider than the type.
        if (b < 32) held |= uint32_t(1) << b;
        // Clearing the lowest set bit leaves something only if two or more buttons are down.
        // Buttons 0 and 4 give 17, and 17 & 16 is not zero, so the code is 1017; button 4 alone
        // gives 16 & 15 = 0.
        if ((held & (held - 1)) != 0) {
            launcher_model_deliver_captured_pad(m, int32_t(1000 + held));
        } else {
            // Returning without ending the capture lets the user hold this button and add a second
            // one.
            if (b == SDL_CONTROLLER_BUTTON_BACK) return;  // Select alone cannot be a shortcut
            launcher_model_deliver_captured_pad(m, launcher_model_encode_pad_button(m, m->capture_row, b));
        }
        launcher_model_cancel_capture(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        int v = e.caxis.value;
        if (v > -kAxisThreshold && v < kAxisThreshold) return;
        // Two codes per axis, the even one for the negative side: axis 1 negative gives 102, axis
        // 5 positive gives 111.
        launcher_model_deliver_captured_pad(m, 100 + 2 * e.caxis.axis + (v > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
    }
}

void row_pad(LauncherModel* m, const SDL_Event& e) {
    bool down = e.type == SDL_CONTROLLERBUTTONDOWN, axis = e.type == SDL_CONTROLLERAXISMOTION;
    // While a release is awaited, presses and stick movement are not bound; they just prompt
    // another look at whether the controller rests. Otherwise the input still held from the
    // previous row would land in this one.
    if (e.type == SDL_CONTROLLERBUTTONUP || (m->capture_wait_release && (down || axis))) {
        // Button and axis events keep the controller's id in different members of the SDL union,
        // so the type decides which one is read.
        capture_check_release(m, down || e.type == SDL_CONTROLLERBUTTONUP ? e.cbutton.which : e.caxis.which);
        return;
    }
    if (down) {
        if (!expected_source(m, e.cbutton.which)) return;
        int b = e.cbutton.button;
        if (profile_is(m, "psx")) {
            bool dpad = b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
            int row = m->capture_row;
            // Rows 0 to 3 accept just the d-pad direction at their own offset, so row 2 takes
            // D-pad left. The remaining rows refuse the d-pad.
            if (row >= 0 && row <= 3 ? b != SDL_CONTROLLER_BUTTON_DPAD_UP + row : dpad) return;
        }
        // The model's code is the button number plus one, which keeps 0 free for an unbound row.
        return set_pad(m, b + 1, 1, b, 0);
    }
    if (axis) {
        if (!expected_source(m, e.caxis.which)) return;
        int a = e.caxis.axis, v = e.caxis.value;
        if (v > -kAxisThreshold && v < kAxisThreshold) return;
        // On the psx profile the stick axes 0 to 3 may be bound in rows 16 to 23 alone. The
        // trigger axes 4 and 5 pass this test for any row.
        if (profile_is(m, "psx") && a <= 3 && (m->capture_row < 16 || m->capture_row > 23)) return;
        set_pad(m, 100 + 2 * a + (v > 0 ? 1 : 0), 2, a, v > 0 ? 1 : -1);
    }
}

} // namespace

bool capture_take_escape() {
    bool escaped = g_escaped;
    g_escaped = false;
    return escaped;
}

int capture_key_columns(const LauncherModel* m) { return m->profile ? int(m->profile->keyboard_columns) : 1; }

// Prefers the live device of the player. Without one, a saved controller id is looked up if the
// player's source is 2, and 0 means that neither gave an answer.
int32_t capture_expected_controller(const LauncherModel* m) {
    int p = player_of(m);
    if (m->device_instance[p]) return m->device_instance[p];
    if (m->settings.player_source[p] == 2 && m->settings.player_guid[p][0]) {
        const LauncherInputServices* s = services();
        if (s && s->gamepad_instance_for_guid) return s->gamepad_instance_for_guid(m->settings.player_guid[p]);
    }
    return 0;
}

void capture_check_release(LauncherModel* m, int32_t instance) {
    int32_t expected = capture_expected_controller(m);
    // Follows the same rule as expected_source, so the controller that may end the wait is also
    // one whose input will be accepted.
    bool ours = instance == expected || (expected == 0 && !profile_is(m, "psx") && !profile_is(m, "n64"));
    const LauncherInputServices* s = services();
    if (ours && s && s->gamepad_is_idle && s->gamepad_is_idle(instance)) m->capture_wait_release = 0;
}

// Keys are handled before the kind of capture is checked, so that Escape and Backspace also work
// while a controller button is awaited.
int binding_capture_handle_event(LauncherModel* m, const SDL_Event* event) {
    if (!m || !event) return 0;
    if (!m->capture_active && !m->capture_hotkey && !m->capture_platform_key) return 0;
    const SDL_Event& e = *event;
    if (e.type == SDL_KEYDOWN) {
        key_down(m, e.key);
        return 1;
    }
    // Hotkey and camera key captures take keys alone, so other events are swallowed here without
    // effect.
    if (m->capture_platform_key || m->capture_hotkey || !m->capture_active) return 1;
    if (!m->capture_pad) {
        if (e.type == SDL_MOUSEBUTTONDOWN && capture_key_columns(m) >= 2 && m->capture_mouse && e.button.button >= 1 &&
            e.button.button <= 5) {
            // Mouse buttons are stored as 512 plus the button number, above SDL's scancodes, so
            // both fit in one field: the left button is 513.
            if (const LauncherInputServices* s = services(); s && s->bindings_set_key_column)
                s->bindings_set_key_column(m, player_of(m) + 1, m->capture_row, m->capture_column,
                                           512 + e.button.button);
            finish(m);
        }
        return 1;
    }
    if (m->capture_assist) assist_pad(m, e);
    else row_pad(m, e);
    return 1;
}

} // namespace tolvane
