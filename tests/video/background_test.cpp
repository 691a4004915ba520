#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"

namespace {

using video_test::VideoScene;

constexpr uint16_t kBackdrop = 0x7C00;
constexpr uint16_t kMode0Bg0 = 0x0100;

// Background palette entry k holds colour k, so a pixel reads back as its
// palette index; the backdrop is blue.
VideoScene indexed_scene() {
    VideoScene s;
    for (uint32_t k = 1; k < 256; ++k) s.palette[k] = uint16_t(k);
    s.palette[0] = kBackdrop;
    s.hide_sprites();
    return s;
}

struct TextCase {
    const char* name;
    bool rows;          // tile texels number rows (y + 1) instead of columns (x + 1)
    uint16_t entry;     // map entry for every map position
    uint16_t hofs, vofs;
    int line, x;
    uint16_t expected;
};

TEST(TextBackground, FourBitTilesScrollFlipBankAndWrap) {
    const TextCase cases[] = {
        {"column 0", false, 0x0001, 0, 0, 0, 0, 1},
        {"column 5", false, 0x0001, 0, 0, 0, 5, 6},
        {"scrolled by 3", false, 0x0001, 3, 0, 0, 0, 4},
        {"horizontal flip, even column takes high nibble", false, 0x0401, 0, 0, 0, 0, 8},
        {"horizontal flip, column 1", false, 0x0401, 0, 0, 0, 1, 7},
        {"map wraps at 256", false, 0x0001, 250, 0, 0, 10, 5},
        {"scroll uses 9 bits", false, 0x0001, 0xFE03, 0, 0, 0, 4},
        {"row 2", true, 0x0001, 0, 0, 2, 0, 3},
        {"vertical scroll", true, 0x0001, 0, 5, 0, 0, 6},
        {"vertical flip", true, 0x0801, 0, 0, 0, 0, 8},
        {"vertical wrap", true, 0x0001, 0, 254, 3, 0, 2},
        {"palette bank 2", false, 0x2001, 0, 0, 0, 0, 2 * 16 + 1},
    };
    for (const TextCase& c : cases) {
        VideoScene s = indexed_scene();
        s.bgcnt(0, 0, 0, 8);
        const bool rows = c.rows;
        s.tile4(32, [rows](uint32_t x, uint32_t y) { return (rows ? y : x) + 1; });
        s.fill_map(8, c.entry);
        s.scroll(0, c.hofs, c.vofs);
        EXPECT_EQ(s.colours(c.line, kMode0Bg0)[c.x], c.expected) << c.name;
    }
}

TEST(TextBackground, EightBitTilesWithFlips) {
    struct Case {
        uint16_t entry;
        int line, x;
        uint16_t expected;
    } cases[] = {
        {0x0002, 0, 0, 1}, {0x0002, 3, 5, 3 * 8 + 5 + 1}, {0x0402, 3, 5, 3 * 8 + 2 + 1},
        {0x0802, 3, 5, 4 * 8 + 5 + 1}, {0x0C02, 0, 0, 7 * 8 + 7 + 1},
        // The palette bank field does not apply to 256-colour tiles.
        {0xF002, 0, 0, 1},
    };
    for (const auto& c : cases) {
        VideoScene s = indexed_scene();
        s.bgcnt(1, 0, 1, 9, true);
        s.tile8(0x4000 + 2 * 64, [](uint32_t x, uint32_t y) { return y * 8 + x + 1; });
        s.fill_map(9, c.entry);
        EXPECT_EQ(s.colours(c.line, 0x0200)[c.x], c.expected) << std::hex << c.entry << " line " << c.line;
    }
}

TEST(TextBackground, ScreenBlocksOfLargeMaps) {
    // Four screen blocks, each mapping every entry to its own solid tile.
    struct Case {
        uint32_t size;
        uint16_t hofs, vofs;
        uint16_t expected_block;
    } cases[] = {
        {0, 300, 300, 0},  // 256 x 256 wraps inside one block
        {1, 300, 0, 1},    // 512 x 256: right half is the second block
        {2, 0, 300, 1},    // 256 x 512: lower half is the second block
        {3, 300, 0, 1},
        {3, 0, 300, 2},
        {3, 300, 300, 3},  // 512 x 512 at (300, 300): fourth block (base + 0x1800)
    };
    for (const auto& c : cases) {
        VideoScene s = indexed_scene();
        s.bgcnt(0, 0, 0, 4, false, c.size);
        for (uint32_t block = 0; block < 4; ++block) {
            s.fill_tile4(32 * (block + 1), block + 1);
            s.fill_map(4 + block, uint16_t(block + 1));
        }
        s.scroll(0, c.hofs, c.vofs);
        EXPECT_EQ(s.colours(0, kMode0Bg0)[0], c.expected_block + 1) << "size " << c.size;
    }
}

TEST(TextBackground, TransparencyAndVramBound) {
    VideoScene s = indexed_scene();
    // 256-colour tile 1023 of character block 3 starts at 0x1BFC0, past VRAM.
    s.bgcnt(0, 0, 3, 8, true);
    s.fill_map(8, 1023);
    EXPECT_EQ(s.colours(0, kMode0Bg0)[0], kBackdrop);
    // Index 0 is transparent; BG1 behind shows through.
    s.bgcnt(0, 0, 0, 8);
    s.fill_map(8, 0);
    s.bgcnt(1, 1, 0, 9);
    s.fill_tile4(32, 7);
    s.fill_map(9, 1);
    EXPECT_EQ(s.colours(0, 0x0300)[0], 7);
}

TEST(TextBackground, PriorityBetweenLayers) {
    struct Case {
        uint32_t prio0, prio1;
        uint16_t expected;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 1}, {3, 3, 1}, {3, 2, 2}};
    for (const auto& c : cases) {
        VideoScene s = indexed_scene();
        s.fill_tile4(32, 1);
        s.fill_tile4(64, 2);
        s.bgcnt(0, c.prio0, 0, 8);
        s.bgcnt(1, c.prio1, 0, 9);
        s.fill_map(8, 1);
        s.fill_map(9, 2);
        EXPECT_EQ(s.colours(0, 0x0300)[100], c.expected) << c.prio0 << " vs " << c.prio1;
    }
}

// Affine map of 128 x 128: tile at (column, row) is solid with index
// row x 16 + column + 1, so a pixel tells which map tile it came from.
VideoScene affine_scene(uint32_t bg, bool wrap) {
    VideoScene s = indexed_scene();
    s.bgcnt(bg, 0, 0, 16, false, 0, wrap);
    for (uint32_t t = 1; t < 256; ++t) s.fill_tile8(t * 64, t);
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t col = 0; col < 16; ++col)
            s.vram[16 * 0x800 + row * 16 + col] = uint8_t((row * 16 + col) % 255 + 1);
    return s;
}

uint16_t tile_at(uint32_t tx, uint32_t ty) { return uint16_t(((ty >> 3) * 16 + (tx >> 3)) % 255 + 1); }

TEST(AffineBackground, TransformsAndWrap) {
    struct Case {
        const char* name;
        uint32_t bg;
        bool wrap;
        int16_t pa, pb, pc, pd;
        int32_t x0, y0;
        int line, x;
        uint16_t expected;
    } cases[] = {
        {"identity", 2, false, 256, 0, 0, 256, 0, 0, 20, 17, tile_at(17, 20)},
        {"reference point", 2, false, 256, 0, 0, 256, 40 << 8, 8 << 8, 0, 0, tile_at(40, 8)},
        {"zoom 2x", 2, false, 128, 0, 0, 128, 0, 0, 33, 33, tile_at(16, 16)},
        {"shrink 2x", 3, false, 512, 0, 0, 512, 0, 0, 4, 9, tile_at(18, 8)},
        // 90 degrees: screen right walks down the map, screen down walks left.
        {"rotate 90", 2, false, 0, -256, 256, 0, 127 << 8, 0, 0, 8, tile_at(127, 8)},
        {"rotate 90 line 16", 2, false, 0, -256, 256, 0, 127 << 8, 0, 16, 8, tile_at(111, 8)},
        {"negative start, no wrap", 2, false, 256, 0, 0, 256, -10 << 8, 0, 0, 9, 0x7C00},
        {"negative start reaches map", 2, false, 256, 0, 0, 256, -10 << 8, 0, 0, 10, tile_at(0, 0)},
        {"beyond map, no wrap", 2, false, 256, 0, 0, 256, 0, 0, 0, 128, 0x7C00},
        {"negative start wraps", 3, true, 256, 0, 0, 256, -10 << 8, 0, 0, 0, tile_at(118, 0)},
        {"beyond map wraps", 2, true, 256, 0, 0, 256, 0, 0, 130, 200, tile_at(72, 2)},
    };
    for (const auto& c : cases) {
        VideoScene s = affine_scene(c.bg, c.wrap);
        s.affine(c.bg, c.pa, c.pb, c.pc, c.pd, c.x0, c.y0);
        const uint16_t dispcnt = uint16_t(2 | (0x100 << c.bg));
        EXPECT_EQ(s.colours(c.line, dispcnt)[c.x], c.expected) << c.name;
    }
}

// The affine filter mixes the four texels around each sample point where
// all four are opaque: each channel (c00 (256-fx)(256-fy) + c10 fx (256-fy)
// + c01 (256-fx) fy + c11 fx fy + 32768) >> 16.
uint16_t bilinear(uint16_t c00, uint16_t c10, uint16_t c01, uint16_t c11, uint32_t fx, uint32_t fy) {
    uint32_t out = 0;
    for (uint32_t shift : {0u, 5u, 10u}) {
        auto ch = [&](uint16_t c) { return (c >> shift) & 31u; };
        out |= ((ch(c00) * (256 - fx) * (256 - fy) + ch(c10) * fx * (256 - fy) + ch(c01) * (256 - fx) * fy +
                 ch(c11) * fx * fy + 32768) >> 16) << shift;
    }
    return uint16_t(out);
}

TEST(AffineBackground, FilterMixesTheFourTexelsAround) {
    using video_test::bgr;
    const uint16_t red = bgr(31, 0, 0), green = bgr(0, 31, 0), blue = bgr(0, 0, 31), white = bgr(31, 31, 31);
    auto scene = [&](bool wrap) {
        VideoScene s = indexed_scene();
        s.palette[1] = red;
        s.palette[2] = green;
        s.palette[3] = blue;
        s.palette[4] = white;
        s.bgcnt(2, 0, 0, 16, false, 0, wrap); // 128 x 128
        // Tile 1: red, green on even rows, blue, white on odd ones; map
        // tile (4, 0) is tile 0, transparent.
        s.tile8(64, [](uint32_t x, uint32_t y) { return 1 + (x & 1) + 2 * (y & 1); });
        for (uint32_t i = 0; i < 16 * 16; ++i) s.vram[16 * 0x800 + i] = 1;
        s.vram[16 * 0x800 + 4] = 0;
        return s;
    };
    struct Case {
        const char* name;
        bool filter, wrap;
        int32_t x0;
        int line, x;
        uint16_t expected;
    } cases[] = {
        {"on a texel: its colour", true, false, 0, 0, 0, red},
        {"half way along a row", true, false, 0, 0, 1, bilinear(red, green, blue, white, 128, 0)},
        {"half way both ways", true, false, 0, 1, 1, bilinear(red, green, blue, white, 128, 128)},
        {"a quarter down", true, false, 64 << 8, 1, 0, bilinear(red, green, blue, white, 0, 128)},
        {"filter off: the nearest texel", false, false, 0, 1, 1, red},
        {"next to a transparent texel: the nearest", true, false, 0, 0, 63, green},
        {"last column of a map that does not wrap: the nearest", true, false, 100 << 8, 0, 55, green},
        {"last column of a wrapping map mixes column 0", true, true, 100 << 8, 0, 55,
         bilinear(green, red, white, blue, 128, 0)},
    };
    for (const auto& c : cases) {
        VideoScene s = scene(c.wrap);
        s.affine(2, 128, 0, 0, 128, c.x0, 0); // two pixels a texel
        gba::g_ppu_affine_filter = c.filter;
        const uint16_t words = s.colours(c.line, 0x0402)[c.x];
        // The same through every stage of the compositor.
        std::vector<uint8_t> frame(240 * 160 * 3);
        gba::ppu_compose_line_generic(frame.data(), c.line, 0x0402, s.io.data(), s.vram.data(), s.oam.data(),
                                      s.palette.data());
        const uint8_t* p = frame.data() + c.line * 720 + c.x * 3;
        const uint16_t generic = uint16_t((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10));
        gba::g_ppu_affine_filter = false;
        EXPECT_EQ(words, c.expected) << c.name;
        EXPECT_EQ(generic, c.expected) << c.name;
    }
}

TEST(AffineBackground, RowsFollowEveryMatrixAndMapSize) {
    // Every pixel against the transform worked out here: column i samples map
    // texel ((X + i PA) >> 8, (Y + i PC) >> 8), X and Y the reference point
    // moved by PB and PD per line; off a map that does not wrap, the backdrop.
    std::mt19937 rng(52);
    for (int trial = 0; trial < 48; ++trial) {
        const uint32_t bg = 2 + trial % 2, size_field = uint32_t(trial / 2) % 4;
        const bool wrap = trial % 5 == 0;
        const int32_t size = 128 << size_field;
        VideoScene s = indexed_scene();
        s.bgcnt(bg, 0, 1, 0, false, size_field, wrap);
        for (uint32_t b = 0x4000; b < 0x8000; ++b) s.vram[b] = uint8_t(rng() % 4 == 0 ? 0 : rng());
        for (int32_t b = 0; b < (size / 8) * (size / 8); ++b) s.vram[b] = uint8_t(rng());
        const int16_t pa = int16_t(int(rng() % 1025) - 512), pb = int16_t(int(rng() % 1025) - 512);
        const int16_t pc = int16_t(trial % 3 ? int(rng() % 1025) - 512 : 0), pd = int16_t(int(rng() % 1025) - 512);
        const int32_t x = int32_t(rng() % (4u * size * 256)) - 2 * size * 256;
        const int32_t y = int32_t(rng() % (4u * size * 256)) - 2 * size * 256;
        s.affine(bg, pa, pb, pc, pd, x, y);
        const uint16_t dispcnt = uint16_t(2 | (0x100 << bg));
        for (int line : {0, 1, 50, 159}) {
            const auto row = s.colours(line, dispcnt);
            for (int32_t i = 0; i < 240; ++i) {
                int32_t tx = (x + line * pb + i * pa) >> 8, ty = (y + line * pd + i * pc) >> 8;
                uint16_t expected = kBackdrop;
                if (wrap) {
                    tx &= size - 1;
                    ty &= size - 1;
                }
                if (tx >= 0 && ty >= 0 && tx < size && ty < size) {
                    const uint32_t tile = s.vram[(ty / 8) * (size / 8) + tx / 8];
                    const uint32_t texel = s.vram[0x4000 + tile * 64 + (ty % 8) * 8 + tx % 8];
                    if (texel) expected = s.palette[texel];
                }
                ASSERT_EQ(row[i], expected) << "trial " << trial << " line " << line << " column " << i;
            }
        }
    }
}

TEST(AffineBackground, MapSizes) {
    for (uint32_t size = 0; size < 4; ++size) {
        VideoScene s = indexed_scene();
        const uint32_t pixels = 128u << size;
        s.bgcnt(2, 0, 0, 16, false, size, true);
        s.fill_tile8(64, 5);
        s.fill_tile8(128, 6);
        // Last map entry of the first row; wrapping lands on it from -8.
        s.vram[16 * 0x800 + pixels / 8 - 1] = 1;
        s.vram[16 * 0x800 + 0] = 2;
        s.affine(2, 256, 0, 0, 256, -8 << 8, 0);
        const auto line = s.colours(0, 0x0402);
        EXPECT_EQ(line[0], 5) << pixels;
        EXPECT_EQ(line[8], 6) << pixels;
    }
}

TEST(BitmapBackground, ModesThreeFourFive) {
    VideoScene s = indexed_scene();
    s.affine(2, 256, 0, 0, 256, 0, 0);
    // Mode 3: direct colours; colour 0 is black, not transparent.
    s.vram16((10 * 240 + 20) * 2, 0x1234);
    auto m3 = s.colours(10, 0x0403);
    EXPECT_EQ(m3[20], 0x1234);
    EXPECT_EQ(m3[21], 0x0000);
    // Mode 4: palette indices, 0 transparent, page 1 at 0xA000.
    s.vram.assign(s.vram.size(), 0);
    s.vram[5 * 240 + 7] = 9;
    s.vram[0xA000 + 5 * 240 + 7] = 11;
    EXPECT_EQ(s.colours(5, 0x0404)[7], 9);
    EXPECT_EQ(s.colours(5, 0x0404)[8], kBackdrop);
    EXPECT_EQ(s.colours(5, 0x0414)[7], 11);
    // Mode 5: 160 x 128, the rest shows the backdrop.
    s.vram.assign(s.vram.size(), 0);
    s.vram16((3 * 160 + 159) * 2, 0x0421);
    s.vram16(0xA000 + (3 * 160 + 2) * 2, 0x0842);
    auto m5 = s.colours(3, 0x0405);
    EXPECT_EQ(m5[159], 0x0421);
    EXPECT_EQ(m5[160], kBackdrop);
    EXPECT_EQ(s.colours(128, 0x0405)[0], kBackdrop);
    EXPECT_EQ(s.colours(127, 0x0405)[0], 0x0000);
    EXPECT_EQ(s.colours(3, 0x0415)[2], 0x0842);
    // Bitmaps follow the BG2 transform: at half size column 79 reads bitmap
    // column 158 and column 80 falls off the 160-pixel bitmap.
    s.affine(2, 512, 0, 0, 512, 0, 0);
    EXPECT_EQ(s.colours(1, 0x0405)[79], 0x0000);
    EXPECT_EQ(s.colours(1, 0x0405)[80], kBackdrop);
    EXPECT_EQ(s.colours(64, 0x0405)[0], kBackdrop);
}

TEST(BitmapBackground, RowsFollowEveryMatrixModeAndPage) {
    // Every pixel against the transform worked out here: column i samples
    // bitmap texel ((X + i PA) >> 8, (Y + i PC) >> 8), X and Y the reference
    // point moved by PB and PD per line. The identity rows (PA 256, PC 0)
    // take a shorter path, so the table holds matrices just off it too.
    VideoScene s = indexed_scene();
    std::mt19937 rng(7);
    for (uint8_t& b : s.vram) b = uint8_t(rng() % 3 == 0 ? 0 : rng());
    struct Matrix {
        int16_t pa, pb, pc, pd;
        int32_t x, y; // reference point, 1/256 pixel
    } matrices[] = {
        {256, 0, 0, 256, 0, 0},
        {256, 0, 0, 256, -37 * 256 - 128, 3 * 256},  // starts left of the bitmap
        {256, 0, 0, 256, 100 * 256, -2 * 256},      // first lines above it
        {256, 64, 0, 256, 5 * 256, 0},              // identity rows, sheared start points
        {256, 0, 64, 256, 0, 0},                    // PA 256 but PC moves down the row
        {256, 0, -3, 256, 0, 90 * 256},
        {300, 0, 0, 256, 0, 0},                     // PC 0 but scaled
        {255, 0, 0, 256, 256, 0},
        {-256, 0, 0, 256, 239 * 256, 0},            // mirrored
        {181, -181, 181, 181, 60 * 256, -20 * 256}, // rotated
    };
    for (uint16_t dispcnt : {0x0403, 0x0404, 0x0414, 0x0405, 0x0415}) {
        const uint32_t mode = dispcnt & 7;
        const int32_t width = mode == 5 ? 160 : 240, height = mode == 5 ? 128 : 160;
        const uint32_t page = (mode != 3 && (dispcnt & 0x10)) ? 0xA000 : 0;
        for (const Matrix& m : matrices) {
            s.affine(2, m.pa, m.pb, m.pc, m.pd, m.x, m.y);
            for (int line : {0, 1, 77, 127, 128, 159}) {
                const auto row = s.colours(line, dispcnt);
                for (int32_t i = 0; i < 240; ++i) {
                    const int32_t tx = (m.x + line * m.pb + i * m.pa) >> 8;
                    const int32_t ty = (m.y + line * m.pd + i * m.pc) >> 8;
                    uint16_t expected = kBackdrop;
                    if (tx >= 0 && ty >= 0 && tx < width && ty < height) {
                        const uint32_t texel = uint32_t(ty * width + tx);
                        if (mode == 4)
                            expected = s.vram[page + texel] ? s.palette[s.vram[page + texel]] : kBackdrop;
                        else
                            expected = uint16_t((s.vram[page + 2 * texel] | (s.vram[page + 2 * texel + 1] << 8)) & 0x7FFF);
                    }
                    ASSERT_EQ(row[i], expected) << "dispcnt " << std::hex << dispcnt << std::dec << " pa " << m.pa
                                                << " pc " << m.pc << " x " << m.x << " line " << line << " column " << i;
                }
            }
        }
    }
}

TEST(BackgroundModes, LayersOfEachMode) {
    // Background n is solid colour n + 1 at priority 3 - n (BG3 in front).
    // Text layers use 4-bit tiles of character block 0; as affine layers
    // BG2 and BG3 read character block 1, where tile t is solid 10 + t.
    auto scene = [](bool affine_char_block) {
        VideoScene s = indexed_scene();
        for (uint32_t n = 0; n < 4; ++n) {
            s.bgcnt(n, 3 - n, (n >= 2 && affine_char_block) ? 1 : 0, 20 + n);
            s.fill_tile4(32 * (n + 1), n + 1);
            s.fill_map(20 + n, uint16_t(n + 1));
        }
        for (uint32_t t = 1; t < 5; ++t) s.fill_tile8(0x4000 + t * 64, 10 + t);
        s.affine(2, 256, 0, 0, 256, 0, 0);
        s.affine(3, 256, 0, 0, 256, 0, 0);
        return s;
    };
    struct Case {
        uint16_t dispcnt;
        uint16_t expected;
    } cases[] = {
        {0x0F00, 4},          // mode 0: four text layers, BG3 in front
        {0x0300, 2},
        {0x0F00 | 1, 10 + 3}, // mode 1: BG3 never drawn, BG2 affine (map byte 3)
        {0x0300 | 1, 2},      // mode 1: text BG1 over BG0
        {0x0F00 | 2, 10 + 4}, // mode 2: BG3 affine in front
        {0x0300 | 2, kBackdrop}, // mode 2: text layers never drawn
        {0x0F00 | 6, kBackdrop},
        {0x0F00 | 7, kBackdrop},
    };
    for (const auto& c : cases) {
        const VideoScene s = scene((c.dispcnt & 7) != 0);
        EXPECT_EQ(s.colours(0, c.dispcnt)[0], c.expected) << std::hex << c.dispcnt;
    }
}

} // namespace
