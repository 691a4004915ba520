#pragma once
// Row words: one 32-bit word a pixel, the colour in bits 0-15, bit 16 the
// semi-transparent mode of a sprite pixel and from bit 17 its order, the
// priority key of its source (a sprite or background key, both below
// 0x400) or that of the backdrop or of no pixel above them. Keys are unique,
// so comparing two words compares their keys, and the two nearest pixels of
// a column are kept as two words: the same two samples the insertion rule
// keeps.
//
// The backgrounds of one native line are painted back to front: each opaque
// pixel pushes the front word behind, with no key compared per pixel.
#include <cstdint>

#include "video/layer_sample.hpp"

namespace gba {

constexpr uint32_t kOrderBackdrop = 0x400;
constexpr uint32_t kOrderEmpty = 0x7FF;

constexpr uint32_t row_word(uint16_t colour, uint32_t order, uint32_t semi = 0) {
    return colour | (semi << 16) | (order << 17);
}
constexpr uint32_t row_order(uint32_t word) { return word >> 17; }

// Layer of an order: 0-3 a background, 4 a sprite, 5 the backdrop, 6 none.
constexpr uint32_t order_layer(uint32_t order) {
    if (order >= kOrderEmpty) return 6;
    if (order >= kOrderBackdrop) return kLayerBackdrop;
    return (order & 0x80) ? (order & 3) : uint32_t(kLayerObj);
}

struct BackgroundLines {
    uint32_t front[240];
    uint32_t behind[240];
};

// Paints the enabled backgrounds of DISPCNT's display mode over the
// backdrop. A pixel counts only where its window bit is set; `window` null
// means everywhere. Without `keep_behind` only the front row is kept.
void draw_background_lines(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io,
                           const uint8_t* vram, const uint16_t* palette, const uint8_t* window, bool keep_behind);

} // namespace gba
