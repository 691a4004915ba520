// The schema run_game fills once the host window exists: the built-in items
// this descriptor asks for, then its own items in their fixed order.
#include "session/settings_schema.hpp"

#include <vector>

#include "session/run_options.hpp"
#include "session/settings_bridge.hpp"

namespace tolvane {
namespace {

// Turns a game's descriptor into a settings menu wired to the bridge callbacks. Capabilities
// select built-in features through flags, while items needing their own wording or limits are
// gathered in a list, followed by the game's own. The ranges offered here mirror the clamps in
// settings_bridge_set, and the keys must match its comparisons exactly, so a change to either
// belongs in both places.
const char* const kResolutionLabels[] = {
    "1x", "2x", "3x", "4x", "5x (experimental)", "6x (experimental)", "7x (experimental)", "8x (experimental)",
    "9x (experimental)", "10x (experimental)", "11x (experimental)", "12x (experimental)", "13x (experimental)",
    "14x (experimental)", "15x (experimental)", "16x (experimental)", "32x (experimental)", "64x (experimental)",
    "128x (experimental)"};
// Paired with the labels by index: entry 16 is "32x" and 32. The item's count comes from the
// labels alone, so both arrays must grow together.
const int32_t kResolutionValues[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64, 128};

constexpr auto toggle = settings_toggle_item;
constexpr auto range = settings_range_item;
constexpr auto action = settings_action_item;

} // namespace

// Keeps the address of bridge as the callback context, so it must stay in place for as long as the
// menu can call back. The bridge's menu pointer is not filled in here; the caller has to store the
// result there for closing and toasts to reach this menu.
SettingsMenuModel* build_session_settings_menu(const RunOptions& d, SettingsBridgeState& bridge,
                                               bool enhanced_audio) {
    RuntimeSettingsSchema schema{};
    SettingsMenuDesc& desc = schema.desc;
    // A null title and an empty one both take the fallback.
    desc.title = d.title && *d.title ? d.title : "tolvane";
    desc.subtitle = "Game Boy Advance runtime settings";
    desc.platform = "gba";
    desc.context = &bridge;
    desc.get = settings_bridge_get;
    desc.set = settings_bridge_set;
    desc.action = settings_bridge_action;
    desc.enabled = settings_bridge_enabled;
    desc.get_text = settings_bridge_get_text;
    desc.set_text = settings_bridge_set_text;
    desc.changed = settings_bridge_changed;
    desc.layout_flags = d.settings_flag ? kSettingsLayoutTouch : 0;

    schema.view_modes = 1;
    // The value is a set of bits: 1 is the native view alone and 3 adds the fixed wide one. A
    // width of 240 is the handheld's own, so a maximum of 240 adds nothing while 284 does.
    if (d.widescreen_capable && d.max_view_width > 240) schema.view_modes = 3;
    if (d.resize_capable && d.resize_view && d.resize_max_width > 240) schema.view_modes |= kViewModeAdaptive;
    schema.features = kFeatureFullscreen | kFeatureWindowScale | kFeatureLinearFilter | kFeatureAudioEnabled |
                      kFeatureVolume | kFeatureResume;
    // With assist tools, save and load are added below in that section instead, which keeps them
    // from being listed twice.
    if (!d.assist_tools) schema.features |= kFeatureSaveState | kFeatureLoadState;
    if (schema.view_modes > 1) schema.features |= kFeatureViewMode;

    const bool assist = d.assist_tools;
    // Zero means the default of 9, and 12 is cut to 10. The bridge clamps against its own
    // state_slot_count, which must agree: with 10 slots here and 9 there, choosing slot 10 would
    // select 9.
    const int32_t slots = d.state_slots == 0 ? 9 : d.state_slots > 10 ? 10 : d.state_slots;
    std::vector<SettingsItem> extra;
    // The bridge serves this key only when its resolution_scale pointer is set; otherwise the key
    // goes to the descriptor's hooks.
    if (d.high_resolution) {
        extra.push_back({"graphics.resolution_scale", "Display", "Resolution scale",
                         "Up to 4x is recommended. Higher scales are experimental and may run very slowly. 128x "
                         "needs substantial memory; GPU limits may reduce the output.",
                         kSettingsChoice, 1, 128, 1, kResolutionLabels, std::size(kResolutionLabels),
                         kResolutionValues});
    }
    // Percentages: 25 and 400 are the bridge's limits of 0.25 and 4.0.
    if (d.has_gyro)
        extra.push_back(range("input.gyro_sensitivity", "Motion", "Gyro sensitivity",
                              "Adjust phone or controller motion steering.", 25, 400, 25));
    if (assist)
        extra.push_back(toggle("assist.enabled", "Assist Tools", "Assist Tools",
                               "Enable save states, fast-forward, and rewind."));
    // Offered with or without assist tools; just the section changes.
    extra.push_back(range("system.state_slot", assist ? "Assist Tools" : "System", "State slot",
                          "Slot used by Save state and Load state (slots 1-9 also have function-key shortcuts).", 1,
                          slots, 1));
    if (assist) {
        extra.push_back(action("system.save_state", "Assist Tools", "Save state", "Save the current position to this slot."));
        extra.push_back(action("system.load_state", "Assist Tools", "Load state", "Restore the selected state slot."));
        extra.push_back(toggle("assist.fast_forward", "Assist Tools", "Fast-forward",
                               "Run without the normal frame limiter until switched off."));
        extra.push_back(range("assist.fast_forward_speed", "Assist Tools", "Fast-forward speed",
                              "Target emulation multiplier while Fast-forward is active.", 2, 10, 1));
        if (d.rewind_seconds != 0)
            extra.push_back(action("assist.rewind", "Assist Tools", "Rewind 1 second",
                                   "Return to an earlier point kept in temporary memory."));
    }
    if (enhanced_audio)
        extra.push_back(toggle("audio.enhanced", "Audio", "Enhanced audio", "High-precision mix, without the 8-bit hiss."));
    extra.push_back(toggle("display.fps_readout", "Display", "Show FPS",
                           "Frames shown per second, in a corner of the screen."));
    // A null array skips the loop whatever the count says.
    for (uint64_t i = 0; d.extra_settings && i < d.extra_settings_count; ++i) extra.push_back(d.extra_settings[i]);

    // Taken after the last push_back, since growing the vector can move its storage and leave an
    // earlier pointer dangling.
    schema.extra_items = extra.data();
    schema.extra_count = extra.size();
    return settings_menu_build(&schema);
}

} // namespace tolvane
