#pragma once
// Colours and metrics of the launcher window, chosen by console.
#include <cstdint>

namespace tolvane {

struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor background, background_mid, surface, surface_raised, field, field_hovered, border,
        primary, primary_dim, on_primary, accent, text, muted, success, warning, info, scanline;
    float spacing_small, control_spacing, label_gap, spacing_large, rounding, rounding_large, row_height, font_size,
        item_height, font_size_small, outline_width;
    uint32_t scanlines;
};

// Palette name for a short console id ("gba", "gbc", "gb", "genesis",
// "nds", "n64", "nes", "psx"), or "default".
const char* launcher_theme_name(const char* short_id);
LauncherTheme launcher_theme_for(const char* short_id);

} // namespace tolvane
