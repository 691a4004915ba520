// settings_menu_build: the built-in items chosen by feature bits, then the
// owner's extra items, in one array the model owns.
#include "menu/runtime_settings_schema.hpp"

#include <bit>
#include <new>

namespace tolvane {
namespace {

// The place of a label is its value: choice() starts at 0 and sets no choice_values, so
// "Borderless" is read and written as 1. The table passes the label counts by hand, so a label
// added here needs its count raised there.
const char* const kFullscreenLabels[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterLabels[] = {"Nearest", "Linear"};
const char* const kFmvFilterLabels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// A template for one menu row: the bit that selects it, the record that gets copied, and the
// confirmation prompt, null for an item that acts at once. Two rows may share a bit, as the two
// menu-look ranges do.
struct BuiltIn {
    uint64_t feature;
    SettingsItem item;
    const char* prompt;
};

constexpr auto toggle = settings_toggle_item;
constexpr auto range = settings_range_item;
constexpr auto action = settings_action_item;
// Three labels give the values 0 to 2. A count of 0, used for the view mode, gives a maximum of -1
// that only holds the place until settings_menu_build fills the row in.
SettingsItem choice(const char* key, const char* path, const char* label, const char* help,
                    const char* const* labels, uint64_t count) {
    return {key, path, label, help, kSettingsChoice, 0, int32_t(count) - 1, 1, labels, count, nullptr};
}

// The order the built-in items are appended in. A maximum of 0 is filled
// from the schema.
const BuiltIn kBuiltIns[] = {
    {kFeatureFullscreen, choice("display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
                                kFullscreenLabels, 3), nullptr},
    {kFeatureWindowScale, range("display.window_scale", "Display", "Window scale",
                                "Resize the window in native-size steps.", 1, 0, 1), nullptr},
    {kFeatureViewMode, choice("display.view_mode", "Display", "View mode",
                              "Native, fixed widescreen, or live window aspect.", nullptr, 0), nullptr},
    {kFeatureWidescreenHud, toggle("display.widescreen_hud", "Display", "Edge HUD",
                                   "Anchor status groups to widescreen edges."), nullptr},
    {kFeatureMenuLook, range("display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.",
                             0, 100, 10), nullptr},
    {kFeatureMenuLook, range("display.menu_opacity", "Display", "Menu opacity",
                             "How solid the menus' backgrounds are.", 0, 100, 10), nullptr},
    {kFeatureIntegerScale, toggle("graphics.integer_scale", "Graphics", "Integer scaling",
                                  "Snap output to whole native-pixel multiples."), nullptr},
    {kFeatureLinearFilter, toggle("graphics.linear_filter", "Graphics", "Linear filter",
                                  "Smooth the final game image."), nullptr},
    {kFeatureTextureFilter, choice("graphics.texture_filter", "Graphics", "Texture filtering",
                                   "Choose nearest or linear sampling.", kTextureFilterLabels, 2), nullptr},
    {kFeatureFmvFilter, choice("graphics.fmv_filter", "Graphics", "FMV filtering",
                               "Choose how full-motion video is scaled up.", kFmvFilterLabels, 4), nullptr},
    {kFeatureResolutionScale, range("graphics.resolution_scale", "Graphics", "Resolution scale",
                                    "Set the internal rendering resolution.", 1, 0, 1), nullptr},
    {kFeatureColorCorrection, toggle("graphics.color_correction", "Graphics", "Color correction",
                                     "Use display-aware handheld color correction."), nullptr},
    {kFeatureLcdGhosting, toggle("graphics.lcd_ghosting", "Graphics", "LCD ghosting",
                                 "Simulate the original LCD response."), nullptr},
    {kFeatureAudioEnabled, toggle("audio.enabled", "Audio", "Audio", "Enable or mute game audio output."), nullptr},
    {kFeatureVolume, range("audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 0, 100, 5), nullptr},
    {kFeatureResume, action("system.resume", "System", "Resume game", "Close settings and return to the game."),
     nullptr},
    {kFeatureStateSlot, range("system.state_slot", "System", "State slot",
                              "The slot Save state and Load state use.", 1, 0, 1), nullptr},
    {kFeatureSaveState, action("system.save_state", "System", "Save state", "Save the current state."), nullptr},
    {kFeatureLoadState, action("system.load_state", "System", "Load state", "Load the current state slot."), nullptr},
    {kFeaturePauseInMenu, toggle("system.pause_in_menu", "System", "Pause in menu",
                                 "Hold the game while a menu is open."), nullptr},
    {kFeatureReset, action("system.reset", "System", "Reset game", "Reset the emulated machine."), nullptr},
    {kFeatureReturnToLauncher, action("system.return_to_launcher", "System", "Return to launcher",
                                      "Close the game, open the launcher. Press twice."),
     "Press again for the launcher"},
    {kFeatureQuit, action("system.quit", "System", "Quit game", "Close the game. Press twice."), "Press again to quit"},
};

// Holds the four arrays while the menu is being built, so that each early return frees what was
// allocated so far. Once the model has taken them the pointers must be null, or both would free
// the same memory.
struct Owned {
    SettingsItem* items = nullptr;
    const char** prompts = nullptr;
    const char** view_labels = nullptr;
    int32_t* view_values = nullptr;
    ~Owned() {
        delete[] items;
        delete[] prompts;
        delete[] view_labels;
        delete[] view_values;
    }
};

int32_t or_default(int32_t value, int32_t fallback) { return value < 1 ? fallback : value; }

} // namespace

SettingsItem settings_toggle_item(const char* key, const char* path, const char* label, const char* help) {
    return {key, path, label, help, kSettingsToggle, 0, 1, 1, nullptr, 0, nullptr};
}

// The limits are not checked here. change_value clamps between them, so the maximum must not be
// below the minimum by the time the item is used; table rows of 1 to 0 get their maximum in
// settings_menu_build.
SettingsItem settings_range_item(const char* key, const char* path, const char* label, const char* help, int32_t min,
                                 int32_t max, int32_t step) {
    return {key, path, label, help, kSettingsRange, min, max, step, nullptr, 0, nullptr};
}

// The limits and step have no effect, since settings_menu_activate handles an action before it
// gets to change_value.
SettingsItem settings_action_item(const char* key, const char* path, const char* label, const char* help) {
    return {key, path, label, help, kSettingsAction, 0, 0, 1, nullptr, 0, nullptr};
}

SettingsMenuModel* settings_menu_build(const RuntimeSettingsSchema* schema) {
    if (!schema) return nullptr;
    const uint64_t features = schema->features;
    // Without an array the count is ignored, so a stale count reads nothing.
    const uint64_t extra = schema->extra_items ? schema->extra_count : 0;
    // An upper bound on the rows: each bit yields at most one built-in item, except the menu look,
    // which yields two. Menu look and quit with three extra items give 2 + 1 + 3 = 6. Another bit
    // with two table rows would need its own addition here, or the array would overflow.
    const uint64_t capacity = uint64_t(std::popcount(features)) + ((features & kFeatureMenuLook) ? 1 : 0) + extra;
    if (capacity == 0) return nullptr;

    Owned owned;
    owned.items = new (std::nothrow) SettingsItem[capacity]{};
    if (!owned.items) return nullptr;
    // Only these two features have prompts in the table. A prompt on another feature needs its bit
    // in this test, or that action would run on the first press whenever neither of these is
    // selected.
    if (features & (kFeatureReturnToLauncher | kFeatureQuit)) {
        owned.prompts = new (std::nothrow) const char*[capacity]{};
        if (!owned.prompts) return nullptr;
    }
    uint64_t view_count = 0;
    if (features & kFeatureViewMode) {
        // With only the adaptive mode offered there are two entries, with the values 0 and 2.
        // Position and value then differ, which is why this choice carries a value array.
        view_count = 1 + ((schema->view_modes & kViewModeFixed) ? 1 : 0) + ((schema->view_modes & kViewModeAdaptive) ? 1 : 0);
        owned.view_labels = new (std::nothrow) const char*[view_count]{};
        owned.view_values = new (std::nothrow) int32_t[view_count]{};
        if (!owned.view_labels || !owned.view_values) return nullptr;
        uint64_t n = 0;
        // Only the pointer is kept, so label strings from the schema must outlive the model.
        owned.view_labels[n] = schema->native_label ? schema->native_label : "Native";
        owned.view_values[n++] = 0;
        if (schema->view_modes & kViewModeFixed) {
            owned.view_labels[n] = schema->fixed_label ? schema->fixed_label : "16:9 fixed";
            owned.view_values[n++] = 1;
        }
        if (schema->view_modes & kViewModeAdaptive) {
            owned.view_labels[n] = schema->adaptive_label ? schema->adaptive_label : "Adaptive";
            owned.view_values[n++] = 2;
        }
    }

    // Bits without a built-in item are counted but make no row.
    uint64_t count = 0;
    // The rows follow the table's order, not the order of the bit numbers.
    for (const BuiltIn& b : kBuiltIns) {
        if (!(features & b.feature)) continue;
        // Works on a copy, because the table is shared by every menu built and the limits below
        // differ by schema.
        SettingsItem item = b.item;
        switch (b.feature) {
        case kFeatureWindowScale: item.max = or_default(schema->window_scale_max, 8); break;
        case kFeatureResolutionScale: item.max = or_default(schema->resolution_scale_max, 8); break;
        case kFeatureStateSlot: item.max = or_default(schema->state_slot_max, 10); break;
        case kFeatureViewMode:
            // The highest value, not the last position; the number of entries comes from
            // choice_count.
            item.max = 2;
            item.choice_labels = owned.view_labels;
            item.choice_values = owned.view_values;
            item.choice_count = view_count;
            break;
        default: break;
        }
        // Prompts run parallel to the items, so this must use the count before the next line
        // advances it. Extra items keep the null their slots were created with.
        if (owned.prompts) owned.prompts[count] = b.prompt;
        owned.items[count++] = item;
    }
    // The records are copied, but the strings and label arrays they point to still belong to the
    // caller.
    for (uint64_t i = 0; i < extra; ++i) owned.items[count++] = schema->extra_items[i];

    SettingsMenuDesc desc = schema->desc;
    desc.items = owned.items;
    // If the selected bits matched no table row and there are no extra items, the count is 0 and
    // settings_menu_create returns null.
    desc.item_count = count;
    // The model keeps a pointer to the item array rather than a copy. On failure it has not yet
    // been given any of the arrays, so Owned alone frees them.
    SettingsMenuModel* model = settings_menu_create(&desc);
    if (!model) return nullptr;
    // From here settings_menu_free releases the arrays.
    model->owned_items = owned.items;
    model->confirm_prompts = owned.prompts;
    model->owned_view_labels = owned.view_labels;
    model->owned_view_values = owned.view_values;
    // Without these resets the destructor of Owned would free arrays the model still uses.
    owned.items = nullptr;
    owned.prompts = nullptr;
    owned.view_labels = nullptr;
    owned.view_values = nullptr;
    return model;
}

} // namespace tolvane
