#pragma once
// Colours and metrics of the launcher window, chosen by console.
#include <cstdint>

namespace tolvane {

struct LauncherColor {
    float r, g, b, a;
};

// The page background runs from window_bg at the top to surface at 42% of
// the height and back; panel_bg is the child windows' and popups' colour,
// url_text that of clickable addresses and focus that of the navigation
// cursor. The metrics are the same for every console.
struct LauncherTheme {
    LauncherColor window_bg, surface, panel_bg, surface_raised, control_bg, control_hover, border,
        accent, accent_dim, on_accent, url_text, text, text_muted, success, warning, focus, scanline;
    float spacing_xs, spacing_s, spacing_m, spacing_l, rounding_s, rounding_l, height_l, font_size,
        height_m, font_size_small, line_width;
    uint32_t scanlines;
};

// Palette name for a short console id ("gba", "gbc", "gb", "genesis",
// "nds", "n64", "nes", "psx"), or "default".
const char* launcher_theme_name(const char* short_id);
LauncherTheme launcher_theme_for(const char* short_id);

} // namespace tolvane
