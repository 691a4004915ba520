/*
 * Turns a short console id into a complete launcher theme. The id is first reduced to one of nine
 * palette names, that name selects an entry of a constant table, and the entry's thirteen colours
 * and scanline flag are combined with colours and metrics shared by all consoles. The theme is
 * returned by value and nothing is kept between calls. The names produced by launcher_theme_name
 * and those in the table have to agree, since they are matched by exact string comparison.
 */
#include "launcher/core/launcher_theme.hpp"

#include <cstring>

namespace tolvane {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

struct Palette {
    const char* name;
    // Row i goes to the i-th pointer of the colors array in launcher_theme_for, so the two orders
    // must change together. Components run from 0 to 1; alpha is added there.
    float rgb[13][3];  // window_bg .. text_muted
    uint32_t scanlines;
};

// An entry with fewer than thirteen rows would still compile and leave the missing colours black.
// The tenth row, on_accent, is white except in gb and nds, where it is near black. The last entry
// doubles as the fallback, so new palettes belong before "default".
constexpr Palette kPalettes[] = {
    {"gba", {{0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
             {0.118f, 0.110f, 0.200f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
             {0.325f, 0.290f, 0.741f}, {1.000f, 1.000f, 1.000f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
             {0.525f, 0.510f, 0.647f}}, 0},
    {"gbc", {{0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
             {0.129f, 0.090f, 0.145f}, {0.180f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
             {0.643f, 0.157f, 0.451f}, {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.937f, 0.918f, 0.945f},
             {0.596f, 0.541f, 0.620f}}, 0},
    {"gb", {{0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
            {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.180f, 0.220f, 0.125f}, {0.545f, 0.675f, 0.059f},
            {0.376f, 0.510f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.000f}, {0.914f, 0.929f, 0.878f},
            {0.545f, 0.573f, 0.475f}}, 0},
    {"genesis", {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
                 {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.090f, 0.635f, 0.902f},
                 {0.055f, 0.451f, 0.702f}, {1.000f, 1.000f, 1.000f}, {0.090f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
                 {0.498f, 0.545f, 0.643f}}, 1},
    {"nds", {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
             {0.094f, 0.110f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
             {0.047f, 0.553f, 0.667f}, {0.020f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
             {0.557f, 0.596f, 0.639f}}, 0},
    {"n64", {{0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
             {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
             {0.686f, 0.145f, 0.114f}, {1.000f, 1.000f, 1.000f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
             {0.541f, 0.557f, 0.596f}}, 0},
    {"nes", {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.180f},
             {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.200f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
             {0.659f, 0.118f, 0.090f}, {1.000f, 1.000f, 1.000f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
             {0.541f, 0.557f, 0.588f}}, 1},
    {"psx", {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.110f, 0.153f, 0.251f},
             {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.000f},
             {0.102f, 0.353f, 0.839f}, {1.000f, 1.000f, 1.000f}, {0.180f, 0.490f, 1.000f}, {0.910f, 0.925f, 0.961f},
             {0.494f, 0.541f, 0.639f}}, 0},
    {"default", {{0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
                 {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.000f},
                 {0.431f, 0.247f, 0.812f}, {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.925f, 0.933f, 0.965f},
                 {0.529f, 0.565f, 0.659f}}, 1},
};

} // namespace

// Looks at no more than the first three characters, in either case, so longer ids are accepted:
// "Genesis" and "gen" both give "genesis". The result is a string literal that the caller must not
// free.
const char* launcher_theme_name(const char* id) {
    if (!id) return "default";
    char c[3] = {};
    // Stops at the terminator and leaves the rest of c zero, so the tests below can read all three
    // characters of a shorter id.
    for (int i = 0; i < 3 && id[i]; ++i) c[i] = lower(id[i]);
    if (c[0] == 'p' && c[1] == 's') return "psx";
    // "GBA" becomes g, b, a and gives "gba". For "gb", c[2] is 0, which gives "gb", as does any
    // third character other than a or c.
    if (c[0] == 'g' && c[1] == 'b') return c[2] == 'a' ? "gba" : c[2] == 'c' ? "gbc" : "gb";
    if (c[0] == 'g' && c[1] == 'e') return "genesis";
    if (c[0] == 'n' && c[1] == 'd' && c[2] == 's') return "nds";
    if (c[0] == 'n' && c[1] == '6' && c[2] == '4') return "n64";
    if (c[0] == 'n' && c[1] == 'e' && c[2] == 's') return "nes";
    return "default";
}

LauncherTheme launcher_theme_for(const char* short_id) {
    const char* name = launcher_theme_name(short_id);
    // Starting from the last entry keeps palette valid even if a name has no entry in the table.
    const Palette* palette = &kPalettes[sizeof kPalettes / sizeof kPalettes[0] - 1];
    for (const Palette& p : kPalettes)
        if (std::strcmp(p.name, name) == 0) palette = &p;
    // Value-initialised, so a field that is not assigned below stays zero.
    LauncherTheme theme{};
    LauncherColor* colors[13] = {&theme.window_bg, &theme.surface, &theme.panel_bg, &theme.surface_raised,
                                 &theme.control_bg, &theme.control_hover, &theme.border, &theme.accent,
                                 &theme.accent_dim, &theme.on_accent, &theme.url_text, &theme.text,
                                 &theme.text_muted};
    // For "gb", i = 7 copies 0.545, 0.675, 0.059 into accent; alpha 1 makes it fully opaque.
    for (int i = 0; i < 13; ++i) *colors[i] = {palette->rgb[i][0], palette->rgb[i][1], palette->rgb[i][2], 1.0f};
    theme.success = {0.275f, 0.890f, 0.608f, 1.0f};
    theme.warning = {0.961f, 0.698f, 0.235f, 1.0f};
    theme.focus = {0.220f, 0.882f, 0.902f, 1.0f};
    // Black at 18% opacity. It is set for every console, even where the palette's scanlines flag
    // is 0.
    theme.scanline = {0.0f, 0.0f, 0.0f, 0.180f};
    theme.spacing_xs = 4;
    theme.spacing_s = 8;
    theme.spacing_m = 16;
    theme.spacing_l = 24;
    theme.rounding_s = 6;
    theme.rounding_l = 14;
    theme.height_l = 44;
    theme.font_size = 18;
    theme.height_m = 34;
    theme.font_size_small = 13;
    theme.line_width = 2.5f;
    theme.scanlines = palette->scanlines;
    return theme;
}

} // namespace tolvane
