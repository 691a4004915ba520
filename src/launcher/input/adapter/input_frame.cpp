/*
 * Ties the launcher window's frames and its closing to controller handling, through the shared
 * g_gamepad_devices and g_gamepad_device_count. A frame refreshes that list first, because both
 * player syncs and the GUID lookup read it. On closing, the commit still needs the list, so it
 * comes before the slots are closed and the count is zeroed.
 */
#include "launcher/input/adapter/input_frame.hpp"

#include <cstring>

#include "launcher/input/adapter/controller_assignment.hpp"
#include "launcher/input/adapter/input_report.hpp"
#include "launcher/input/gamepad_slots.hpp"

namespace tolvane {

void launcher_input_frame(LauncherModel* model) {
    if (!model) return;
    g_gamepad_device_count = gamepad_slots_refresh(g_gamepad_devices, kGamepadSlots, model->offers_gyro);
    bindings_sync_playstation_players(model, g_gamepad_devices, g_gamepad_device_count);
    bindings_sync_super_nintendo_controllers(model, g_gamepad_devices, g_gamepad_device_count);
    input_report_tick(model);
}

void launcher_input_window_closed(LauncherModel* model) {
    input_report_close(model);
    // A restart commits the assignment just as PLAY does; with other actions it is not committed.
    if (model && (model->launcher_action == kActionPlay || model->launcher_action == kActionRestart))
        bindings_commit_playstation_controllers(model, g_gamepad_devices, g_gamepad_device_count);
    gamepad_slots_close_all();
    g_gamepad_device_count = 0;
}

int32_t gamepad_instance_for_guid(const char* guid) {
    if (!guid || !*guid) return 0;
    for (int32_t i = 0; i < g_gamepad_device_count; ++i)
        if (std::strcmp(g_gamepad_devices[i].guid, guid) == 0) return int32_t(g_gamepad_devices[i].instance_id);
    return 0;
}

} // namespace tolvane
