#pragma once
// The native line compositor: picture registers, VRAM, OAM and palette RAM
// into one line of 240 RGB24 pixels. Stages, in order: range and forced
// blank, window control bytes, backdrop, backgrounds by display mode,
// replacement image or tile-layer overlay, sprites, colour effects, RGB24.
// The window, effect and output stages are shared with the extended-width
// compositor.
#include <bit>
#include <cstdint>
#include <cstring>

#include "video/colour_effects.hpp"
#include "video/layer_sample.hpp"
#include "video/row_lanes.hpp"

namespace gba {

// Composes `line` (0..159; others write nothing) into `rgb_frame`, a
// 240 x 160 RGB24 frame, at byte offset line x 720. A line without a
// replacement image or an overlay is composed on row words, and one without
// windows, sprites or alpha blending on its nearest pixels alone.
void ppu_compose_line(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io,
                      const uint8_t* vram, const uint8_t* oam, const uint16_t* palette);

// The same through every stage whatever the line holds: the reference the
// shorter path must agree with pixel for pixel.
void ppu_compose_line_generic(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint8_t* oam, const uint16_t* palette);

struct LineSprites;
class TextRowCache;
class FadedPalette;

// The sprite candidates of `line`: found in OAM when DISPCNT shows sprites
// or the OBJ window, else none.
void line_sprites(LineSprites& sprites, int line, uint16_t dispcnt, const uint8_t* oam);

// ppu_compose_line's line 0..159 as 240 colours, whose bit 15 is no part of
// the colour, from the line's sprite candidates (line_sprites, or an index
// of them); `text_rows`, where given, paints the text backgrounds it can,
// and `faded`, where given, keeps the colours of whole faded rows.
void compose_line_colours(uint16_t* colours, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint16_t* palette, const LineSprites& sprites,
                          TextRowCache* text_rows = nullptr, FadedPalette* faded = nullptr);

// WIN0, WIN1 and the outside/OBJ-window fields for one line.
struct WindowSetup {
    bool enabled = false; // any of DISPCNT bits 13-15
    bool win0 = false, win1 = false; // active on this line
    uint32_t win0_left = 0, win0_right = 0, win1_left = 0, win1_right = 0;
    uint8_t win0_bits = 0, win1_bits = 0, obj_bits = 0, out_bits = 0;
};

WindowSetup window_setup(int line, uint16_t dispcnt, const uint8_t* io);

// Windows whose regions on the line all show the same enabled layers, with
// effects allowed, select nothing: the line is the one without them, its
// hidden layers off. DISPCNT unchanged where a region differs, or where the
// regions forbid effects.
uint16_t without_uniform_windows(int line, uint16_t dispcnt, const uint8_t* io);

// Window control byte of native column c (any int; margin columns lie
// outside every window). `obj_mask` is the 240-byte OBJ window mask or null.
inline uint8_t window_byte(const WindowSetup& w, int c, const uint8_t* obj_mask) {
    if (!w.enabled) return kWindowAll;
    const uint32_t x = uint32_t(c);
    if (c >= 0 && c < 240) {
        if (w.win0 && x >= w.win0_left && x < w.win0_right) return w.win0_bits;
        if (w.win1 && x >= w.win1_left && x < w.win1_right) return w.win1_bits;
        if (obj_mask && obj_mask[x]) return w.obj_bits;
    }
    return w.out_bits;
}

LayerSample backdrop_sample(const uint16_t* palette, uint16_t bldcnt);

// Affine (modes 1, 2) or bitmap (modes 3-5) background `bg` over the whole
// row, whose column 0 is native column -left_margin.
void draw_transformed_background(uint32_t bg, int line, uint16_t dispcnt, const uint8_t* io,
                                 const uint8_t* vram, const uint16_t* palette, LineTargets& targets,
                                 int left_margin);

// The enabled backgrounds of DISPCNT's display mode in drawing order:
// text(n) for text layers, transformed(n) for affine and bitmap layers.
template <typename Text, typename Transformed>
[[gnu::always_inline]] inline void draw_mode_backgrounds(uint16_t dispcnt, Text&& text, Transformed&& transformed) {
    auto on = [dispcnt](uint32_t n) { return (dispcnt >> (8 + n)) & 1; };
    auto t = [&](uint32_t n) { if (on(n)) text(n); };
    auto a = [&](uint32_t n) { if (on(n)) transformed(n); };
    switch (dispcnt & 7) {
    case 0: t(3); t(2); t(1); t(0); break;
    case 1: a(2); t(1); t(0); break;
    case 2: a(3); a(2); break;
    case 3: case 4: case 5: a(2); break;
    default: break; // modes 6 and 7 show no background
    }
}

// RGB24 expansion of one 15-bit colour: each channel c to (c << 3) | (c >> 2).
inline void store_rgb24(uint8_t* out, uint16_t colour) {
    auto expand = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    out[0] = expand(colour & 31);
    out[1] = expand((colour >> 5) & 31);
    out[2] = expand((colour >> 10) & 31);
}

// Expanded channels of a colour's low and high byte, red in byte 0, green
// in byte 1, blue in byte 2. Green straddles the two bytes but its
// expansion splits into a sum: with g = lo + 8 hi (lo its bits 0-2),
// (g << 3) | (g >> 2) = (8 lo + (lo >> 2)) + (64 hi + 2 hi), no carries.
struct Rgb24Tables {
    uint32_t low[256], high[128];
    constexpr Rgb24Tables() : low(), high() {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t r = v & 31, g = v >> 5;
            low[v] = ((r << 3) | (r >> 2)) | ((8 * g + (g >> 2)) << 8);
        }
        for (uint32_t v = 0; v < 128; ++v) {
            const uint32_t g = v & 3, b = (v >> 2) & 31;
            high[v] = ((64 * g + 2 * g) << 8) | (((b << 3) | (b >> 2)) << 16);
        }
    }
};
inline constexpr Rgb24Tables kRgb24Tables{};

// Expanded channels of one 15-bit colour (bit 15 ignored), red in byte 0.
inline uint32_t rgb24_word(uint32_t colour) {
    return kRgb24Tables.low[colour & 0xFF] + kRgb24Tables.high[(colour >> 8) & 0x7F];
}

// Expanded channels of eight 15-bit colours (bit 15 ignored) as words, red
// in byte 0: lanes 0-3 in `low`, 4-7 in `high`.
inline void rgb24_lanes(Halves8 c, Words4& low, Words4& high) {
    auto expand = [](Halves8 v) { return (v << 3) | (v >> 2); };
    const Halves8 red_green = expand(c & 31) | (expand((c >> 5) & 31) << 8), blue = expand((c >> 10) & 31);
    low = Words4(__builtin_shufflevector(red_green, blue, 0, 8, 1, 9, 2, 10, 3, 11));
    high = Words4(__builtin_shufflevector(red_green, blue, 4, 12, 5, 13, 6, 14, 7, 15));
}

inline Halves8 colour_lanes(const uint16_t* colours) { return load_lanes<Halves8>(colours); }
inline Halves8 colour_lanes(const uint32_t* words) {
    return low_halves(load_lanes<Words4>(words), load_lanes<Words4>(words + 4));
}

// RGB24 expansion of `count` 15-bit colours (the low 15 bits of each
// element: colours or row words) into 3 x count bytes.
template <typename Colour>
inline void store_rgb24_row(uint8_t* out, const Colour* colours, uint32_t count) {
    uint32_t x = 0;
    if constexpr (kLanePaths) {
        // Two pixels a 64-bit lane, six bytes of eight: each lane is stored
        // whole, its two top bytes written over by the next, so the last
        // store must end inside the row.
        auto pack = [](Words4 v) {
            const Doubles2 d = Doubles2(v);
            return (d & 0xFFFFFFu) | ((d >> 8) & 0xFFFFFF000000u);
        };
        for (; x + 9 <= count; x += 8) {
            Words4 low, high;
            rgb24_lanes(colour_lanes(colours + x), low, high);
            const Doubles2 a = pack(low), b = pack(high);
            uint8_t* o = out + x * 3;
            const char* lanes_a = reinterpret_cast<const char*>(&a);
            const char* lanes_b = reinterpret_cast<const char*>(&b);
            std::memcpy(o, lanes_a, 8);
            std::memcpy(o + 6, lanes_a + 8, 8);
            std::memcpy(o + 12, lanes_b, 8);
            std::memcpy(o + 18, lanes_b + 8, 8);
        }
        for (; x + 4 <= count; x += 4) {
            const uint32_t a = rgb24_word(colours[x]), b = rgb24_word(colours[x + 1]);
            const uint32_t c = rgb24_word(colours[x + 2]), d = rgb24_word(colours[x + 3]);
            // Three word stores: one 12-byte copy of a local array would
            // load it back before its stores could be forwarded.
            const uint32_t w0 = a | (b << 24), w1 = (b >> 8) | (c << 16), w2 = (c >> 16) | (d << 8);
            std::memcpy(out + x * 3, &w0, 4);
            std::memcpy(out + x * 3 + 4, &w1, 4);
            std::memcpy(out + x * 3 + 8, &w2, 4);
        }
    }
    for (; x < count; ++x) store_rgb24(out + x * 3, uint16_t(colours[x] & 0x7FFF));
}

} // namespace gba
