#pragma once
// The two drawings of the settings menu: the immediate-mode one on Dear
// ImGui, which the host window draws into its frame while the menu is open,
// and a software one into a 32-bit 0xAARRGGBB pixel buffer with a 5x7 font,
// for hosts without the immediate-mode library.
#include <cstddef>
#include <cstdint>

#include "menu/settings_menu_model.hpp"

namespace tolvane {

// ---- Immediate mode --------------------------------------------------------

// Colours as RGBA floats; sizes in ImGui units.
struct SettingsTheme {
    float window_bg[4], child_bg[4], header_hovered[4], button[4], header[4], border[4], header_active[4],
        accent[4], text[4], text_dim[4];
    float spacing, inset, margin, corner, window_corner, row_height;
};

// The palette of a platform code, matched case-insensitively on its first letters.
void settings_theme_for_platform(const char* platform, SettingsTheme* out);

// The window's size and layout for a display of W x H.
struct SettingsOverlayLayout {
    SettingsTheme theme;  // sizes scaled in the touch layout
    float window_width, window_height;
    float pane_threshold;  // two panes from this window width
    bool two_panes;
    bool touch;
};
SettingsOverlayLayout settings_overlay_layout(const SettingsMenuModel* model, float width, float height);

// The value text of the immediate-mode drawing.
void settings_overlay_value_text(const SettingsMenuModel* model, const SettingsItem* item, char* out,
                                 size_t capacity);
// The footer hint.
void settings_footer_text(const SettingsMenuModel* model, char* out, size_t capacity);

// One frame of the menu (and the status panel) into the current ImGui
// frame; nothing without a model or an ImGui context.
void draw_settings_overlay(SettingsMenuModel* model);
void draw_settings_sections(SettingsMenuModel* model, const SettingsOverlayLayout& layout);
void draw_settings_rows(SettingsMenuModel* model, const SettingsOverlayLayout& layout);
void draw_settings_status(const SettingsMenuModel* model, const SettingsTheme& theme);

// ---- Software --------------------------------------------------------------

struct SoftwareCanvas {
    uint32_t* pixels;
    int32_t width, height;
    int32_t pitch;  // bytes
};

// colour 0xRRGGBB at alpha 0..255 (255 a plain fill), clipped to the canvas.
void fill_rect_blend(const SoftwareCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                     int32_t alpha);
// An outline of the given thickness, as four bands.
void stroke_rect(const SoftwareCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness,
                 uint32_t colour);
// Text at integer scale e (glyph cells e x e, advance 6e), stopping before a
// glyph that would pass right_limit; the x after the last glyph drawn.
int32_t draw_text_5x7(const SoftwareCanvas& canvas, int32_t x, int32_t y, const char* text, int32_t scale,
                      uint32_t colour, int32_t right_limit);
int32_t text_width_5x7(const char* text, int32_t scale);
void settings_status_draw_software(const SettingsMenuModel* model, const SoftwareCanvas& canvas, int32_t scale);
// Nothing without a model or pixels, with a width or height below 1 or a
// pitch below 4 x width.
void settings_menu_draw_software(SettingsMenuModel* model, uint32_t* pixels, int32_t width, int32_t height,
                                 int32_t pitch);

} // namespace tolvane
