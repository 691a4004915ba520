#pragma once
// A synthetic picture-unit scene for video tests: an I/O register image,
// VRAM, OAM and palette RAM with helpers to place tiles, maps and sprites,
// and a way to compose one native line and read its pixels back as BGR555.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "video/line_compositor.hpp"

namespace video_test {

struct VideoScene {
    std::array<uint8_t, 1024> io{};
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000, 0);
    std::array<uint8_t, 1024> oam{};
    std::array<uint16_t, 512> palette{};

    void reg16(uint32_t offset, uint16_t value) {
        io[offset] = uint8_t(value);
        io[offset + 1] = uint8_t(value >> 8);
    }
    void reg32(uint32_t offset, uint32_t value) {
        reg16(offset, uint16_t(value));
        reg16(offset + 2, uint16_t(value >> 16));
    }
    void vram16(uint32_t offset, uint16_t value) {
        vram[offset] = uint8_t(value);
        vram[offset + 1] = uint8_t(value >> 8);
    }
    // BGnCNT: priority, character block, 256 colours, screen block, wrap, size.
    void bgcnt(uint32_t bg, uint32_t priority, uint32_t char_block, uint32_t screen_block,
               bool colour256 = false, uint32_t size = 0, bool wrap = false) {
        reg16(0x08 + 2 * bg, uint16_t(priority | (char_block << 2) | (colour256 ? 0x80 : 0) |
                                      (screen_block << 8) | (wrap ? 0x2000 : 0) | (size << 14)));
    }
    void scroll(uint32_t bg, uint16_t x, uint16_t y) {
        reg16(0x10 + 4 * bg, x);
        reg16(0x12 + 4 * bg, y);
    }
    // Affine parameters and reference point of BG2 or BG3.
    void affine(uint32_t bg, int16_t pa, int16_t pb, int16_t pc, int16_t pd, int32_t x, int32_t y) {
        const uint32_t block = 0x20 + (bg - 2) * 0x10;
        reg16(block + 0, uint16_t(pa));
        reg16(block + 2, uint16_t(pb));
        reg16(block + 4, uint16_t(pc));
        reg16(block + 6, uint16_t(pd));
        reg32(block + 8, uint32_t(x) & 0x0FFFFFFF);
        reg32(block + 12, uint32_t(y) & 0x0FFFFFFF);
    }
    // A 4-bit tile: texel (x, y) gets colour(x, y) (0..15).
    template <typename F> void tile4(uint32_t address, F colour) {
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; x += 2)
                vram[address + y * 4 + x / 2] = uint8_t((colour(x, y) & 15) | ((colour(x + 1, y) & 15) << 4));
    }
    template <typename F> void tile8(uint32_t address, F colour) {
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) vram[address + y * 8 + x] = uint8_t(colour(x, y));
    }
    void fill_tile4(uint32_t address, uint32_t index) { tile4(address, [=](uint32_t, uint32_t) { return index; }); }
    void fill_tile8(uint32_t address, uint32_t index) { tile8(address, [=](uint32_t, uint32_t) { return index; }); }
    // Text map entry of tile (column, row) of a 32 x 32 screen block.
    void map(uint32_t screen_block, uint32_t column, uint32_t row, uint16_t entry) {
        vram16(screen_block * 0x800 + (row * 32 + column) * 2, entry);
    }
    void fill_map(uint32_t screen_block, uint16_t entry) {
        for (uint32_t i = 0; i < 32 * 32; ++i) vram16(screen_block * 0x800 + i * 2, entry);
    }
    void sprite(uint32_t n, uint16_t attr0, uint16_t attr1, uint16_t attr2) {
        std::memcpy(&oam[n * 8], &attr0, 2);
        std::memcpy(&oam[n * 8 + 2], &attr1, 2);
        std::memcpy(&oam[n * 8 + 4], &attr2, 2);
    }
    void sprite_affine(uint32_t group, int16_t pa, int16_t pb, int16_t pc, int16_t pd) {
        const int16_t v[4] = {pa, pb, pc, pd};
        for (int i = 0; i < 4; ++i) std::memcpy(&oam[group * 32 + 6 + 8 * i], &v[i], 2);
    }
    // Hides every sprite (OAM zero would show 128 8x8 sprites at 0, 0).
    void hide_sprites() {
        for (uint32_t n = 0; n < 128; ++n) sprite(n, 0x0200, 0, 0);
    }

    std::array<uint8_t, 720> compose(int line, uint16_t dispcnt) const {
        std::vector<uint8_t> frame(240 * 160 * 3, 0);
        gba::ppu_compose_line(frame.data(), line, dispcnt, io.data(), vram.data(), oam.data(), palette.data());
        std::array<uint8_t, 720> row{};
        if (line >= 0 && line < 160) std::memcpy(row.data(), frame.data() + line * 720, 720);
        return row;
    }
    // The line as BGR555 colours (each byte's top five bits).
    std::array<uint16_t, 240> colours(int line, uint16_t dispcnt) const {
        const auto row = compose(line, dispcnt);
        std::array<uint16_t, 240> out{};
        for (int x = 0; x < 240; ++x)
            out[x] = uint16_t((row[x * 3] >> 3) | ((row[x * 3 + 1] >> 3) << 5) | ((row[x * 3 + 2] >> 3) << 10));
        return out;
    }
};

inline uint16_t bgr(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r | (g << 5) | (b << 10)); }

} // namespace video_test

namespace video_test {

// A busy mode-0 picture: four scrolled text layers of patterned 4-bit tiles,
// 128 sprites of mixed sizes (some affine, some semi-transparent), WIN0,
// WIN1 and alpha blending. DISPCNT to compose it with: kBusyMode0Dispcnt.
constexpr uint16_t kBusyMode0Dispcnt = 0x7F40;

inline VideoScene busy_mode0_scene() {
    VideoScene s;
    // Sixteen colour ramps, one per palette bank, for backgrounds and sprites.
    for (uint32_t k = 0; k < 512; ++k) {
        const uint32_t bank = (k >> 4) & 15, level = k & 15;
        s.palette[k] = uint16_t(((bank * 2) & 31) | ((level * 2) << 5) | (((31 - level * 2) & 31) << 10));
    }
    // Framed tiles with a transparent diagonal, so lower layers show through.
    for (uint32_t t = 1; t < 64; ++t)
        s.tile4(t * 32, [t](uint32_t x, uint32_t y) {
            if (x == y) return 0u;
            return (x == 0 || y == 0 || x == 7 || y == 7) ? 15u : t % 13 + 2;
        });
    for (uint32_t bg = 0; bg < 4; ++bg) {
        s.bgcnt(bg, bg, 0, 24 + bg);
        for (uint32_t row = 0; row < 32; ++row)
            for (uint32_t col = 0; col < 32; ++col)
                s.map(24 + bg, col, row,
                      uint16_t(((col * 3 + row * 5 + bg) % 63 + 1) | (((col + row) & 3) << 10) | ((bg * 4 + (col & 3)) << 12)));
        s.scroll(bg, uint16_t(bg * 37 + 5), uint16_t(bg * 11 + 3));
    }
    // Sprite tiles: rings around the tile centre.
    for (uint32_t t = 0; t < 512; ++t)
        s.tile4(0x10000 + t * 32, [t](uint32_t x, uint32_t y) {
            const uint32_t d = (x > 3 ? x - 4 : 3 - x) + (y > 3 ? y - 4 : 3 - y);
            return d > 5 ? 0u : (d + t) % 15 + 1;
        });
    for (uint32_t n = 0; n < 128; ++n) {
        const uint16_t y = uint16_t((n * 29) % 176);
        const uint16_t affine = (n % 9 == 0) ? 0x0300 : 0;
        const uint16_t semi = (n % 4 == 0) ? 0x0400 : 0;
        const uint16_t shape = uint16_t((n % 3) << 14);
        const uint16_t x = uint16_t((n * 53) % 512);
        const uint16_t size = uint16_t((n % 4) << 14);
        const uint16_t group = affine ? uint16_t((n % 32) << 9) : uint16_t((n & 3) << 12);
        s.sprite(n, uint16_t(y | affine | semi | shape), uint16_t(x | group | size),
                 uint16_t((n * 8) % 512 | ((n % 4) << 10) | ((n % 16) << 12)));
    }
    for (uint32_t g = 0; g < 32; ++g) {
        const int16_t c = int16_t(256 - g * 6), d = int16_t(g * 9);
        s.sprite_affine(g, c, int16_t(-d), d, c);
    }
    s.reg16(0x40, 0x2080);  // WIN0 x 32..127
    s.reg16(0x44, 0x1070);  // lines 16..111
    s.reg16(0x42, 0x60E0);  // WIN1 x 96..223
    s.reg16(0x46, 0x4098);
    s.reg16(0x48, 0x2F3B);
    s.reg16(0x4A, 0x3D37);
    s.reg16(0x50, 0x3E51);  // alpha: BG0, OBJ over BG1-BG3 and the backdrop
    s.reg16(0x52, 0x0A06);
    return s;
}

// Mode 2: two rotated and scaled affine layers, BG3 wrapping, with sprites.
constexpr uint16_t kAffineMode2Dispcnt = 0x1C42;

inline VideoScene affine_mode2_scene() {
    VideoScene s;
    for (uint32_t k = 0; k < 512; ++k)
        s.palette[k] = uint16_t(((k * 5) & 31) | (((k * 11) & 31) << 5) | (((31 - k) & 31) << 10));
    for (uint32_t t = 1; t < 256; ++t)
        s.tile8(t * 64, [t](uint32_t x, uint32_t y) { return (x == 0 || y == 0) ? 0 : (t * 3 + x + y) % 255 + 1; });
    s.bgcnt(2, 1, 0, 28, false, 2, false);  // 512 x 512
    s.bgcnt(3, 2, 0, 30, false, 1, true);   // 256 x 256, wrapping
    for (uint32_t i = 0; i < 64 * 64; ++i) s.vram[28 * 0x800 + i] = uint8_t((i * 7 + i / 64) % 255 + 1);
    for (uint32_t i = 0; i < 32 * 32; ++i) s.vram[30 * 0x800 + i] = uint8_t((i * 3) % 255 + 1);
    // 30 degrees, zoom 1.25 on BG2; -20 degrees, zoom 0.8 on BG3.
    s.affine(2, 177, -102, 102, 177, 40 << 8, -30 << 8);
    s.affine(3, 301, 110, -110, 301, -60 << 8, 20 << 8);
    s.hide_sprites();
    for (uint32_t t = 0; t < 512; ++t)
        s.tile4(0x10000 + t * 32, [t](uint32_t x, uint32_t y) { return (x * y + t) % 16; });
    for (uint32_t n = 0; n < 32; ++n)
        s.sprite(n, uint16_t((n * 37) % 160), uint16_t(((n * 71) % 240) | ((n % 4) << 14)), uint16_t(n * 16));
    return s;
}

} // namespace video_test

namespace video_test {

// A plain line: BG0 alone, 4-bit patterned tiles, scrolled, no windows, no
// colour effects and the OBJ layer off. DISPCNT: kPlainMode0Dispcnt.
constexpr uint16_t kPlainMode0Dispcnt = 0x0100;

inline VideoScene plain_mode0_scene() {
    VideoScene s = busy_mode0_scene();
    s.reg16(0x50, 0);
    s.reg16(0x52, 0);
    return s;
}

// Bitmap BG2 in mode 3, 4 or 5 with the identity matrix: a colour gradient
// (mode 3, 5) or an index pattern (mode 4, both pages). DISPCNT: 0x0400 | mode.
inline VideoScene bitmap_scene(uint32_t mode) {
    VideoScene s;
    for (uint32_t k = 0; k < 512; ++k) s.palette[k] = uint16_t((k * 37) & 0x7FFF);
    const uint32_t width = mode == 5 ? 160 : 240, height = mode == 5 ? 128 : 160;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (mode == 4) {
                s.vram[y * 240 + x] = uint8_t((x * 3 + y) % 251);
                s.vram[0xA000 + y * 240 + x] = uint8_t((x + y * 5) % 253);
            } else {
                const uint16_t colour = uint16_t(((x / 8) & 31) | (((y / 5) & 31) << 5) | (((x + y) & 31) << 10));
                s.vram16((y * width + x) * 2, colour);
                if (mode == 5) s.vram16(0xA000 + (y * width + x) * 2, uint16_t(~colour));
            }
        }
    s.affine(2, 256, 0, 0, 256, 0, 0);
    s.hide_sprites();
    return s;
}

} // namespace video_test
