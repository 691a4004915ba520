#pragma once
// LCD colour model: turns composed RGB24 frames, whose channels carry the
// console's 5-bit levels, into what a chosen screen would show, through a
// 32,768-entry table built once per model. Optionally packs pixels straight
// into 32-bit texture texels.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gba {

enum class LcdScreen : int { raw = 0, unlit = 1, frontlit = 2, backlit = 3, classic = 4 };

struct LcdModelConfig {
    LcdScreen screen = LcdScreen::raw;
    double lighting = -1.0; // negative: the model's default
    int target = 0;         // 0 sRGB primaries, 1 Display P3
};

enum LcdTexelPacking : int { kLcdPackingNone = 0, kLcdPackingArgb8888 = 1, kLcdPackingAbgr8888 = 2 };

struct LcdColorModel {
    std::unique_ptr<uint8_t[]> rgb_table;    // 32,768 x R, G, B; absent for raw
    bool raw = false;
    std::unique_ptr<uint32_t[]> texel_table; // 32,768 packed texels, when asked for
    int texel_packing = kLcdPackingNone;
};

// Colour index of a 15-bit colour with levels r, g, b: r + 32 g + 1024 b.
constexpr uint32_t lcd_colour_index(uint32_t r, uint32_t g, uint32_t b) { return r + 32 * g + 1024 * b; }

// Exactly "raw", "unlit", "frontlit", "backlit" or "classic"; otherwise
// false with `screen` unchanged.
bool parse_lcd_model_name(const char* text, size_t length, LcdScreen* screen);

void lcd_build_color_table(LcdColorModel& model, const LcdModelConfig& config, int packing);
void lcd_build_texel_table(LcdColorModel& model, int packing);
void lcd_set_texel_packing(LcdColorModel& model, int packing);

// Maps a width x height RGB24 frame (source and destination may overlap).
void lcd_map_rgb24(const LcdColorModel& model, const uint8_t* src, uint8_t* dst, int width, int height);
void pack_rgb24_texels(const LcdColorModel& model, const uint8_t* src, uint32_t* dst, int width, int height,
                       bool abgr);

const char* texture_packing_backend_name();

} // namespace gba
