#include "video/background.hpp"

#include <algorithm>

#include "video/io_registers.hpp"
#include "video/view_policy.hpp"

namespace gba {

namespace {

constexpr uint32_t kVramBytes = 0x18000;

inline LayerSample background_sample(uint32_t bg, uint32_t priority, uint16_t bldcnt) {
    LayerSample s = kEmptySample;
    s.key = background_key(priority, bg);
    s.layer = uint8_t(bg);
    s.second_target = (bldcnt >> (8 + bg)) & 1;
    s.opaque = 1;
    return s;
}

// Sets the colour and the window-dependent first-target flag, then inserts.
inline void put_pixel(LineTargets& t, uint32_t i, LayerSample s, uint16_t colour, uint32_t bg) {
    s.color = colour;
    s.first_target = (t.window[i] & kWindowEffects) ? ((t.bldcnt >> bg) & 1) : 0;
    insert_sample(t.front[i], t.behind[i], s);
}

bool in_box(uint32_t v, uint32_t first, uint32_t count) { return v >= first && v < first + count; }

} // namespace

TextLayer text_layer(uint32_t bg, int line, const uint8_t* io) {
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

uint16_t text_map_entry(const TextLayer& layer, uint32_t x, const uint8_t* vram) {
    uint32_t address = layer.screen_base + ((layer.y >> 3) & 31) * 64 + ((x >> 3) & 31) * 2;
    if (layer.y >= 256) address += layer.wide ? 0x1000 : 0x800;
    if (x >= 256) address += 0x800;
    return uint16_t(vram[address] | (vram[address + 1] << 8));
}

uint32_t text_texel(const TextLayer& layer, uint16_t entry, uint32_t x, const uint8_t* vram) {
    const uint32_t tile = entry & 0x3FF;
    const uint32_t fy = (entry & 0x800) ? 7 - (layer.y & 7) : (layer.y & 7);
    const uint32_t fx = (entry & 0x400) ? 7 - (x & 7) : (x & 7);
    if (layer.colour256) {
        const uint32_t address = layer.char_base + tile * 64 + fy * 8 + fx;
        return address < kVramBytes ? vram[address] : 0;
    }
    const uint32_t address = layer.char_base + tile * 32 + fy * 4 + (fx >> 1);
    if (address >= kVramBytes) return 0;
    const uint32_t nibble = (vram[address] >> ((fx & 1) * 4)) & 15;
    return nibble ? ((entry >> 12) * 16 + nibble) : 0;
}

void draw_text_background(uint32_t bg, int line, const uint8_t* io, const uint8_t* vram,
                          const uint16_t* palette, LineTargets& t, uint32_t first, uint32_t count,
                          int column_offset, bool margins_ignore_window, LayerSample* box_layer,
                          const ObjViewPolicy* box_policy) {
    const TextLayer layer = text_layer(bg, line, io);
    const uint8_t bit = uint8_t(1u << bg);
    const bool use_box = box_layer && box_policy && box_policy->box_enabled &&
                         ((box_policy->box_layers >> bg) & 1) &&
                         in_box(uint32_t(line), box_policy->box_screen_y, box_policy->box_screen_height) &&
                         in_box(layer.y >> 3, box_policy->box_tile_y, box_policy->box_tile_height);
    const uint32_t end = first + count;
    // One map entry and one tile row per run of pixels inside a tile.
    for (uint32_t i = first; i < end;) {
        const int c0 = int(i) - column_offset;
        const uint32_t x0 = uint32_t(int(layer.hofs) + c0) & layer.x_mask;
        const uint32_t run = std::min<uint32_t>(8 - (x0 & 7), end - i);
        const uint16_t entry = text_map_entry(layer, x0, vram);
        const uint32_t tile = entry & 0x3FF;
        const uint32_t fy = (entry & 0x800) ? 7 - (layer.y & 7) : (layer.y & 7);
        const uint32_t flip = (entry & 0x400) ? 7 : 0;
        const uint32_t row = layer.colour256 ? layer.char_base + tile * 64 + fy * 8
                                             : layer.char_base + tile * 32 + fy * 4;
        const uint32_t row_bytes = layer.colour256 ? 8 : 4;
        if (row + row_bytes > kVramBytes) {  // tile data past VRAM is transparent
            i += run;
            continue;
        }
        const uint8_t* texels = vram + row;
        const uint32_t bank = (entry >> 12) * 16;
        for (uint32_t k = 0; k < run; ++k, ++i) {
            const int c = c0 + int(k);
            if (!(t.window[i] & bit) && !(margins_ignore_window && (c < 0 || c > 239))) continue;
            const uint32_t fx = ((x0 + k) & 7) ^ flip;
            uint32_t index;
            if (layer.colour256) {
                index = texels[fx];
            } else {
                const uint32_t nibble = (texels[fx >> 1] >> ((fx & 1) * 4)) & 15;
                index = nibble ? bank + nibble : 0;
            }
            if (!index) continue;
            LayerSample s = layer.sample;
            s.color = palette[index];
            s.first_target = (t.window[i] & kWindowEffects) ? ((t.bldcnt >> bg) & 1) : 0;
            if (use_box && in_box((x0 + k) >> 3, box_policy->box_tile_x, box_policy->box_tile_width) &&
                in_box(uint32_t(c), box_policy->box_screen_x, box_policy->box_screen_width))
                box_layer[i] = s;
            insert_sample(t.front[i], t.behind[i], s);
        }
    }
}

void affine_start(const uint8_t* io, uint32_t bg, int line, int left_margin, int32_t* x, int32_t* y) {
    const uint32_t block = affine_block(bg);
    const int32_t pa = int16_t(io16(io, block + 0)), pb = int16_t(io16(io, block + 2));
    const int32_t pc = int16_t(io16(io, block + 4)), pd = int16_t(io16(io, block + 6));
    *x = sign_extend28(io32(io, block + 8)) + line * pb - left_margin * pa;
    *y = sign_extend28(io32(io, block + 12)) + line * pd - left_margin * pc;
}

void draw_affine_background(uint32_t bg, int32_t x, int32_t y, const uint8_t* io,
                            const uint8_t* vram, const uint16_t* palette, LineTargets& t) {
    const uint16_t cnt = io16(io, kRegBg0Cnt + 2 * bg);
    const uint32_t block = affine_block(bg);
    const int32_t pa = int16_t(io16(io, block + 0)), pc = int16_t(io16(io, block + 4));
    const int32_t size = 128 << ((cnt >> 14) & 3);
    const uint32_t tiles_per_row = uint32_t(size) / 8;
    const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
    const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
    const bool wrap = (cnt >> 13) & 1;
    const uint8_t bit = uint8_t(1u << bg);
    const LayerSample base = background_sample(bg, cnt & 3, t.bldcnt);
    for (uint32_t i = 0; i < t.count; ++i, x += pa, y += pc) {
        if (!(t.window[i] & bit)) continue;
        int32_t tx = x >> 8, ty = y >> 8;
        if (wrap) {
            tx &= size - 1;
            ty &= size - 1;
        } else if (tx < 0 || ty < 0 || tx >= size || ty >= size) {
            continue;
        }
        const uint32_t tile = vram[screen_base + uint32_t(ty >> 3) * tiles_per_row + uint32_t(tx >> 3)];
        const uint32_t index = vram[char_base + tile * 64 + uint32_t(ty & 7) * 8 + uint32_t(tx & 7)];
        if (index) put_pixel(t, i, base, palette[index], bg);
    }
}

void draw_bitmap_background(uint32_t mode, uint16_t dispcnt, int32_t x, int32_t y,
                            const uint8_t* io, const uint8_t* vram, const uint16_t* palette,
                            LineTargets& t) {
    const int32_t pa = int16_t(io16(io, kRegBg2Pa + 0)), pc = int16_t(io16(io, kRegBg2Pa + 4));
    const int32_t width = mode == 5 ? 160 : 240, height = mode == 5 ? 128 : 160;
    const uint32_t page = (mode != 3 && (dispcnt & kDispcntPage)) ? 0xA000 : 0;
    const LayerSample base = background_sample(2, io16(io, kRegBg0Cnt + 4) & 3, t.bldcnt);
    for (uint32_t i = 0; i < t.count; ++i, x += pa, y += pc) {
        if (!(t.window[i] & (1u << 2))) continue;
        const int32_t tx = x >> 8, ty = y >> 8;
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
        if (mode == 4) {
            const uint32_t index = vram[page + uint32_t(ty) * 240 + uint32_t(tx)];
            if (index) put_pixel(t, i, base, palette[index], 2);
            continue;
        }
        const uint32_t offset = page + (uint32_t(ty) * uint32_t(width) + uint32_t(tx)) * 2;
        if (offset + 2 > kVramBytes) continue;
        put_pixel(t, i, base, uint16_t(vram[offset] | (vram[offset + 1] << 8)), 2);
    }
}

} // namespace gba
