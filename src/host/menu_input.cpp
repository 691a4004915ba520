// The settings menu's navigation from controller buttons, the left stick and
// the keyboard, fed to the menu model while it is open.
#include "host/menu_input.hpp"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <atomic>

#include "host/host_window_state.hpp"
#include "host/touch_state.hpp"
#include "menu/imgui_compat.hpp"
#include "menu/settings_menu_model.hpp"

namespace tolvane {
namespace {

// The only state here shared between threads. Other threads set it, and the poll takes and clears
// it after its events.
std::atomic<bool> g_menu_requested{false};

bool controller_button_down(const HostWindowState& st, SDL_GameControllerButton button) {
    SDL_GameController* c = st.input.controller;
    // Asks for the button's current state rather than following events, so a release that was
    // never delivered cannot leave it stuck.
    return c && SDL_GameControllerGetButton(c, button);
}

void toggle_menu(HostWindowState& st) {
    if (settings_menu_is_open(st.settings_menu)) settings_menu_close(st.settings_menu);
    else host_window_open_menu(st);
}

int32_t controller_code(uint8_t button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return kSettingsInputAccept;
    case SDL_CONTROLLER_BUTTON_B: return kSettingsInputBack;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return kSettingsInputUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kSettingsInputDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kSettingsInputLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kSettingsInputRight;
    default: return -1;
    }
}

// Scancodes name physical positions, so navigation does not depend on the keyboard layout. -1
// marks a key the menu has no use for.
int32_t key_code(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE: return kSettingsInputAccept;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK: return kSettingsInputBack;
    case SDL_SCANCODE_RIGHT: return kSettingsInputRight;
    case SDL_SCANCODE_LEFT: return kSettingsInputLeft;
    case SDL_SCANCODE_DOWN: return kSettingsInputDown;
    case SDL_SCANCODE_UP: return kSettingsInputUp;
    default: return -1;
    }
}

void hold(MenuInputState& mi, int32_t code, uint32_t now) {
    mi.held = code;
    // Both times start together: the first measures the initial delay, the second the spacing
    // between repeats.
    mi.pressed_at = mi.repeated_at = now;
}

bool controller_button(HostWindowState& st, const SDL_ControllerButtonEvent& b) {
    SettingsMenuModel* m = st.settings_menu;
    MenuInputState& mi = st.menu_input;
    const bool down = b.type == SDL_CONTROLLERBUTTONDOWN;
    const bool open = settings_menu_is_open(m);
    switch (b.button) {
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        // Only the press toggles. The release is consumed as well, so it goes no further than
        // this.
        if (down) toggle_menu(st);
        return true;
    case SDL_CONTROLLER_BUTTON_GUIDE:
        if (down) toggle_menu(st);
        return true;
    default: break;
    }
    // Either button may go down first; the second press finds the other one held and toggles the
    // menu. The latch then hides both from the game until they are released.
    if (down && ((b.button == SDL_CONTROLLER_BUTTON_START && controller_button_down(st, SDL_CONTROLLER_BUTTON_BACK)) ||
                 (b.button == SDL_CONTROLLER_BUTTON_BACK && controller_button_down(st, SDL_CONTROLLER_BUTTON_START)))) {
        mi.start_back_latch = true;
        toggle_menu(st);
        return true;
    }
    if (b.button == SDL_CONTROLLER_BUTTON_START && open) {
        // While the latch holds, a Start press by itself does not close the menu. The latch is
        // dropped only when sampling finds both buttons up.
        if (down && !mi.start_back_latch) settings_menu_close(m);
        return true;
    }
    const int32_t code = controller_code(b.button);
    // An open menu swallows buttons it has no code for; a closed one lets them pass.
    if (code < 0) return open;
    if (!open) return false;  // the game reads the controller's state itself
    settings_menu_input(m, code, down ? 1 : 0, 0);
    // Only directions repeat, so a held Accept or Back acts once. A newer direction takes over the
    // repeat, and releasing an older one then leaves it running.
    if (code != kSettingsInputAccept && code != kSettingsInputBack) {
        if (down) hold(mi, code, st.clock.ticks_ms());
        else if (mi.held == code) mi.held = -1;
    }
    return true;
}

void stick_axis(HostWindowState& st, int8_t& last, int16_t value, int32_t minus_code, int32_t plus_code) {
    MenuInputState& mi = st.menu_input;
    // Turns the axis into -1, 0 or 1 so that only changes matter: 16000 is still centred, 16001 is
    // a push. Moving further within one direction sends nothing.
    const int8_t direction = value > kMenuStickThreshold ? 1 : value < -kMenuStickThreshold ? -1 : 0;
    if (direction == last) return;
    // A jump from -20000 to 20000 in one event first releases the old direction and then presses
    // the new one, so the menu never has both down.
    if (last != 0) {
        const int32_t old = last > 0 ? plus_code : minus_code;
        settings_menu_input(st.settings_menu, old, 0, 0);
        if (mi.held == old) mi.held = -1;
    }
    last = direction;
    if (direction != 0) {
        const int32_t code = direction > 0 ? plus_code : minus_code;
        settings_menu_input(st.settings_menu, code, 1, 0);
        hold(mi, code, st.clock.ticks_ms());
    }
}

} // namespace

// Requests made before the next poll merge into one; the returned true tells a caller that one was
// already waiting.
bool host_window_request_settings_menu() { return g_menu_requested.exchange(true); }

void host_window_open_menu(HostWindowState& st) {
    SettingsMenuModel* m = st.settings_menu;
    if (!m || settings_menu_is_open(m)) return;
    // The count has to be taken before the pointer slots are cleared at the end. Two fingers down
    // give 2 held pointers and no quiet time; none down gives 0 and a quiet time starting now.
    int32_t held = 0;
    for (const PadPointerSlot& s : st.pad_pointers) held += s.active ? 1 : 0;
    settings_menu_open(m);
    // Pointer input stays blocked until the fingers that opened the menu
    // are lifted, or for a quiet time when none is down.
    st.menu_held_pointers = held;
    st.menu_quiet_until = held == 0 ? st.clock.ticks_ms() + kMenuFingerQuietMs : 0;
    // A mouse button held as the menu opens must not act inside it.
    if (st.imgui_ready) {
        ImGui::SetCurrentContext(st.imgui);
        imgui_compat::clear_input_mouse(ImGui::GetIO());
    }
    // Touches in progress are cancelled and the pad's pointers dropped, so that no game key stays
    // held under the open menu.
    touch_cancel_all(touch_state(), touch_clock_ms());
    pad_pointers_clear(st);
}

bool menu_input_event(HostWindowState& st, const SDL_Event& e) {
    // ImGui sees the event before any early return, so its view of keys and buttons stays current
    // while the menu is closed.
    if (st.imgui_ready) {
        ImGui::SetCurrentContext(st.imgui);
        ImGui_ImplSDL2_ProcessEvent(&e);
    }
    SettingsMenuModel* m = st.settings_menu;
    if (!m) return false;
    const bool open = settings_menu_is_open(m);
    switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    // Controller buttons are settled ahead of the text entry check, so the toggle buttons work
    // during capture too.
    case SDL_CONTROLLERBUTTONUP: return controller_button(st, e.cbutton);
    default: break;
    }
    // Opening the menu consumes Escape. Without a menu model the function has already returned,
    // and Escape goes on to quit the program.
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE && !open) {
        host_window_open_menu(st);
        return true;
    }
    const bool input_event = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT ||
                             e.type == SDL_TEXTEDITING || e.type == SDL_CONTROLLERAXISMOTION;
    // Text entry takes the keyboard and the controller; quitting and window
    // events still reach the program.
    if (settings_menu_is_capturing(m) && input_event) return true;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const int32_t code = key_code(e.key.keysym.scancode);
        // A closed menu leaves its keys to the hotkeys (Alt+Return).
        if (code < 0 || !open) return open;
        settings_menu_input(m, code, e.type == SDL_KEYDOWN ? 1 : 0, e.key.repeat ? 1 : 0);
        return true;
    }
    // SDL's vertical axis grows downwards, so its negative side maps to Up.
    if (e.type == SDL_CONTROLLERAXISMOTION && open) {
        MenuInputState& mi = st.menu_input;
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            stick_axis(st, mi.stick_x, e.caxis.value, kSettingsInputLeft, kSettingsInputRight);
        else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            stick_axis(st, mi.stick_y, e.caxis.value, kSettingsInputUp, kSettingsInputDown);
        return true;
    }
    return false;
}

void menu_input_after_events(HostWindowState& st) {
    // Taking the flag clears it even if the menu is already open, so an old request cannot reopen
    // the menu after it closes.
    if (g_menu_requested.exchange(false)) host_window_open_menu(st);
    MenuInputState& mi = st.menu_input;
    SettingsMenuModel* m = st.settings_menu;
    if (!m || !settings_menu_is_open(m) || settings_menu_is_capturing(m)) {
        // Forgets the held direction and stick positions, so a repeat cannot carry over into the
        // next opening or into text entry.
        mi.held = -1;
        mi.stick_x = mi.stick_y = 0;
        return;
    }
    if (mi.held < 0) return;
    const uint32_t now = st.clock.ticks_ms();
    // A direction pressed at 1000 ms first repeats at 1380, then at 1470 if the passes fall on
    // those times. Each pass sends at most one repeat, and the unsigned differences survive a wrap
    // of the tick count.
    if (now - mi.pressed_at >= kMenuRepeatDelayMs && now - mi.repeated_at >= kMenuRepeatIntervalMs) {
        mi.repeated_at = now;
        settings_menu_input(m, mi.held, 1, 1);
    }
}

uint16_t menu_input_keys(HostWindowState& st, uint16_t keys) {
    if (settings_menu_is_open(st.settings_menu)) keys = 0x3FF;
    MenuInputState& mi = st.menu_input;
    // Matters most when the pair closes the menu: both buttons are still down, and the game would
    // otherwise see them. With both pressed, 0x3F3 becomes 0x3FF. The latch drops in the first
    // pass that finds both up.
    if (mi.start_back_latch) {
        if (controller_button_down(st, SDL_CONTROLLER_BUTTON_START) ||
            controller_button_down(st, SDL_CONTROLLER_BUTTON_BACK))
            keys |= 0x000C;  // Select and Start read released
        else
            mi.start_back_latch = false;
    }
    return keys;
}

} // namespace tolvane
