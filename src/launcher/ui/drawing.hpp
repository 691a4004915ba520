#pragma once
// Drawing helpers every launcher page shares: asset paths, two text
// shorteners, the transparent panel, a picture scaled into a box, and the
// window background.
#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/child_window.hpp"

namespace tolvane {

// The theme of the running window loop; null outside it.
extern const LauncherTheme* g_launcher_theme;

inline ImVec4 theme_color(const LauncherColor& c, float alpha_scale = 1) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// `at`, moved back to the first byte of the UTF-8 character it falls in, so a
// cut there keeps whole characters.
inline size_t utf8_char_start(const std::string& text, size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// The path made absolute against the program's folder, with forward slashes.
std::string launcher_asset_path(const char* path);
// The text cut at its end with "..." so that it fits the width.
std::string ellipsize_to_width(const char* text, float width);
// The text cut at its start with "\u2026" so that it fits the width.
void fit_text_left(const char* text, float width, char* out, size_t capacity);
// A child with a transparent background; end it with end_panel.
bool begin_panel(const char* id, ImVec2 size, int child_flags = kChildNone, ImGuiWindowFlags window_flags = 0);
void end_panel();
// The picture scaled to fit the box, keeping its aspect; an empty texture
// leaves a gap of the box's size.
void draw_scaled_image(unsigned int texture, int width, int height, float box_width, float box_height);
// Returns the bottom edge.
float draw_window_background(ImVec2 pos, ImVec2 size);

} // namespace tolvane
