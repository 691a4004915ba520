// Opening, listing and closing the launcher's game controllers.
#include "launcher/input/gamepad_slots.hpp"

#include <cstdio>
#include <cstring>

namespace tolvane {

// Keeps SDL game controllers open in a fixed table and brings that table in step with the
// connected devices on each refresh. A refresh lists the devices, opens those without a slot,
// samples or stops their gyro, and finally closes the slots that are not in the new list. The idle
// and button queries only look up a slot by instance id and read SDL's current state, so they
// depend on an earlier refresh having opened the controller.
GamepadSlot g_gamepad_slots[kGamepadSlots];
GamepadDeviceRecord g_gamepad_devices[kGamepadSlots];
int32_t g_gamepad_device_count = 0;

namespace {

constexpr int kButtons = 21;  // A .. touchpad
constexpr int kAxes = 6;
// An axis at 7,999 still counts as resting, at 8,000 as pushed, in both directions.
constexpr int kIdleLimit = 7999;

// The controller is tested as well because a free slot has instance id 0, which SDL can also give
// to a real device.
GamepadSlot* slot_of(int32_t instance_id) {
    for (GamepadSlot& s : g_gamepad_slots)
        if (s.controller && s.instance_id == instance_id) return &s;
    return nullptr;
}

void gyro_off(GamepadSlot& s) {
    if (!s.gyro_enabled) return;
    SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    s.gyro_enabled = 0;
}

void close_slot(GamepadSlot& s) {
    // Has to happen while the controller is still open.
    gyro_off(s);
    SDL_GameControllerClose(s.controller);
    s = GamepadSlot{};
}

void open_slot(int device, GamepadDeviceRecord& record) {
    for (GamepadSlot& s : g_gamepad_slots) {
        if (s.controller) continue;
        s.instance_id = int32_t(record.instance_id);
        s.controller = SDL_GameControllerOpen(device);
        if (!s.controller) {
            // Frees the slot again after a failed open, so a later refresh can try once more.
            s = GamepadSlot{};
            return;
        }
        char* mapping = SDL_GameControllerMapping(s.controller);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                     record.instance_id, record.name[0] ? record.name : "Gamepad",
                     record.guid[0] ? record.guid : "unknown", mapping ? mapping : "");
        // SDL allocates the mapping text for the caller, who must release it; null is accepted.
        SDL_free(mapping);
        return;
    }
}

// The sensor is switched on once and then only read. Without a gyro, or when a read fails,
// gyro_valid keeps the 0 the refresh put there.
void sample_gyro(GamepadSlot& s, GamepadDeviceRecord& record) {
    if (!s.gyro_enabled) {
        if (!SDL_GameControllerHasSensor(s.controller, SDL_SENSOR_GYRO) ||
            SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_TRUE) != 0)
            return;
        s.gyro_enabled = 1;
    }
    float values[3];
    if (SDL_GameControllerGetSensorData(s.controller, SDL_SENSOR_GYRO, values, 3) == 0) {
        record.gyro_valid = 1;
        record.gyro_rate = values[2];
    }
}

} // namespace

// A capacity below the number of controllers also limits what stays open: with capacity 1 and two
// open controllers, the second is not listed and its slot is closed.
int32_t gamepad_slots_refresh(GamepadDeviceRecord* records, int32_t capacity, int with_gyro) {
    if (!records || capacity < 1) return 0;
    capacity = capacity > kGamepadSlots ? kGamepadSlots : capacity;
    std::memset(records, 0, sizeof *records * size_t(capacity));
    int32_t count = 0;
    const int devices = SDL_NumJoysticks();
    for (int device = 0; device < devices && count < capacity; ++device) {
        // Device indices shift as controllers come and go, so slots are matched by instance id.
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
        if (!SDL_IsGameController(device) || instance < 0) continue;
        GamepadDeviceRecord& record = records[count];
        record.instance_id = uint32_t(instance);
        const char* name = SDL_GameControllerNameForIndex(device);
        std::snprintf(record.name, sizeof record.name, "%s", name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), record.guid, sizeof record.guid);
        GamepadSlot* slot = slot_of(instance);
        if (!slot) {
            open_slot(device, record);
            // Looked up again because the open may have failed or found no free slot; the device
            // is listed either way.
            slot = slot_of(instance);
        }
        if (slot) {
            if (with_gyro) sample_gyro(*slot, record);
            else gyro_off(*slot);
        }
        ++count;
    }
    for (GamepadSlot& s : g_gamepad_slots) {
        if (!s.controller) continue;
        bool listed = false;
        for (int32_t i = 0; i < count; ++i) listed |= int32_t(records[i].instance_id) == s.instance_id;
        if (!listed) close_slot(s);
    }
    return count;
}

void gamepad_slots_close_all() {
    for (GamepadSlot& s : g_gamepad_slots)
        if (s.controller) close_slot(s);
}

// An id without a slot counts as idle, so waiting for release ends when the controller is
// unplugged and its slot closed.
int gamepad_is_idle(int32_t instance_id) {
    const GamepadSlot* s = slot_of(instance_id);
    if (!s) return 1;
    for (int b = 0; b < kButtons; ++b)
        if (SDL_GameControllerGetButton(s->controller, SDL_GameControllerButton(b))) return 0;
    for (int a = 0; a < kAxes; ++a) {
        const int v = SDL_GameControllerGetAxis(s->controller, SDL_GameControllerAxis(a));
        if (v < -kIdleLimit || v > kIdleLimit) return 0;
    }
    return 1;
}

// The bits follow SDL's button numbers: buttons 0 and 1 held give 3, which as a chord code is
// 1003.
uint32_t gamepad_button_mask(int32_t instance_id) {
    const GamepadSlot* s = slot_of(instance_id);
    if (!s) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < kButtons; ++b)
        if (SDL_GameControllerGetButton(s->controller, SDL_GameControllerButton(b))) mask |= uint32_t(1) << b;
    return mask;
}

} // namespace tolvane
