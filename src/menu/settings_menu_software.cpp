// The software drawing of the settings menu into a 0xAARRGGBB buffer: every
// size is a multiple of the scale e = height / 224 (at least 1), text is the
// 5x7 font, and the toast counts down one unit per drawing.
#include <algorithm>
#include <cstring>

#include "menu/font_5x7.hpp"
#include "menu/settings_menu_drawing.hpp"

namespace tolvane {
namespace {

// Paints the settings menu, or just the status box when the menu is closed, from back to front
// into a caller-supplied pixel buffer. The drawing entry point checks its arguments, derives the
// scale, then lays down the dimmed backdrop, panel, header, visible rows, footer and toast, with
// the status box last so that it covers the rest. Rectangles, borders and glyph dots all end up in
// one blending fill that clips to the canvas, so callers may pass coordinates that lie partly
// outside it.
struct SoftwarePalette {
    uint32_t panel, highlight, accent, dim, separator, text;
};

constexpr SoftwarePalette kGbaPalette{0x17152A, 0x292545, 0x766CF0, 0x8582A4, 0x342F52, 0xEBEAF4};

const char* const kDefaultHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
const char* const kFolderHint = "ENTER OPEN  ESC BACK";

// The pitch is counted in bytes, so the step goes through a byte pointer. y must already be within
// the canvas, because a negative value would wrap in size_t; fill_rect_blend clamps it first.
uint32_t* row_of(const SoftwareCanvas& c, int32_t y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(c.pixels) + size_t(y) * size_t(c.pitch));
}

void draw_right(const SoftwareCanvas& c, int32_t right, int32_t y, const char* text, int32_t e, uint32_t colour) {
    draw_text_5x7(c, right - text_width_5x7(text, e), y, text, e, colour, c.width);
}

} // namespace

// Clips to the canvas, then mixes each channel by alpha and writes the pixel as opaque. A negative
// or zero size draws nothing. For example, channel 23 at alpha 238 over 200 gives (23*238 +
// 200*17)/255 = 34.
void fill_rect_blend(const SoftwareCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                     int32_t alpha) {
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The sums are made in 64 bits so that a large x + w cannot overflow before it is cut to the
    // canvas edge.
    const int32_t x1 = std::min(int64_t(x) + w, int64_t(c.width)), y1 = std::min(int64_t(y) + h, int64_t(c.height));
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t a = uint32_t(std::clamp(alpha, 0, 255));
    const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    for (int32_t yy = y0; yy < y1; ++yy) {
        uint32_t* p = row_of(c, yy);
        for (int32_t xx = x0; xx < x1; ++xx) {
            if (a == 255) {
                p[xx] = 0xFF000000u | (colour & 0xFFFFFF);
                continue;
            }
            const uint32_t old = p[xx];
            const uint32_t r = (cr * a + ((old >> 16) & 0xFF) * (255 - a)) / 255;
            const uint32_t g = (cg * a + ((old >> 8) & 0xFF) * (255 - a)) / 255;
            const uint32_t b = (cb * a + (old & 0xFF) * (255 - a)) / 255;
            p[xx] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

void stroke_rect(const SoftwareCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t colour) {
    fill_rect_blend(c, x, y, w, t, colour, 255);
    fill_rect_blend(c, x, y + h - t, w, t, colour, 255);
    // The sides start below the top bar and stop above the bottom one: with h = 20 and t = 2 they
    // cover 16 rows. The border grows inwards, so the outer size stays w by h.
    fill_rect_blend(c, x, y + t, t, h - 2 * t, colour, 255);
    fill_rect_blend(c, x + w - t, y + t, t, h - 2 * t, colour, 255);
}

int32_t text_width_5x7(const char* text, int32_t e) {
    int32_t n = 0;
    // Bytes of 128 and above count for nothing, matching draw_text_5x7, which skips them. Both
    // must agree or right-aligned text would shift.
    for (const char* p = text; p && *p; ++p) n += static_cast<unsigned char>(*p) < 128;
    return n * 6 * e;
}

int32_t draw_text_5x7(const SoftwareCanvas& c, int32_t x, int32_t y, const char* text, int32_t e, uint32_t colour,
                      int32_t right_limit) {
    for (const char* p = text; p && *p; ++p) {
        const auto code = static_cast<unsigned char>(*p);
        if (code >= 128) continue;
        // Only the five glyph columns must fit, not the blank sixth, and a glyph is never cut in
        // half: at x = 0, e = 1, a limit of 11 admits two glyphs although their measured width is
        // 12.
        if (x + 5 * e > right_limit) break;
        const uint8_t* rows = glyph_5x7(code);
        for (int32_t r = 0; r < 7; ++r)
            for (int32_t col = 0; col < 5; ++col)
                if (rows[r] & (0x10 >> col)) fill_rect_blend(c, x + col * e, y + r * e, e, e, colour, 255);
        x += 6 * e;
    }
    return x;
}

void settings_status_draw_software(const SettingsMenuModel* m, const SoftwareCanvas& c, int32_t e) {
    if (!settings_menu_has_status(m)) return;
    const SoftwarePalette& pal = kGbaPalette;
    char lines[8][320];
    int32_t count = 0;
    if (m->status_title[0]) std::strcpy(lines[count++], m->status_title);
    // Splits the body at newlines, sharing the eight slots with the title. Blank lines in the
    // middle keep a slot, while a final newline adds none.
    for (const char* p = m->status_body; *p && count < 8;) {
        const char* end = std::strchr(p, '\n');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        std::memcpy(lines[count], p, n);
        lines[count++][n] = '\0';
        if (!end) break;
        p = end + 1;
    }
    int32_t longest = 0;
    for (int32_t i = 0; i < count; ++i) longest = std::max(longest, text_width_5x7(lines[i], 1) / 6);
    // Leaves 4e of padding on each side of the longest line, but keeps the box inside the canvas;
    // longer lines then stop at the box's right edge.
    const int32_t w = std::min(longest * 6 * e + 8 * e, c.width - 2 * e);
    const int32_t x = (c.width - w) / 2, y = 4 * e;
    // Each line takes 7e of glyph and 2e of gap. With e = 1 and two lines the box spans y 4 to 28
    // and the text 8 to 24, leaving 4 above and below.
    const int32_t h = count * 9 * e + 6 * e;
    fill_rect_blend(c, x, y, w, h, pal.panel, int32_t(230 * m->opacity));
    stroke_rect(c, x, y, w, h, e == 1 ? 1 : e / 2, pal.accent);
    for (int32_t i = 0; i < count; ++i) {
        const bool title = m->status_title[0] && i == 0;
        draw_text_5x7(c, x + 4 * e, 8 * e + i * 9 * e, lines[i], e, title ? pal.accent : pal.text, x + w);
    }
}

void settings_menu_draw_software(SettingsMenuModel* m, uint32_t* pixels, int32_t width, int32_t height,
                                 int32_t pitch) {
    if (!m || !pixels || width < 1 || height < 1 || int64_t(pitch) < 4 * int64_t(width)) return;
    const SoftwareCanvas c{pixels, width, height, pitch};
    const SoftwarePalette& pal = kGbaPalette;
    const int32_t e = std::max(1, height / 224);
    if (!m->open) {
        settings_status_draw_software(m, c, e);
        return;
    }
    // A dim value of 0.5882353 gives a black layer of alpha about 130, and 1.0 gives about 221.
    fill_rect_blend(c, 0, 0, width, height, 0, std::min(255, int32_t(130.0f * m->dim / 0.5882353f)));

    const int32_t pw = std::min(244 * e, width - 12 * e);
    const int32_t px = (width - pw) / 2;
    fill_rect_blend(c, px, 6 * e, pw, height - 12 * e, pal.panel, int32_t(238 * m->opacity));
    stroke_rect(c, px, 6 * e, pw, height - 12 * e, e, pal.accent);

    const char* title = m->desc.title ? m->desc.title : "Settings";
    char crumb[192];
    settings_menu_breadcrumb(m, crumb, sizeof crumb);
    const char* right = m->path[0] ? crumb : m->desc.subtitle ? m->desc.subtitle : "";
    draw_text_5x7(c, px + 8 * e, 14 * e, title, e, pal.accent, px + pw - 8 * e);
    int32_t shift = 0;
    // When title and right-hand text would come closer than 4e, the latter drops to a second line,
    // and the separator and list move down with it through shift.
    if (text_width_5x7(title, e) + text_width_5x7(right, e) + 4 * e > pw - 16 * e) shift = 10 * e;
    draw_right(c, px + pw - 8 * e, 14 * e + shift, right, e, pal.dim);
    fill_rect_blend(c, px + 8 * e, 30 * e + shift, pw - 16 * e, e, pal.separator, 255);

    const int32_t list = 38 * e + shift;
    const int32_t footer = height - 34 * e;
    const int32_t visible = std::max(1, (footer - list) / (15 * e));
    const uint64_t rows = settings_menu_row_count(m);
    const uint64_t selected = settings_menu_selected_row(m);
    // No scroll position is stored: the window follows from the selection. With 5 visible rows,
    // selecting row 7 gives first = 3, putting it at the bottom. The comparison comes first
    // because the subtraction is unsigned.
    const uint64_t first = selected < uint64_t(visible) ? 0 : selected - uint64_t(visible) + 1;
    const char* hint = kDefaultHint;
    for (uint64_t i = first; i < rows && i < first + uint64_t(visible); ++i) {
        SettingsRowInfo info;
        if (!settings_menu_row_info(m, i, &info)) continue;
        const int32_t y = list + int32_t(i - first) * 15 * e;
        const bool is_selected = i == selected;
        if (is_selected) fill_rect_blend(c, px + 4 * e, y - 3 * e, pw - 8 * e, 15 * e, pal.highlight, 255);
        // A row without an item is drawn as a folder, its label stopping where the arrow begins.
        if (!info.item) {
            draw_text_5x7(c, px + 8 * e, y, info.label, e, is_selected ? pal.text : pal.dim, px + pw - 13 * e);
            draw_text_5x7(c, px + pw - 13 * e, y, ">", e, is_selected ? pal.accent : pal.dim, px + pw);
            if (is_selected && m->in_section) hint = kFolderHint;
            continue;
        }
        const bool lit = is_selected && info.enabled;
        // The value is measured first so that the label can stop 8e before it; a long label loses
        // its end rather than running into the value.
        const int32_t value_x = px + pw - 8 * e - text_width_5x7(info.value, e);
        draw_text_5x7(c, value_x, y, info.value, e, lit ? pal.accent : pal.dim, px + pw);
        draw_text_5x7(c, px + 8 * e, y, info.label, e, lit ? pal.text : pal.dim, value_x - 8 * e);
        // The selected row chooses the hint, which is why the footer is drawn after the loop.
        if (is_selected && info.item->help && *info.item->help) hint = info.item->help;
    }
    fill_rect_blend(c, px + 8 * e, footer - 4 * e, pw - 16 * e, e, pal.separator, 255);
    draw_text_5x7(c, px + 8 * e, footer + 3 * e, hint, e, pal.dim, px + pw - 8 * e);

    if (m->toast_frames > 0) {
        draw_right(c, px + pw - 8 * e, height - 18 * e, m->toast, e, pal.accent);
        --m->toast_frames;
    }
    settings_status_draw_software(m, c, e);
}

} // namespace tolvane
