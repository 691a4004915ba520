#pragma once
// The owner side of the settings menu: its callbacks, keyed by the item's
// dotted key. Window settings go through the host window's accessors; the
// state slot, save, load, rewind and quit become requests the host services
// pump takes on its next pass; a new view mode becomes a request for the
// view update; every other key goes to the game descriptor's hooks. The
// display mode, window scale, linear filter, volume, FPS readout and
// enhanced audio are stored for the next session as they are set.
#include <cstddef>
#include <cstdint>

namespace gba {
class GbaApu;
}

namespace tolvane {

struct HostWindow;
struct RunOptions;
struct SettingsItem;
struct SettingsMenuModel;

// Where the last value written through the menu went: into the preference
// files the next session reads, only into this session, nowhere because the
// file could not be written, or to the game descriptor's hooks (which keep
// it as they do).
enum class SettingKept { session, saved, not_saved, by_game };

struct SettingsBridgeState {
    HostWindow* window = nullptr;
    gba::GbaApu* apu = nullptr;          // serves "audio.enhanced"; may be null
    SettingsMenuModel* menu = nullptr;
    float* gyro_sensitivity = nullptr;   // 0.25..4.0
    int32_t* resolution_scale = nullptr; // null without high-resolution hooks
    int32_t view_mode = 0;            // 0 native, 1 fixed widescreen, 2 resize-driven
    bool view_mode_pending = false;
    int32_t state_slot = 1;
    int32_t state_slot_count = 9;
    int32_t save_request = 0;         // slot, 0 none
    int32_t load_request = 0;
    bool rewind_request = false;
    bool quit_request = false;
    int64_t quit_deadline = 0;        // steady-clock ns until which a second quit press counts
    bool assist_offered = false;
    bool assist_enabled = true;
    bool fast_forward = false;
    int32_t fast_forward_speed = 4;   // 2..10
    const RunOptions* descriptor = nullptr;
    int64_t (*now_ns)() = nullptr;    // steady clock; null: the system's
    SettingKept last_kept = SettingKept::session;
};

// The menu's callbacks; the context is the SettingsBridgeState.
int settings_bridge_get(void* state, const SettingsItem* item, int32_t* out);
int settings_bridge_set(void* state, const SettingsItem* item, int32_t value);
int settings_bridge_action(void* state, const SettingsItem* item);
int settings_bridge_enabled(void* state, const SettingsItem* item);
int settings_bridge_get_text(void* state, const SettingsItem* item, char* buffer, size_t capacity);
int settings_bridge_set_text(void* state, const SettingsItem* item, const char* text);
// After a write the menu's "Saved" notice stands only for a value that
// reached the preference files; otherwise the notice says what happened.
void settings_bridge_changed(void* state);

} // namespace tolvane
