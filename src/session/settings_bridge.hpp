#pragma once
// The owner side of the settings menu: the requests the menu leaves for the
// host services pump and the view update, and the assist and fast-forward
// settings they read. The menu itself is not part of this build, so only the
// session writes these fields for now.
#include <cstdint>

namespace tolvane {

struct HostWindow;

struct SettingsBridgeState {
    HostWindow* window = nullptr;
    float* gyro_sensitivity = nullptr;
    int32_t view_mode = 0;            // 0 native, 1 fixed widescreen, 2 resize-driven
    bool view_mode_pending = false;
    int32_t state_slot = 1;
    int32_t state_slot_count = 9;
    int32_t save_request = 0;         // slot, 0 none
    int32_t load_request = 0;
    bool rewind_request = false;
    bool quit_request = false;
    bool assist_offered = false;
    bool assist_enabled = true;
    bool fast_forward = false;
    int32_t fast_forward_speed = 4;   // 2..10
};

} // namespace tolvane
