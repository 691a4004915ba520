#pragma once
// The menu builder: a descriptor plus feature bits naming which built-in
// items to create, and the owner's extra items appended after them.
#include <cstdint>

#include "menu/settings_menu_model.hpp"

namespace tolvane {

// Feature bits of the built-in items, in the order they are appended.
enum SettingsFeature : uint64_t {
    kFeatureFullscreen = 1ull << 0,
    kFeatureWindowScale = 1ull << 1,
    kFeatureViewMode = 1ull << 2,
    kFeatureWidescreenHud = 1ull << 3,
    kFeatureIntegerScale = 1ull << 4,
    kFeatureLinearFilter = 1ull << 5,
    kFeatureTextureFilter = 1ull << 6,
    kFeatureResolutionScale = 1ull << 7,
    kFeatureColorCorrection = 1ull << 8,
    kFeatureLcdGhosting = 1ull << 9,
    kFeatureAudioEnabled = 1ull << 10,
    kFeatureVolume = 1ull << 11,
    kFeatureResume = 1ull << 12,
    kFeatureSaveState = 1ull << 13,
    kFeatureLoadState = 1ull << 14,
    kFeatureReset = 1ull << 15,
    kFeatureFmvFilter = 1ull << 16,
    kFeatureReturnToLauncher = 1ull << 17,
    kFeatureQuit = 1ull << 18,
    kFeatureMenuLook = 1ull << 19,  // game dimming and menu opacity
    kFeaturePauseInMenu = 1ull << 20,
    kFeatureStateSlot = 1ull << 21,
};

// view_modes bits of the view-mode choice; the native choice is always offered.
constexpr uint32_t kViewModeFixed = 1u << 1;
constexpr uint32_t kViewModeAdaptive = 1u << 2;

struct RuntimeSettingsSchema {
    SettingsMenuDesc desc;  // items and item_count are ignored
    uint64_t features;
    uint32_t view_modes;
    const char* native_label;    // null: "Native"
    const char* fixed_label;     // null: "16:9 fixed"
    const char* adaptive_label;  // null: "Adaptive"
    int32_t window_scale_max;      // below 1: 8
    int32_t resolution_scale_max;  // below 1: 8
    const SettingsItem* extra_items;
    uint64_t extra_count;
    int32_t state_slot_max;  // below 1: 10
};

// Item records of the common kinds (step 1; a toggle is 0..1).
SettingsItem settings_toggle_item(const char* key, const char* path, const char* label, const char* help);
SettingsItem settings_range_item(const char* key, const char* path, const char* label, const char* help, int32_t min,
                                 int32_t max, int32_t step);
SettingsItem settings_action_item(const char* key, const char* path, const char* label, const char* help);

// The item array and the model over it; null when there are no items or
// memory runs out.
SettingsMenuModel* settings_menu_build(const RuntimeSettingsSchema* schema);

} // namespace tolvane
