// The input state's SDL readings and its part of window creation and
// teardown.
#include "host/input_state.hpp"

#include <cstdio>

#include "host/controller.hpp"
#include "host/host_window_state.hpp"

namespace tolvane {
namespace {

const uint8_t* sdl_keyboard(int* count) { return SDL_GetKeyboardState(count); }
uint16_t sdl_modifiers() { return uint16_t(SDL_GetModState()); }
// SDL resets the accumulated motion with each call, so a second reader would take motion away from
// the poll.
uint32_t sdl_relative_mouse(int* dx, int* dy) { return SDL_GetRelativeMouseState(dx, dy); }

bool sdl_device_gyro(HostWindowState& st, float* z) {
    float data[3];
    // SDL returns 0 on success. On failure z is left as it was, so callers must check the result
    // before using it.
    if (!st.input.device_gyro || SDL_SensorGetData(st.input.device_gyro, data, 3) != 0) return false;
    *z = data[2];
    return true;
}

bool sdl_controller_gyro(HostWindowState& st, float* z) {
    const HostInputState& in = st.input;
    float data[3];
    // The controller_gyro flag is tested first, so a controller without an active gyro is never
    // asked for sensor data.
    if (!in.controller || !in.controller_gyro ||
        SDL_GameControllerGetSensorData(in.controller, SDL_SENSOR_GYRO, data, 3) != 0)
        return false;
    *z = data[2];
    return true;
}

} // namespace

HostInputSources host_sdl_input_sources() {
    return {sdl_keyboard, sdl_modifiers, sdl_relative_mouse, sdl_device_gyro, sdl_controller_gyro};
}

void host_input_open(HostWindowState& st) {
    HostInputState& in = st.input;
    // A controller or sensor that is already open is kept, so calling this again does not open a
    // second handle.
    if (!in.controller) host_window_attach_first_controller(st);
    if (in.device_gyro) return;
    // Only the first gyroscope is tried.
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
        in.device_gyro = SDL_SensorOpen(i);
        if (in.device_gyro) {
            const char* name = SDL_SensorGetName(in.device_gyro);
            std::fprintf(stderr, "host_window: device gyro=%s\n", name ? name : "available");
        }
        // Leaves the loop even if the open failed; the handle is then null and the device reading
        // reports false.
        break;
    }
}

void host_input_close(HostWindowState& st) {
    host_window_close_controller(st);
    if (st.input.device_gyro) SDL_SensorClose(st.input.device_gyro);
    // Clearing the handle prevents a second close and lets a later open try the sensor again.
    st.input.device_gyro = nullptr;
}

} // namespace tolvane
