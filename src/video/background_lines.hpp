#pragma once
// The backgrounds of one native line painted back to front into two rows,
// the nearest pixel and the one behind it, as colour and background number.
// A background's priority key is the same over the whole row, so painting
// in falling key order, each opaque pixel pushes the nearer row's pixel
// behind: the same two samples the insertion rule keeps, without comparing
// keys per pixel. The rows become samples in one pass at the end.
#include <cstdint>

#include "video/layer_sample.hpp"

namespace gba {

constexpr uint32_t kRowEmpty = 6; // behind row: no pixel (the backdrop is layer 5)

// A row pixel: colour in bits 0-15, layer number above.
constexpr uint32_t row_pixel(uint16_t colour, uint32_t layer) { return colour | (layer << 16); }

struct BackgroundLines {
    uint32_t front[240];  // layer 0-3 a background, 5 the backdrop
    uint32_t behind[240]; // layer 0-3, 5 or kRowEmpty
};

// Paints the enabled backgrounds of DISPCNT's display mode over the
// backdrop. A pixel counts only where its window bit is set; `window` null
// means everywhere. Without `keep_behind` only the front row is kept.
void draw_background_lines(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io,
                           const uint8_t* vram, const uint16_t* palette, const uint8_t* window, bool keep_behind);

// Front and behind samples of every column over `backdrop`, with the
// first-target flags where the window allows effects.
void merge_background_lines(const BackgroundLines& lines, const LayerSample& backdrop, const uint8_t* io,
                            LineTargets& targets);

} // namespace gba
