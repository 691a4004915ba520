// Palettes of the immediate-mode drawing, by platform code. This system
// always passes "gba"; the others are variations on it.
#include <cctype>
#include <cstring>

#include "menu/settings_menu_drawing.hpp"

namespace tolvane {
namespace {

struct PlatformPalette {
    const char* prefix;
    float accent[4];
};

// Matched in order on the code's first letters, so "GBA" and "GBC" come
// before any other "GB".
const PlatformPalette kAccents[] = {
    {"PS", {0.259f, 0.522f, 0.957f, 1.0f}},  {"GBA", {0.463f, 0.427f, 0.945f, 1.0f}},
    {"GBC", {0.800f, 0.353f, 0.627f, 1.0f}}, {"GB", {0.545f, 0.675f, 0.059f, 1.0f}},
    {"GE", {0.180f, 0.600f, 0.420f, 1.0f}},  {"NDS", {0.600f, 0.600f, 0.650f, 1.0f}},
    {"N64", {0.204f, 0.557f, 0.294f, 1.0f}}, {"NES", {0.800f, 0.180f, 0.180f, 1.0f}},
};
constexpr float kDefaultAccent[4] = {0.400f, 0.600f, 0.900f, 1.0f};

void put(float* out, float r, float g, float b, float a = 1.0f) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

bool starts_with_ci(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (!*text || std::toupper(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

} // namespace

void settings_theme_for_platform(const char* platform, SettingsTheme* t) {
    if (!t) return;
    put(t->window_bg, 0.047f, 0.043f, 0.090f);
    put(t->child_bg, 0.094f, 0.086f, 0.165f);
    put(t->header_hovered, 0.145f, 0.133f, 0.247f);
    put(t->button, 0.118f, 0.110f, 0.200f);
    put(t->header, 0.161f, 0.149f, 0.271f);
    put(t->border, 0.204f, 0.188f, 0.325f);
    put(t->header_active, 0.325f, 0.290f, 0.741f);
    put(t->text, 0.922f, 0.918f, 0.957f);
    put(t->text_dim, 0.525f, 0.510f, 0.647f);
    t->spacing = 8;
    t->inset = 16;
    t->margin = 24;
    t->corner = 6;
    t->window_corner = 14;
    t->row_height = 44;
    const float* accent = kDefaultAccent;
    for (const PlatformPalette& p : kAccents)
        if (platform && starts_with_ci(platform, p.prefix)) {
            accent = p.accent;
            break;
        }
    std::memcpy(t->accent, accent, sizeof t->accent);
}

} // namespace tolvane
