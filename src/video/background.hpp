#pragma once
// Background line routines: text (tile maps with scrolling), affine (rotated
// and scaled tile maps) and bitmap (modes 3-5). Each walks one row, reads
// VRAM and the palette and inserts every opaque pixel it may show.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "video/affine_sampling.hpp"
#include "video/io_registers.hpp"
#include "video/layer_sample.hpp"
#include "video/row_lanes.hpp"

namespace gba {

struct ObjViewPolicy;

constexpr uint32_t kVramBytes = 0x18000;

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

// A background pixel's sample: key, layer, second-target flag, opaque.
inline LayerSample background_sample(uint32_t bg, uint32_t priority, uint16_t bldcnt) {
    LayerSample s = kEmptySample;
    s.key = background_key(priority, bg);
    s.layer = uint8_t(bg);
    s.second_target = (bldcnt >> (8 + bg)) & 1;
    s.opaque = 1;
    return s;
}

// The layer of text background `bg` on `line`. Inline: the row paths leave
// out the sample they do not read.
inline TextLayer text_layer(uint32_t bg, int line, const uint8_t* io) {
    const uint16_t cnt = io16(io, kRegBg0Cnt + 2 * bg);
    TextLayer layer;
    layer.bg = bg;
    layer.char_base = ((cnt >> 2) & 3) * 0x4000;
    layer.screen_base = ((cnt >> 8) & 31) * 0x800;
    layer.colour256 = (cnt >> 7) & 1;
    layer.wide = (cnt >> 14) & 1;
    layer.x_mask = layer.wide ? 511 : 255;
    const uint32_t y_mask = ((cnt >> 15) & 1) ? 511 : 255;
    layer.hofs = io16(io, kRegBg0Hofs + 4 * bg) & 0x1FF;
    layer.y = uint32_t(int(io16(io, kRegBg0Hofs + 4 * bg + 2) & 0x1FF) + line) & y_mask;
    layer.sample = background_sample(bg, cnt & 3, io16(io, kRegBldCnt));
    return layer;
}

// Byte address of the map row of the layer's line, and the offset in it of
// wrapped map column x: columns 256-511 (bit 8) lie in the next screen block.
inline uint32_t text_map_row(const TextLayer& layer) {
    uint32_t row = layer.screen_base + ((layer.y >> 3) & 31) * 64;
    if (layer.y >= 256) row += layer.wide ? 0x1000 : 0x800;
    return row;
}
constexpr uint32_t text_map_column(uint32_t x) { return ((x >> 3) & 31) * 2 + ((x & 0x100) << 3); }

inline uint16_t vram16(const uint8_t* vram, uint32_t address) { return load16(vram + address); }

// Map entry at wrapped map column x of the layer's row.
inline uint16_t text_map_entry(const TextLayer& layer, uint32_t x, const uint8_t* vram) {
    return vram16(vram, text_map_row(layer) + text_map_column(x));
}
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

// The map entry under wrapped map column x0 of the layer's row, and the byte
// address of the tile row the line shows (its vertical flip applied).
struct TextTileRow {
    uint32_t entry;
    uint32_t row;
};

template <bool Colour256>
struct TextRowWalk {
    static constexpr uint32_t row_bytes = Colour256 ? 8 : 4, tile_bytes = Colour256 ? 64 : 32;
    uint32_t map_row, char_base, row_offset[2];

    explicit TextRowWalk(const TextLayer& layer) : map_row(text_map_row(layer)), char_base(layer.char_base) {
        const uint32_t fy = layer.y & 7;
        row_offset[0] = fy * row_bytes;
        row_offset[1] = (7 - fy) * row_bytes;
    }
    // Byte address of the tile row under map entry `entry`.
    uint32_t row_of(uint32_t entry) const { return char_base + (entry & 0x3FF) * tile_bytes + row_offset[(entry >> 11) & 1]; }
    TextTileRow at(uint32_t x0, const uint8_t* vram) const {
        const uint32_t entry = vram16(vram, map_row + text_map_column(x0));
        return {entry, row_of(entry)};
    }
};

// walk_text_row for 4-bit or 8-bit tiles.
template <bool Colour256, typename Put>
inline void walk_text_row_of(const TextLayer& layer, const uint8_t* vram, const uint16_t* palette, uint32_t first,
                             uint32_t end, int column_offset, Put&& put) {
    constexpr uint32_t row_bytes = TextRowWalk<Colour256>::row_bytes;
    const TextRowWalk<Colour256> walk(layer);
    for (uint32_t i = first; i < end;) {
        const uint32_t x0 = uint32_t(int(layer.hofs) + int(i) - column_offset) & layer.x_mask;
        const uint32_t run = std::min<uint32_t>(8 - (x0 & 7), end - i);
        const auto [entry, row] = walk.at(x0, vram);
        // Tile data past VRAM is transparent; a 4-bit row ends by 0x14000
        // (block 3, tile 1023), inside VRAM.
        if (!Colour256 || row + row_bytes <= kVramBytes) {
            uint64_t texels = tile_row_texels<Colour256>(vram, row);
            if (entry & 0x400) texels = __builtin_bswap64(texels); // mirrored
            texels >>= (x0 & 7) * 8;
            const uint16_t* colours = Colour256 ? palette : palette + (entry >> 12) * 16;
            for (uint32_t k = 0; k < run && texels; ++k, texels >>= 8)
                if (const uint32_t index = texels & 0xFF) put(i + k, colours[index], x0 + k);
        }
        i += run;
    }
}

// Calls put(i, colour, map x) for every opaque texel of the text layer in row
// columns [first, end), where row column i is native column i - column_offset.
// One map entry and one tile row per run of pixels inside a tile.
template <typename Put>
inline void walk_text_row(const TextLayer& layer, const uint8_t* vram, const uint16_t* palette, uint32_t first,
                          uint32_t end, int column_offset, Put&& put) {
    if (layer.colour256) walk_text_row_of<true>(layer, vram, palette, first, end, column_offset, put);
    else walk_text_row_of<false>(layer, vram, palette, first, end, column_offset, put);
}

// Start point of an affine or bitmap row whose column 0 is native column
// -left_margin: BGnX + line * PB - left_margin * PA (and Y likewise).
void affine_start(const uint8_t* io, uint32_t bg, int line, int left_margin, int32_t* x, int32_t* y);

// Calls put(i, colour) for every opaque pixel of affine background `bg` in
// row columns [0, count) from start (x, y), smoothed when Smoothing.
template <bool Smoothing, typename Put>
inline void walk_affine_row(uint32_t bg, int32_t x, int32_t y, uint32_t count, const uint8_t* io,
                            const uint8_t* vram, const uint16_t* palette, Put&& put) {
    const uint16_t cnt = io16(io, kRegBg0Cnt + 2 * bg);
    const uint32_t block = affine_block(bg);
    const int32_t pa = int16_t(io16(io, block + 0)), pc = int16_t(io16(io, block + 4));
    const uint32_t size = 128u << ((cnt >> 14) & 3);
    const uint32_t row_shift = 4 + ((cnt >> 14) & 3); // log2 of the map's tiles a row
    const uint8_t* chars = vram + ((cnt >> 2) & 3) * 0x4000;
    const uint8_t* map = vram + ((cnt >> 8) & 31) * 0x800;
    // Map and character addresses always lie inside VRAM.
    auto index = [&](uint32_t tx, uint32_t ty) {
        const uint32_t tile = map[((ty >> 3) << row_shift) + (tx >> 3)];
        return uint32_t(chars[tile * 64 + (ty & 7) * 8 + (tx & 7)]);
    };
    auto colour = [&](uint32_t i) { return int32_t(palette[i]); };
    auto lanes = [&](uint32_t i) { return colour_lanes(palette[i]); };
    auto walk = [&]<bool Wrap>() {
        for (uint32_t i = 0; i < count; ++i, x += pa, y += pc) {
            const int32_t c = affine_texel_colour<Smoothing>(x, y, size, Wrap, index, colour, lanes);
            if (c >= 0) put(i, uint16_t(c));
        }
    };
    if ((cnt >> 13) & 1) {
        walk.template operator()<true>();
    } else if (Smoothing) {
        walk.template operator()<false>();
    } else {
        // A map that does not wrap: only the columns whose texel lies on it.
        int k0 = 0, k1 = int(count);
        narrow_to_texels(x, pa, 0, size, k0, k1);
        narrow_to_texels(y, pc, 0, size, k0, k1);
        x += pa * k0;
        y += pc * k0;
        for (int i = k0; i < k1; ++i, x += pa, y += pc)
            if (const uint32_t texel = index(uint32_t(x) >> 8, uint32_t(y) >> 8)) put(uint32_t(i), palette[texel]);
    }
}

// The row columns [first, end) of [0, count) that a mode 3, 4 or 5 bitmap
// covers from start (x, y) with the identity step (PA 256, PC 0), and the
// byte offset in VRAM of the texel under row column `first`; first == end
// where the row misses the bitmap. The span lies inside the bitmap, and
// every bitmap inside VRAM.
struct BitmapSpan {
    uint32_t first = 0, end = 0, start = 0;
};
inline BitmapSpan bitmap_identity_span(uint32_t mode, uint16_t dispcnt, int32_t x, int32_t y, uint32_t count) {
    const int32_t width = mode == 5 ? 160 : 240, height = mode == 5 ? 128 : 160;
    const uint32_t page = (mode != 3 && (dispcnt & kDispcntPage)) ? 0xA000 : 0;
    const int32_t ty = y >> 8, tx0 = x >> 8;
    BitmapSpan span;
    if (ty < 0 || ty >= height) return span;
    const int64_t first = std::max<int64_t>(0, -int64_t(tx0)), end = std::min<int64_t>(count, int64_t(width) - tx0);
    if (first >= end) return span;
    span.first = uint32_t(first);
    span.end = uint32_t(end);
    const uint32_t texel_bytes = mode == 4 ? 1 : 2;
    span.start = page + (uint32_t(ty) * uint32_t(width) + uint32_t(tx0 + int32_t(first))) * texel_bytes;
    return span;
}

// Calls put(i, colour) for every opaque pixel of the mode 3, 4 or 5 bitmap in
// row columns [0, count) from start (x, y). With the identity step (PA 256,
// PC 0) the row is one span of the bitmap read straight through.
template <typename Put>
inline void walk_bitmap_row(uint32_t mode, uint16_t dispcnt, int32_t x, int32_t y, uint32_t count,
                            const uint8_t* io, const uint8_t* vram, const uint16_t* palette, Put&& put) {
    const int32_t pa = int16_t(io16(io, kRegBg2Pa + 0)), pc = int16_t(io16(io, kRegBg2Pa + 4));
    const int32_t width = mode == 5 ? 160 : 240, height = mode == 5 ? 128 : 160;
    const uint32_t page = (mode != 3 && (dispcnt & kDispcntPage)) ? 0xA000 : 0;
    auto pixel = [&](uint32_t i, uint32_t tx, uint32_t ty) {
        if (mode == 4) {
            if (const uint32_t index = vram[page + ty * 240 + tx]) put(i, palette[index]);
            return;
        }
        const uint32_t offset = page + (ty * uint32_t(width) + tx) * 2;
        if (offset + 2 <= kVramBytes) put(i, uint16_t(vram[offset] | (vram[offset + 1] << 8)));
    };
    if (pa == 256 && pc == 0) {
        const BitmapSpan span = bitmap_identity_span(mode, dispcnt, x, y, count);
        const uint8_t* texel = vram + span.start;
        if (mode == 4) {
            for (uint32_t i = span.first; i < span.end; ++i, ++texel)
                if (const uint32_t index = *texel) put(i, palette[index]);
            return;
        }
        for (uint32_t i = span.first; i < span.end; ++i, texel += 2) {
            uint16_t colour;
            if constexpr (std::endian::native == std::endian::little) std::memcpy(&colour, texel, 2);
            else colour = uint16_t(texel[0] | (texel[1] << 8));
            put(i, colour);
        }
        return;
    }
    // Only the columns whose texel lies on the bitmap.
    int k0 = 0, k1 = int(count);
    narrow_to_texels(x, pa, 0, width, k0, k1);
    narrow_to_texels(y, pc, 0, height, k0, k1);
    x += pa * k0;
    y += pc * k0;
    for (int i = k0; i < k1; ++i, x += pa, y += pc) pixel(uint32_t(i), uint32_t(x) >> 8, uint32_t(y) >> 8);
}

// Affine background BG2 or BG3 over all target columns from start (x, y).
void draw_affine_background(uint32_t bg, int32_t x, int32_t y, const uint8_t* io,
                            const uint8_t* vram, const uint16_t* palette, LineTargets& targets);

// Bitmap BG2 of display mode 3, 4 or 5 over all target columns from start (x, y).
void draw_bitmap_background(uint32_t mode, uint16_t dispcnt, int32_t x, int32_t y,
                            const uint8_t* io, const uint8_t* vram, const uint16_t* palette,
                            LineTargets& targets);

} // namespace gba
