/*
 * Keeps at most one SDL game controller open in the window's input state and turns stored bindings
 * into a form that can be polled. Opening stores the handle first and then loads the map, because
 * the map is looked up by the GUID of the open controller. Closing undoes the gyro and the handle,
 * after which another device can attach. Binding codes and hotkey names are handled by separate
 * functions that do not touch this state.
 */
#include "host/controller.hpp"

#include <cstdio>
#include <cstring>

#include "host/host_window_state.hpp"
#include "launcher/input/pad_binds.hpp"

namespace tolvane {

std::string controller_guid(SDL_GameController* controller) {
    if (!controller) return {};
    char text[40] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(controller)), text, sizeof text);
    return text;
}

bool host_window_open_controller(HostWindowState* state, int device_index) {
    if (!state || state->input.controller || device_index < 0 || !SDL_IsGameController(device_index)) return false;
    HostInputState& in = state->input;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return false;
    // A preferred GUID pins the session to one device.
    if (!in.preferred_guid.empty() && controller_guid(controller) != in.preferred_guid) {
        // The GUID is read through an open handle, so a device has to be opened before it can be
        // refused. Nothing in the state has changed yet.
        SDL_GameControllerClose(controller);
        return false;
    }
    in.controller = controller;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    // The instance id stays with a connected device, while device indices shift as others come and
    // go.
    in.controller_id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    host_window_load_controller_map(*state);
    // SDL returns 0 on success. The flag is set only when the sensor was really switched on, and
    // closing relies on it to switch the sensor off.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        in.controller_gyro = true;
    const char* name = SDL_GameControllerName(controller);
    std::fprintf(stderr, "host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown", in.controller_id,
                 in.controller_gyro ? "enabled" : "unavailable");
    std::fflush(stderr);
    return true;
}

void host_window_close_controller(HostWindowState& state) {
    HostInputState& in = state.input;
    if (!in.controller) return;
    if (in.controller_gyro) SDL_GameControllerSetSensorEnabled(in.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    in.controller_gyro = false;
    SDL_GameControllerClose(in.controller);
    in.controller = nullptr;
    in.controller_id = -1;
}

// A refused device, such as one with the wrong GUID, does not end the search.
bool host_window_attach_first_controller(HostWindowState& state) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (host_window_open_controller(&state, i)) return true;
    return false;
}

void host_window_load_controller_map(HostWindowState& state) {
    HostInputState& in = state.input;
    std::string folder = in.binding_folder;
    if (folder.empty()) {
        if (char* base = SDL_GetBasePath()) {
            folder = base;
            SDL_free(base);
            // SDL's folder ends in a separator; the file name adds its own.
            if (!folder.empty() && folder.back() == '/') folder.pop_back();
        }
    }
    const std::string path = folder + "/input.ini";
    const std::string guid = controller_guid(in.controller);
    pad_binds_reload(&host_pad_spec, path.c_str());
    const int64_t deadzone = pad_binds_deadzone(&host_pad_spec, path.c_str(), guid.c_str());
    // Converts a percentage to SDL's axis range: 20 gives 6553. A deadzone of 0 becomes 1, so the
    // threshold is never zero and a resting axis at 0 stays below it.
    in.map.axis_threshold = deadzone * 32767 < 200 ? 1 : int32_t(deadzone * 32767 / 100);
    for (int i = 0; i < kPadInputs; ++i) {
        char label[48];
        const size_t n = pad_binds_binding_label(&host_pad_spec, path.c_str(), guid.c_str(), i, label, sizeof label);
        // The label is tried as a button first. An axis label such as "leftx+" is no button name,
        // so this yields SDL's invalid value and the sign test below takes over.
        in.map.buttons[i] = SDL_GameControllerGetButtonFromString(label);
        in.map.axes[i] = -1;
        in.map.directions[i] = 0;
        if (n > 0 && (label[n - 1] == '+' || label[n - 1] == '-')) {
            in.map.directions[i] = label[n - 1] == '+' ? 1 : -1;
            // SDL's axis names carry no sign, so it is cut off once the direction is stored.
            label[n - 1] = '\0';
            in.map.axes[i] = SDL_GameControllerGetAxisFromString(label);
        }
    }
}

bool controller_binding_active(SDL_GameController* controller, int code) {
    if (!controller || !SDL_GameControllerGetAttached(controller)) return false;
    if (code >= 1 && code <= 21)
        return SDL_GameControllerGetButton(controller, SDL_GameControllerButton(code - 1)) != 0;
    if (code >= 100 && code <= 111) {
        // Two codes share an axis: 102 and 103 both give axis 1, the even one for its negative
        // side and the odd one for its positive side. The limit here is fixed and does not use the
        // map's axis_threshold.
        const int value = SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis((code - 100) / 2));
        return (code & 1) ? value > 15999 : value < -15999;
    }
    return false;
}

uint64_t parse_hotkey(const char* name) {
    if (!name || !*name) return 0;
    static const struct {
        const char* prefix;
        uint16_t mask;
    } kPrefixes[] = {{"Ctrl+", kHotkeyCtrl}, {"Shift+", kHotkeyShift}, {"Alt+", kHotkeyAlt}};
    const char* rest = name;
    uint16_t mods = 0;
    // Passes repeat until none finds a prefix, which allows any order. "Shift+Ctrl+A" loses
    // "Shift+" in the first pass and "Ctrl+" in the second, leaving "A".
    for (bool matched = true; matched;) {
        matched = false;
        for (const auto& p : kPrefixes) {
            const size_t n = std::strlen(p.prefix);
            if (std::strncmp(rest, p.prefix, n) == 0) {
                mods |= p.mask;
                rest += n;
                matched = true;
            }
        }
    }
    const SDL_Keycode key = SDL_GetKeyFromName(rest);
    if (key == SDLK_UNKNOWN) return 0;
    // SDL_Keycode is signed; the cast to 32 unsigned bits keeps it out of the modifier half.
    return (uint64_t(mods) << 32) | uint32_t(key);
}

} // namespace tolvane
