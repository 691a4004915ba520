#pragma once
// Static per-console records of the launcher: binding rows, player limits,
// screen models, picker patterns and the hotkeys each console offers.
#include <cstdint>

namespace tolvane {

struct LauncherBindingRow {
    const char* label;
    int64_t input_index;
};

// A pad kind of consoles with several: its id, its label and how many
// binding rows it has.
struct LauncherControllerType {
    int32_t id;
    const char* label;
    int32_t binding_rows;
};

struct LauncherModel;
struct LauncherDiscInfo;

struct LauncherPlatformProfile {
    const char* id;
    const char* name;
    const char* asset_id;
    const char* content_noun;
    const LauncherBindingRow* binding_rows;
    int64_t binding_row_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    uint32_t max_players;
    uint32_t multitap;
    const LauncherControllerType* controller_types;
    uint32_t controller_type_count;
    uint32_t paks_for_every_player;
    uint32_t save_page_kind;  // SAVES page: 0 none, 1 battery save (with a save path), 2 memory cards
    uint32_t screen_cells;   // the layout-cells setting exists
    uint32_t kind;           // 1: disc-based console
    uint32_t hotkey_mask;    // bit n offers hotkey n
    const char* const* dashboard_tabs;     // null-terminated
    const char* const* settings_sections;  // null-terminated
    const char* const* controller_sections;
    const char* const* screen_models;
    uint32_t screen_model_count;
    const char* const* content_patterns;
    uint32_t content_pattern_count;
    const char* content_picker_label;
    const char* const* renderer_names;
    uint32_t offers_volume;
    const char* brand_image;
    const char* wordmark_image;
    // Fallbacks when the host gives no disc or memory-card information; no
    // profile of this program has them.
    bool (*disc_identify_default)(LauncherModel* model, LauncherDiscInfo* info) = nullptr;
    bool (*memcard_info_default)(LauncherModel* model, int slot) = nullptr;
    uint32_t memcard_slots = 0;  // memory-card slots of the SAVES page
    uint32_t keyboard_columns = 1;   // key columns of a binding row: 0, 1 or 2
    uint32_t controller_column = 0;  // the binding table has a controller column
    // The binding table's grid of row indices, listed column by column;
    // used when columns x rows is the row count.
    uint32_t layout_columns = 0, layout_rows = 0;
    const int32_t* layout_grid = nullptr;
};

// The profile named by `id` ("gba", "snes", ...), or null.
const LauncherPlatformProfile* launcher_platform_profile_by_id(const char* id);

// Profile for a descriptor's platform name (whole text, ASCII case ignored),
// with its player limit. No match: psx (8) when `disc_style` (any of the
// controller-type, window-size, renderer, resolution or BIOS features) is
// set, else snes (2).
const LauncherPlatformProfile* launcher_platform_profile_for_name(const char* platform_name,
                                                                   bool disc_style, int* player_limit);

constexpr int kLauncherHotkeyCount = 20;
// Hotkey label 0..19; "?" for any other index.
const char* launcher_hotkey_label(int index);

} // namespace tolvane
