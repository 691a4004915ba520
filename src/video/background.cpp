/*
 * Draws one row of a text, affine or bitmap background into the line targets. The row walkers of
 * the header find the opaque texels and hand each to a BackgroundSink, which tests the window and
 * inserts the sample. Affine and bitmap rows begin at a point the caller supplies, in the form
 * affine_start computes. Text rows take a longer path when margin columns or the sprite policy's
 * box need a decision for each pixel.
 */
#include "video/background.hpp"

#include <algorithm>

#include "video/extended_compositor.hpp"
#include "video/io_registers.hpp"
#include "video/view_policy.hpp"

namespace gba {

namespace {

// Inserts a pixel of background `bg` where its window bit allows, with the
// first-target flag where the window allows effects.
// The target pointers are copied out so stores to the samples need not
// reload them.
struct BackgroundSink {
    LayerSample* front;
    LayerSample* behind;
    const uint8_t* window;
    // What all pixels of the row share; insert copies it and fills in the colour and first-target
    // flag.
    LayerSample base;
    uint8_t bit;
    uint8_t first_target;

    BackgroundSink(const LineTargets& t, uint32_t bg, uint32_t priority)
        : front(t.front), behind(t.behind), window(t.window), base(background_sample(bg, priority, t.bldcnt)),
          bit(uint8_t(1u << bg)), first_target(uint8_t((t.bldcnt >> bg) & 1)) {}

    void operator()(uint32_t i, uint16_t colour) const {
        const uint8_t w = window[i];
        if (w & bit) insert(i, w, colour);
    }
    // Makes no window test of its own, so a caller can insert margin pixels whose window bit is
    // clear.
    void insert(uint32_t i, uint8_t w, uint16_t colour) const {
        LayerSample s = base;
        s.color = colour;
        // Window bit 5 allows effects. As first_target is 0 or 1, the mask also drops the higher
        // window bits: 0x3F gives 1 for a first target, 0x1F gives 0.
        s.first_target = uint8_t((w >> 5) & first_target);
        insert_sample(front[i], behind[i], s);
    }
};

// Half open, so a count of 0 matches nothing.
bool in_box(uint32_t v, uint32_t first, uint32_t count) { return v >= first && v < first + count; }

} // namespace

uint32_t text_texel(const TextLayer& layer, uint16_t entry, uint32_t x, const uint8_t* vram) {
    const uint32_t tile = entry & 0x3FF;
    const uint32_t fy = (entry & 0x800) ? 7 - (layer.y & 7) : (layer.y & 7);
    const uint32_t fx = (entry & 0x400) ? 7 - (x & 7) : (x & 7);
    if (layer.colour256) {
        const uint32_t address = layer.char_base + tile * 64 + fy * 8 + fx;
        // Tile data can run past VRAM: base 0xC000 with tile 768 lands on 0x18000, the first byte
        // outside, and reads as transparent.
        return address < kVramBytes ? vram[address] : 0;
    }
    const uint32_t address = layer.char_base + tile * 32 + fy * 4 + (fx >> 1);
    if (address >= kVramBytes) return 0;
    // Two texels share a byte, the left one in the low nibble: fx 5 reads the high nibble of byte
    // 2.
    const uint32_t nibble = (vram[address] >> ((fx & 1) * 4)) & 15;
    // Nibble 0 is transparent in every bank; otherwise bank 3 with nibble 5 gives entry 53.
    return nibble ? ((entry >> 12) * 16 + nibble) : 0;
}

void draw_text_background(uint32_t bg, int line, const uint8_t* io, const uint8_t* vram,
                          const uint16_t* palette, LineTargets& t, uint32_t first, uint32_t count,
                          int column_offset, bool margins_ignore_window, LayerSample* box_layer,
                          const ObjViewPolicy* box_policy) {
    const TextLayer layer = text_layer(bg, line, io);
    const BackgroundSink sink(t, bg, io16(io, kRegBg0Cnt + 2 * bg) & 3);
    // The box applies only if both the screen line and the map's tile row lie in it; the columns
    // are tested for each pixel below.
    const bool use_box = box_layer && box_policy && box_policy->box_enabled &&
                         ((box_policy->box_layers >> bg) & 1) &&
                         in_box(uint32_t(line), box_policy->box_screen_y, box_policy->box_screen_height) &&
                         in_box(layer.y >> 3, box_policy->box_tile_y, box_policy->box_tile_height);
    const uint32_t end = first + count;
    // Without margins or box the sink's window test is enough.
    if (!margins_ignore_window && !use_box) {
        walk_text_row(layer, vram, palette, first, end, column_offset,
                      [&](uint32_t i, uint16_t colour, uint32_t) { sink(i, colour); });
        return;
    }
    walk_text_row(layer, vram, palette, first, end, column_offset, [&](uint32_t i, uint16_t colour, uint32_t x) {
        // Native column: with an offset of 40, row column 30 is -10, a margin pixel.
        const int c = int(i) - column_offset;
        const uint8_t window = sink.window[i];
        if (!(window & sink.bit) && !(margins_ignore_window && (c < 0 || c > 239))) return;
        // Both the map tile column and the screen column must match. A negative c turns into a
        // huge unsigned value and falls outside an ordinary box.
        if (use_box && in_box(x >> 3, box_policy->box_tile_x, box_policy->box_tile_width) &&
            in_box(uint32_t(c), box_policy->box_screen_x, box_policy->box_screen_width)) {
            LayerSample s = sink.base;
            s.color = colour;
            s.first_target = uint8_t((window >> 5) & sink.first_target);
            // A plain store without a priority comparison, so a background drawn later replaces
            // the pixel; the normal insert still follows.
            box_layer[i] = s;
        }
        sink.insert(i, window, colour);
    });
}

// The start is worked out from the line number, not carried over from the row above. With PA 256
// and a left margin of 40, x begins 10240 units, or 40 texels, further left.
void affine_start(const uint8_t* io, uint32_t bg, int line, int left_margin, int32_t* x, int32_t* y) {
    const uint32_t block = affine_block(bg);
    const int32_t pa = int16_t(io16(io, block + 0)), pb = int16_t(io16(io, block + 2));
    const int32_t pc = int16_t(io16(io, block + 4)), pd = int16_t(io16(io, block + 6));
    *x = sign_extend28(io32(io, block + 8)) + line * pb - left_margin * pa;
    *y = sign_extend28(io32(io, block + 12)) + line * pd - left_margin * pc;
}

void draw_affine_background(uint32_t bg, int32_t x, int32_t y, const uint8_t* io,
                            const uint8_t* vram, const uint16_t* palette, LineTargets& t) {
    const BackgroundSink sink(t, bg, io16(io, kRegBg0Cnt + 2 * bg) & 3);
    // The filter is chosen once a row as a template argument, keeping the test out of the pixel
    // loop.
    if (g_ppu_affine_filter) walk_affine_row<true>(bg, x, y, t.count, io, vram, palette, sink);
    else walk_affine_row<false>(bg, x, y, t.count, io, vram, palette, sink);
}

void draw_bitmap_background(uint32_t mode, uint16_t dispcnt, int32_t x, int32_t y,
                            const uint8_t* io, const uint8_t* vram, const uint16_t* palette,
                            LineTargets& t) {
    // Bitmaps are drawn as background 2, hence its window bit, blend bits and priority; the affine
    // filter setting is not consulted.
    walk_bitmap_row(mode, dispcnt, x, y, t.count, io, vram, palette,
                    BackgroundSink(t, 2, io16(io, kRegBg0Cnt + 4) & 3));
}

} // namespace gba
