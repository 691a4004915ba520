#pragma once
// The launcher window's own game controllers: eight slots opened and
// closed as controllers come and go, the per-frame list for the pages, and
// the idle and button queries of the binding capture.
#include <SDL.h>
#include <cstdint>

namespace tolvane {

constexpr int kGamepadSlots = 8;

struct GamepadSlot {
    int32_t instance_id = 0;
    SDL_GameController* controller = nullptr;  // null: the slot is free
    int32_t gyro_enabled = 0;
};
extern GamepadSlot g_gamepad_slots[kGamepadSlots];

struct GamepadDeviceRecord {
    uint32_t instance_id;
    char name[64];  // "Gamepad" when SDL has none
    char guid[40];
    int32_t gyro_valid;
    float gyro_rate;  // the third value of a gyro sample
};
extern GamepadDeviceRecord g_gamepad_devices[kGamepadSlots];
extern int32_t g_gamepad_device_count;

// Opens every new game controller into a free slot (logging it), closes the
// slots of those gone, and fills the list (at most 8); returns its length.
// With gyro, each controller's gyro sensor is on and sampled; without, off.
int32_t gamepad_slots_refresh(GamepadDeviceRecord* records, int32_t capacity, int with_gyro);
void gamepad_slots_close_all();
// 1 when no slot holds the instance, or its controller has no button
// 0..20 down and every axis within -7,999..7,999.
int gamepad_is_idle(int32_t instance_id);
// Bit b for each button 0..20 held; 0 without a slot.
uint32_t gamepad_button_mask(int32_t instance_id);

} // namespace tolvane
