#pragma once
// What the launcher window does with its controllers once a frame and when
// it closes.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// Refreshes the controller slots into g_gamepad_devices, assigns and names
// the PlayStation and Super Nintendo gamepad players, and ends the input
// report once its time is up.
void launcher_input_frame(LauncherModel* model);
// Ends the input report, commits the PlayStation assignment when the user
// pressed PLAY, and closes the controllers.
void launcher_input_window_closed(LauncherModel* model);
// The instance of the first connected controller with that GUID; 0 for none.
int32_t gamepad_instance_for_guid(const char* guid);

} // namespace tolvane
