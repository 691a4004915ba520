#pragma once
// Background line routines: text (tile maps with scrolling), affine (rotated
// and scaled tile maps) and bitmap (modes 3-5). Each walks one row, reads
// VRAM and the palette and inserts every opaque pixel it may show.
#include <cstdint>

#include "video/layer_sample.hpp"

namespace gba {

struct ObjViewPolicy;

// One text background decoded for one line.
struct TextLayer {
    uint32_t bg = 0;
    uint32_t char_base = 0;
    uint32_t screen_base = 0;
    bool colour256 = false;
    bool wide = false;       // 512 pixels wide
    uint32_t x_mask = 255;
    uint32_t y = 0;          // map row of the line, wrapped
    uint32_t hofs = 0;
    LayerSample sample = kEmptySample; // key, layer and second_target filled in
};

TextLayer text_layer(uint32_t bg, int line, const uint8_t* io);
// Map entry at wrapped map column x of the layer's row.
uint16_t text_map_entry(const TextLayer& layer, uint32_t x, const uint8_t* vram);
// Palette entry of the texel at map column x under `entry`, 0 when transparent.
uint32_t text_texel(const TextLayer& layer, uint16_t entry, uint32_t x, const uint8_t* vram);

// Text background n over columns [first, first + count) of the targets; row
// column i is native column i - column_offset. A pixel shows where its window
// bit n is set, or at a margin column when `margins_ignore_window` is set.
// `box_layer` (native rows only) receives pixels inside the sprite policy's box.
void draw_text_background(uint32_t bg, int line, const uint8_t* io, const uint8_t* vram,
                          const uint16_t* palette, LineTargets& targets, uint32_t first,
                          uint32_t count, int column_offset, bool margins_ignore_window,
                          LayerSample* box_layer, const ObjViewPolicy* box_policy);

// Start point of an affine or bitmap row whose column 0 is native column
// -left_margin: BGnX + line * PB - left_margin * PA (and Y likewise).
void affine_start(const uint8_t* io, uint32_t bg, int line, int left_margin, int32_t* x, int32_t* y);

// Affine background BG2 or BG3 over all target columns from start (x, y).
void draw_affine_background(uint32_t bg, int32_t x, int32_t y, const uint8_t* io,
                            const uint8_t* vram, const uint16_t* palette, LineTargets& targets);

// Bitmap BG2 of display mode 3, 4 or 5 over all target columns from start (x, y).
void draw_bitmap_background(uint32_t mode, uint16_t dispcnt, int32_t x, int32_t y,
                            const uint8_t* io, const uint8_t* vram, const uint16_t* palette,
                            LineTargets& targets);

} // namespace gba
