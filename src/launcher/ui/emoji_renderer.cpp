// The colour emoji rasteriser: the colour bitmap font shaped by HarfBuzz
// (so joiner sequences, skin tones and flags become the font's single
// glyphs) and drawn by FreeType at the font's own strike, then scaled to the
// asked height.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/ui/drawing.hpp"
#include "launcher/ui/emoji.hpp"

namespace tolvane {
namespace {

// Limit for either side of the finished image, tested before its buffer is allocated; a side of
// exactly 1,024 still passes.
constexpr int kMaxSide = 1024;
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// One set of handles for the whole process, opened on first use. Once ready is true the code here
// keeps them open, so every later draw shares the same face and its selected size.
struct Renderer {
    bool attempted = false;
    bool ready = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
};
Renderer g_renderer;

// Kept apart from Renderer because a font that opens can still fail to draw the test glyph.
struct Probe {
    bool probed = false;
    bool available = false;
};
Probe g_probe;

// Undoes a partial opening. The face goes before the library, since FT_Done_FreeType destroys open
// faces itself and would leave the handle dangling. It runs only while font is still null, so
// there is no HarfBuzz object to release. The constant false lets open_renderer return the call
// directly.
bool fail_renderer() {
    if (g_renderer.face) FT_Done_Face(g_renderer.face);
    if (g_renderer.library) FT_Done_FreeType(g_renderer.library);
    g_renderer.face = nullptr;
    g_renderer.library = nullptr;
    return false;
}

// First use only: the font beside the program, else the system's copy.
bool open_renderer() {
    if (g_renderer.attempted) return g_renderer.ready;
    // Set before any work, so a missing font costs one attempt and later calls get the stored
    // answer.
    g_renderer.attempted = true;
    if (FT_Init_FreeType(&g_renderer.library)) return fail_renderer();
    const std::string beside = launcher_asset_path("assets/fonts/NotoColorEmoji.ttf");
    for (const char* path : {beside.c_str(), kSystemFont}) {
        if (FT_New_Face(g_renderer.library, path, 0, &g_renderer.face) == 0) break;
        // Keeps the handle null after a failed path, which is what the check after the loop and
        // fail_renderer test for.
        g_renderer.face = nullptr;
    }
    // A colour bitmap font carries fixed strikes; the first is its design size.
    if (!g_renderer.face || !FT_HAS_COLOR(g_renderer.face) || g_renderer.face->num_fixed_sizes < 1 ||
        FT_Select_Size(g_renderer.face, 0))
        return fail_renderer();
    // HarfBuzz reads its scale from the face when the font is created, so the strike must be
    // selected first. The font holds its own reference to the face.
    g_renderer.font = hb_ft_font_create_referenced(g_renderer.face);
    if (!g_renderer.font) return fail_renderer();
    g_renderer.ready = true;
    return true;
}

// Premultiplied BGRA of the shaped run at the strike size.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

// Shapes the text, sizes the canvas from the total advance, then composites the glyphs from left
// to right. On false the canvas may hold part of the run and must be dropped.
bool draw_run(const char* text, size_t length, Canvas* canvas) {
    FT_Face face = g_renderer.face;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text, int(length), 0, int(length));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(g_renderer.font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    long advance = 0;
    bool known = count > 0;
    // After hb_shape the codepoint field holds a glyph index, not a character. A single index 0
    // refuses the whole run.
    for (unsigned i = 0; i < count; ++i) {
        advance += positions[i].x_advance;
        if (glyphs[i].codepoint == 0) known = false;  // the font has no picture for it
    }
    // Metrics and advances are 26.6 fixed point, 64 units to a pixel. Adding 63 rounds up: an
    // advance of 8,650 is 135.2 pixels and gives a width of 136.
    const int ascender = int(face->size->metrics.ascender >> 6);
    canvas->width = int((advance + 63) >> 6);
    canvas->height = int((face->size->metrics.height + 63) >> 6);
    bool ok = known && canvas->width > 0 && canvas->height > 0;
    if (ok) canvas->bgra.assign(size_t(canvas->width) * size_t(canvas->height) * 4, 0);
    long pen = 0;
    for (unsigned i = 0; ok && i < count; ++i) {
        // Each load reuses the face's one glyph slot, so a bitmap must be drawn before the next
        // load. The copy below reads four bytes per pixel, hence the refusal of other pixel modes.
        if (FT_Load_Glyph(face, glyphs[i].codepoint, FT_LOAD_COLOR) ||
            face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) {
            ok = false;
            break;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // The pen stays in 26.6 units and is shifted per glyph, so rounding does not build up
        // along the run.
        const int left = int((pen + positions[i].x_offset) >> 6) + face->glyph->bitmap_left;
        // bitmap_top counts up from the baseline while canvas rows count down: ascender 100 and
        // bitmap_top 95 start the glyph at row 5.
        const int top = ascender - face->glyph->bitmap_top - int(positions[i].y_offset >> 6);
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            const int cy = top + int(y);
            if (cy < 0 || cy >= canvas->height) continue;
            const uint8_t* from = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
            for (unsigned x = 0; x < bitmap.width; ++x) {
                const int cx = left + int(x);
                if (cx < 0 || cx >= canvas->width) continue;
                uint8_t* to = &canvas->bgra[(size_t(cy) * size_t(canvas->width) + size_t(cx)) * 4];
                const uint8_t* p = from + x * 4;
                // Source over: both sides are premultiplied.
                const unsigned keep = 255u - p[3];
                // Adding 127 rounds to nearest. A value of 100 with alpha 128 over 200 gives 100 +
                // (200 * 127 + 127) / 255 = 200.
                for (int k = 0; k < 4; ++k) to[k] = uint8_t(p[k] + (to[k] * keep + 127) / 255);
            }
        }
        pen += positions[i].x_advance;
    }
    hb_buffer_destroy(buffer);
    return ok;
}

// Area average of the premultiplied canvas, then straight RGBA.
void scale_to(const Canvas& c, int width, int height, uint8_t* out) {
    // Each output pixel averages a box of source pixels. The y0 + 1 and x0 + 1 minimums keep the
    // box from being empty when enlarging, so n is never 0: for 2 rows drawn as 4, output row 1
    // reads source row 0 alone.
    for (int i = 0; i < height; ++i) {
        const int y0 = int(int64_t(i) * c.height / height);
        const int y1 = std::min(c.height, std::max(int(int64_t(i + 1) * c.height / height), y0 + 1));
        for (int j = 0; j < width; ++j) {
            const int x0 = int(int64_t(j) * c.width / width);
            const int x1 = std::min(c.width, std::max(int(int64_t(j + 1) * c.width / width), x0 + 1));
            uint64_t sum[4] = {};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int k = 0; k < 4; ++k) sum[k] += c.bgra[(size_t(y) * size_t(c.width) + size_t(x)) * 4 + k];
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            const unsigned b = unsigned(sum[0] / n), g = unsigned(sum[1] / n), r = unsigned(sum[2] / n),
                           a = unsigned(sum[3] / n);
            uint8_t* o = out + (size_t(i) * size_t(width) + size_t(j)) * 4;
            // Alpha 0 must not reach the division, and at 255 both forms are equal. Otherwise
            // colour 64 at alpha 128 becomes 64 * 255 / 128 = 127; the cap stops a colour above
            // its alpha from wrapping in the byte.
            if (a == 0 || a == 255) {
                o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b);
            } else {
                o[0] = uint8_t(std::min(255u, r * 255 / a));
                o[1] = uint8_t(std::min(255u, g * 255 / a));
                o[2] = uint8_t(std::min(255u, b * 255 / a));
            }
            o[3] = uint8_t(a);
        }
    }
}

} // namespace

// Clears the result first, so a failure leaves an empty image. On success the caller owns the
// malloc buffer and releases it with free_emoji_image.
int render_color_emoji(const char* text, size_t length, int pixel_size, EmojiImage* out) {
    if (out) *out = EmojiImage{0, 0, nullptr};
    if (!text || length == 0 || pixel_size <= 0 || !out || length > 1024 || !open_renderer()) return 0;
    Canvas canvas;
    if (!draw_run(text, length, &canvas)) return 0;
    const int height = pixel_size;
    // Keeps the proportions, rounded to nearest: a 136 x 128 canvas at height 30 gives (4,080 +
    // 64) / 128 = 32.
    const int width = int((int64_t(canvas.width) * pixel_size + canvas.height / 2) / canvas.height);
    if (width < 1 || width > kMaxSide || height > kMaxSide) return 0;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    if (!pixels) return 0;
    scale_to(canvas, width, height, pixels);
    *out = EmojiImage{width, height, pixels};
    return 1;
}

int emoji_backend_available() {
    // The answer is cached either way, so the test image is drawn once at most.
    if (!g_probe.probed) {
        g_probe.probed = true;
        EmojiImage image{};
        g_probe.available = render_color_emoji("\xF0\x9F\x98\x80", 4, 16, &image) != 0;
        free_emoji_image(&image);
    }
    return g_probe.available;
}

const char* emoji_backend_name() { return emoji_backend_available() ? "freetype" : "none"; }

} // namespace tolvane
