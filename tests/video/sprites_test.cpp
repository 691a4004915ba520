#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "support/video_scene.hpp"
#include "video/affine_sampling.hpp"
#include "video/line_reuse.hpp"
#include "video/sprite_line_index.hpp"
#include "video/sprites.hpp"

namespace {

using video_test::VideoScene;

constexpr uint16_t kBackdrop = 0x7C00;
constexpr uint16_t kObj1D = 0x1040;  // OBJ on, one-dimensional mapping, mode 0
constexpr uint32_t kObjTiles = 0x10000;

uint16_t obj_colour(uint32_t k) { return uint16_t(0x4000 | k); }

VideoScene sprite_scene() {
    VideoScene s;
    s.palette[0] = kBackdrop;
    for (uint32_t k = 1; k < 256; ++k) {
        s.palette[k] = uint16_t(k);
        s.palette[256 + k] = obj_colour(k);
    }
    s.hide_sprites();
    return s;
}

// Columns and lines covered by sprite pixels (colour != backdrop) in a window.
struct Extent {
    int first_x = -1, last_x = -1, first_y = -1, last_y = -1;
};
Extent extent(const VideoScene& s, uint16_t dispcnt) {
    Extent e;
    for (int y = 0; y < 160; ++y) {
        const auto row = s.colours(y, dispcnt);
        for (int x = 0; x < 240; ++x) {
            if (row[x] == kBackdrop) continue;
            if (e.first_x < 0 || x < e.first_x) e.first_x = x;
            if (x > e.last_x) e.last_x = x;
            if (e.first_y < 0) e.first_y = y;
            e.last_y = y;
        }
    }
    return e;
}

TEST(Sprites, EverySizeAndShape) {
    const int widths[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
    const int heights[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};
    for (uint32_t shape = 0; shape < 3; ++shape) {
        for (uint32_t size = 0; size < 4; ++size) {
            VideoScene s = sprite_scene();
            for (uint32_t t = 0; t < 64; ++t) s.fill_tile4(kObjTiles + t * 32, 3);
            s.sprite(0, uint16_t(10 | (shape << 14)), uint16_t(16 | (size << 14)), 0);
            const Extent e = extent(s, kObj1D);
            EXPECT_EQ(e.first_x, 16);
            EXPECT_EQ(e.last_x - e.first_x + 1, widths[shape][size]) << shape << "/" << size;
            EXPECT_EQ(e.first_y, 10);
            EXPECT_EQ(e.last_y - e.first_y + 1, heights[shape][size]) << shape << "/" << size;
        }
    }
    // Shape 3 is never shown.
    VideoScene s = sprite_scene();
    s.fill_tile4(kObjTiles, 3);
    s.sprite(0, 0xC000 | 10, 16, 0);
    EXPECT_EQ(extent(s, kObj1D).first_x, -1);
}

TEST(Sprites, SelectionAndPlacement) {
    struct Case {
        const char* name;
        uint16_t attr0, attr1, attr2, dispcnt;
        int line, x;
        bool shown;
    } cases[] = {
        {"regular", 20, 30, 0, kObj1D, 20, 30, true},
        {"disabled (bit 9 without bit 8)", 0x0200 | 20, 30, 0, kObj1D, 20, 30, false},
        {"OBJ mode 3", 0x0C00 | 20, 30, 0, kObj1D, 20, 30, false},
        {"OBJ window mode not drawn", 0x0800 | 20, 30, 0, kObj1D, 20, 30, false},
        {"OBJ disabled in DISPCNT", 20, 30, 0, 0x0040, 20, 30, false},
        // y 200 with height 64 counts as -56: lines 0-7.
        {"wraps from the bottom, line 7", 200, 0xC000 | 30, 0, kObj1D, 7, 30, true},
        {"wraps from the bottom, line 8", 200, 0xC000 | 30, 0, kObj1D, 8, 30, false},
        // x 500 is -12: a 16-wide sprite shows columns 0-3.
        {"x 500 column 3", 0x0000 | 20, 0x4000 | 500, 0, kObj1D, 20, 3, true},
        {"x 500 column 4", 0x0000 | 20, 0x4000 | 500, 0, kObj1D, 20, 4, false},
        // Bitmap modes keep tiles 0-511 for the frame.
        {"mode 3, tile 0", 20, 30, 0, kObj1D | 3, 20, 30, false},
        {"mode 3, tile 512", 20, 30, 512, kObj1D | 3, 20, 30, true},
        {"mode 4, tile 511", 20, 30, 511, kObj1D | 4, 20, 30, false},
        {"mode 5, tile 600", 20, 30, 600, kObj1D | 5, 20, 30, true},
    };
    for (const auto& c : cases) {
        VideoScene s = sprite_scene();
        for (uint32_t t = 0; t < 1024; ++t) s.fill_tile4(kObjTiles + t * 32, 3);
        s.sprite(0, c.attr0, c.attr1, c.attr2);
        const uint16_t pixel = s.colours(c.line, c.dispcnt)[c.x];
        // Mode 3 with an empty bitmap shows black, not the backdrop.
        const bool sprite_pixel = pixel == obj_colour(3);
        EXPECT_EQ(sprite_pixel, c.shown) << c.name;
    }
}

TEST(Sprites, TexelMappingDepthAndFlips) {
    // 16 x 16 sprite of tile base 4. Each 8x8 tile is solid with its own index,
    // 2D mapping strides 32 tiles a row, 1D mapping w / 8 (x2 for 8 bits).
    struct Case {
        const char* name;
        bool one_dimensional, colour256;
        uint16_t flips;  // attribute 1 bits 12-13
        int dx, dy;      // offset inside the sprite
        uint32_t tile;   // expected source tile (palette index = tile)
    } cases[] = {
        {"1D 4bpp top right", true, false, 0, 8, 0, 5},
        {"1D 4bpp bottom left", true, false, 0, 0, 8, 6},
        {"2D 4bpp bottom left", false, false, 0, 0, 8, 36},
        {"1D 8bpp top right", true, true, 0, 8, 0, 6},
        {"1D 8bpp bottom left", true, true, 0, 0, 8, 8},
        {"2D 8bpp bottom right", false, true, 0, 8, 8, 38},
        {"h flip", true, false, 0x1000, 0, 0, 5},
        {"v flip", true, false, 0x2000, 0, 0, 6},
        {"both flips", true, false, 0x3000, 0, 0, 7},
    };
    for (const auto& c : cases) {
        VideoScene s = sprite_scene();
        for (uint32_t t = 0; t < 64; ++t) {
            // 8-bit tiles take two tile slots; write both depths consistently.
            for (uint32_t b = 0; b < 32; ++b) s.vram[kObjTiles + t * 32 + b] = uint8_t(c.colour256 ? t : (t & 15) * 0x11);
        }
        const uint16_t attr0 = uint16_t(40 | (c.colour256 ? 0x2000 : 0));
        s.sprite(0, attr0, uint16_t(0x4000 | 50 | c.flips), 4);
        const uint16_t dispcnt = uint16_t(0x1000 | (c.one_dimensional ? 0x40 : 0));
        uint32_t expected = c.colour256 ? c.tile : (c.tile & 15);
        EXPECT_EQ(s.colours(40 + c.dy, dispcnt)[50 + c.dx], obj_colour(expected)) << c.name;
    }
}

TEST(Sprites, FlipReversesTexelOrder) {
    VideoScene s = sprite_scene();
    s.tile4(kObjTiles, [](uint32_t x, uint32_t y) { return x + y + 1; });
    s.sprite(0, 0, 0x1000 | 0, 0);  // h flip
    const auto row = s.colours(2, kObj1D);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row[x], obj_colour(uint32_t(7 - x) + 2 + 1));
}

TEST(Sprites, AffineAndDoubleSize) {
    // 64 x 64 8-bit sprite (1D), solid index 9 inside, identity parameters.
    auto scene = [](uint16_t attr0_flags, int16_t pa, int16_t pd) {
        VideoScene s = sprite_scene();
        for (uint32_t b = 0; b < 64 * 64; ++b) s.vram[kObjTiles + b] = 9;
        s.sprite(0, uint16_t(0x2000 | attr0_flags | 0), uint16_t(0xC000 | (3 << 9) | 0), 0);
        s.sprite_affine(3, pa, 0, 0, pd);
        return s;
    };
    struct Case {
        const char* name;
        uint16_t flags;
        int16_t pa, pd;
        Extent expected;
    } cases[] = {
        {"affine identity", 0x0100, 256, 256, {0, 63, 0, 63}},
        // Double size: the 64 x 64 image in the middle of a 128 x 128 box.
        {"double size identity", 0x0300, 256, 256, {32, 95, 32, 95}},
        {"double size, zoom 2x fills the box", 0x0300, 128, 128, {0, 127, 0, 127}},
        {"affine, shrink 2x", 0x0100, 512, 512, {16, 47, 16, 47}},
    };
    for (const auto& c : cases) {
        const Extent e = extent(scene(c.flags, c.pa, c.pd), kObj1D);
        EXPECT_EQ(e.first_x, c.expected.first_x) << c.name;
        EXPECT_EQ(e.last_x, c.expected.last_x) << c.name;
        EXPECT_EQ(e.first_y, c.expected.first_y) << c.name;
        EXPECT_EQ(e.last_y, c.expected.last_y) << c.name;
    }
    // Horizontal mirror through PA = -256. Bit 12 is part of the affine group
    // number here, not a flip.
    VideoScene s = sprite_scene();
    s.tile8(kObjTiles, [](uint32_t x, uint32_t) { return x + 1; });
    s.sprite(0, 0x2100, uint16_t((1 << 9) | 0x1000), 0);
    s.sprite_affine(9, -256, 0, 0, 256);  // bits 9-13 with bit 12 set: group 9
    // The texture centre is at w / 2, so the mirror image moves one column
    // right: column 0 samples texel 8 (outside) and column 1 texel 7.
    const auto row = s.colours(0, kObj1D);
    EXPECT_EQ(row[0], kBackdrop);
    EXPECT_EQ(row[1], obj_colour(8));
    EXPECT_EQ(row[7], obj_colour(2));
}

TEST(AffineSpans, NarrowToExactlyTheStepsInside) {
    // Every step k of [k0, k1) whose position a + k p lies in texels [lo, hi)
    // and no other, against a scan of every step.
    std::mt19937 random(52);
    auto check = [](int64_t a, int64_t p, int64_t lo, int64_t hi, int k0, int k1) {
        int from = k0, to = k1;
        gba::narrow_to_texels(a, p, lo, hi, from, to);
        int first = k1, end = k0;
        for (int k = k0; k < k1; ++k) {
            const int64_t texel = (a + k * p) >> 8;
            if (texel < lo || texel >= hi) continue;
            first = std::min(first, k);
            end = k + 1;
        }
        if (first >= end) {
            EXPECT_GE(from, to) << a << " " << p << " " << lo << " " << hi;
        } else {
            EXPECT_EQ(from, first) << a << " " << p << " " << lo << " " << hi;
            EXPECT_EQ(to, end) << a << " " << p << " " << lo << " " << hi;
        }
    };
    // Positions on and either side of the edges, steps of each sign and none.
    for (int64_t a : {-4097, -4096, -4095, -1, 0, 1, 255, 256, 4095, 4096, 20000})
        for (int64_t p : {-32768, -257, -256, -255, -1, 0, 1, 3, 255, 256, 257, 32767})
            check(a, p, -16, 16, 0, 128);
    for (int i = 0; i < 20000; ++i) {
        const int64_t half = int64_t(4) << (random() % 4);
        const int k0 = int(random() % 64) - 32;
        check(int64_t(random() % 65536) - 32768, int64_t(random() % 2049) - 1024, -half, half, k0,
              k0 + int(random() % 160));
    }
}

TEST(Sprites, RotatedTexelsFollowTheMatrix) {
    // Affine sprites of every size, both depths and mappings, at random
    // places, matrices and tiles (up to the last of VRAM, whose texels past
    // its end show nothing), against the rule itself: box column k and line
    // d show texel ((PA (k - W/2) + PB (d - H/2)) >> 8 + w/2, (PC (k - W/2) +
    // PD (d - H/2)) >> 8 + h/2) where it lies inside the sprite.
    constexpr uint8_t kWidths[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
    constexpr uint8_t kHeights[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};
    std::mt19937 random(7);
    for (int trial = 0; trial < 60; ++trial) {
        VideoScene s = sprite_scene();
        for (uint32_t b = kObjTiles; b < 0x18000; ++b) s.vram[b] = uint8_t(random());
        const uint32_t shape = random() % 3, size = random() % 4;
        const int w = kWidths[shape][size], h = kHeights[shape][size];
        const bool double_size = random() % 2, colour256 = random() % 2, one_dimensional = random() % 2;
        const uint32_t tile = trial % 4 == 0 ? 1024 - random() % 64 : random() % 1024;
        const uint32_t bank = random() % 16;
        const int x = int(random() % 320) - 64, y = int(random() % 200) - 40;
        const int16_t pa = int16_t(int(random() % 1025) - 512), pb = int16_t(int(random() % 1025) - 512);
        const int16_t pc = int16_t(int(random() % 1025) - 512), pd = int16_t(int(random() % 1025) - 512);
        s.sprite(0, uint16_t((shape << 14) | (colour256 ? 0x2000 : 0) | (double_size ? 0x300 : 0x100) | (y & 0xFF)),
                 uint16_t((size << 14) | (5 << 9) | (x & 0x1FF)), uint16_t((bank << 12) | tile));
        s.sprite_affine(5, pa, pb, pc, pd);
        const int box_w = double_size ? 2 * w : w, box_h = double_size ? 2 * h : h;
        const uint32_t tile_bytes = colour256 ? 64 : 32, row_bytes = colour256 ? 8 : 4;
        const uint32_t tile_row_bytes = one_dimensional ? uint32_t(w / 8) * tile_bytes : 1024;
        const uint16_t dispcnt = one_dimensional ? kObj1D : 0x1000;
        for (int line = 0; line < 160; ++line) {
            const int d = line - y;
            const auto row = s.colours(line, dispcnt);
            for (int column = 0; column < 240; ++column) {
                uint16_t expected = kBackdrop;
                const int k = column - x;
                if (d >= 0 && d < box_h && k >= 0 && k < box_w) {
                    const int dx = k - box_w / 2, dy = d - box_h / 2;
                    const int tx = ((pa * dx + pb * dy) >> 8) + w / 2, ty = ((pc * dx + pd * dy) >> 8) + h / 2;
                    if (tx >= 0 && tx < w && ty >= 0 && ty < h) {
                        const uint32_t address = kObjTiles + tile * 32 + uint32_t(ty / 8) * tile_row_bytes +
                                                 uint32_t(ty % 8) * row_bytes + uint32_t(tx / 8) * tile_bytes +
                                                 uint32_t(tx % 8) / (colour256 ? 1 : 2);
                        const uint32_t texel = address < 0x18000 ? s.vram[address] : 0;
                        const uint32_t entry = colour256 ? texel : (texel >> (tx % 2 * 4)) & 15;
                        if (entry) expected = obj_colour(colour256 ? entry : bank * 16 + entry);
                    }
                }
                ASSERT_EQ(row[column], expected) << "trial " << trial << " line " << line << " column " << column;
            }
        }
    }
}

TEST(Sprites, PriorityAgainstSpritesAndBackgrounds) {
    struct Case {
        const char* name;
        uint32_t sprite_priority, bg_priority;
        bool sprite_in_front;
    } cases[] = {
        {"equal priority: sprite in front", 1, 1, true},
        {"sprite priority 1 behind background 0", 1, 0, false},
        {"sprite priority 0 over background 3", 0, 3, true},
    };
    for (const auto& c : cases) {
        VideoScene s = sprite_scene();
        s.fill_tile4(32, 2);
        s.fill_map(8, 1);
        s.bgcnt(0, c.bg_priority, 0, 8);
        s.fill_tile4(kObjTiles + 32, 5);
        s.sprite(0, 0, 0, uint16_t(1 | (c.sprite_priority << 10)));
        const uint16_t pixel = s.colours(0, 0x1140)[0];
        EXPECT_EQ(pixel, c.sprite_in_front ? obj_colour(5) : 2) << c.name;
    }
    // Two overlapping sprites of equal priority: the lower OAM index wins,
    // whatever their order in OAM.
    VideoScene s = sprite_scene();
    s.fill_tile4(kObjTiles + 32, 5);
    s.fill_tile4(kObjTiles + 64, 6);
    s.sprite(7, 0, 4, 2);
    s.sprite(3, 0, 0, 1);
    const auto row = s.colours(0, kObj1D);
    EXPECT_EQ(row[5], obj_colour(5));
    EXPECT_EQ(row[9], obj_colour(6));
    s.sprite(3, 0, 0, 1 | (1 << 10));  // lower index but lower priority
    EXPECT_EQ(s.colours(0, kObj1D)[5], obj_colour(6));
}

TEST(Sprites, AllOfOAMDrawnOnOneLine) {
    // 128 overlapping 8x8 sprites at x = n: no per-line budget, the last
    // entries still show on the right.
    VideoScene s = sprite_scene();
    for (uint32_t n = 0; n < 128; ++n) {
        for (uint32_t b = 0; b < 64; ++b) s.vram[kObjTiles + n * 64 + b] = uint8_t(n + 1);
        s.sprite(n, 0x2000, uint16_t(n), uint16_t(2 * n));
    }
    const auto row = s.colours(3, kObj1D);
    EXPECT_EQ(row[0], obj_colour(1));
    EXPECT_EQ(row[100], obj_colour(100 - 7 + 1));
    EXPECT_EQ(row[134], obj_colour(128));
    EXPECT_EQ(row[135], kBackdrop);
}

TEST(ObjWindow, MaskFollowsWindowSpritesOnly) {
    VideoScene s = sprite_scene();
    s.fill_tile4(kObjTiles, 1);
    s.sprite(0, 0x0800 | 10, 20, 0);           // OBJ window sprite, 8x8 at (20, 10)
    s.sprite(1, 10, 100, 0);                    // normal sprite: not in the mask
    s.sprite(2, 0x0800 | 0x0200 | 10, 50, 0);   // disabled window sprite
    uint8_t mask[240] = {};
    gba::ppu_build_obj_window_mask(mask, 12, 0x0040, s.vram.data(), s.oam.data());
    for (int x = 0; x < 240; ++x) EXPECT_EQ(mask[x], (x >= 20 && x < 28) ? 1 : 0) << x;
    std::memset(mask, 0, sizeof mask);
    gba::ppu_build_obj_window_mask(mask, 12, 0x0043, s.vram.data(), s.oam.data());  // mode 3, tile 0
    for (int x = 0; x < 240; ++x) EXPECT_EQ(mask[x], 0) << x;
}

TEST(ObjWindow, SelectsWinoutObjFieldEvenWithObjOff) {
    VideoScene s = sprite_scene();
    s.fill_tile4(32, 2);
    s.fill_tile4(64, 3);
    s.bgcnt(0, 0, 0, 8);
    s.bgcnt(1, 1, 0, 9);
    s.fill_map(8, 1);
    s.fill_map(9, 2);
    s.fill_tile4(kObjTiles, 1);
    s.sprite(0, 0x0800 | 10, 20, 0);
    s.reg16(0x4A, 0x0201);  // outside: BG0 only; OBJ window: BG1 only
    const auto row = s.colours(12, 0x8300);  // OBJ window on, OBJ layer off
    EXPECT_EQ(row[19], 2);
    EXPECT_EQ(row[20], 3);
    EXPECT_EQ(row[27], 3);
    EXPECT_EQ(row[28], 2);
}

// The index of a frame's lines gives each line the candidates a walk over
// OAM gives it, while OAM stays, changes between lines or changes on every
// line, for entries of every kind (tops wrapping past 255 among them); and
// so does an index told the generation of a copy of the memories that takes
// the written OAM in at some lines and not at others.
TEST(LineCandidates, IndexEqualsTheWalkOfEachLine) {
    std::mt19937 rng(7);
    std::array<uint8_t, 1024> oam{};
    auto scramble = [&](uint32_t entries) {
        for (uint32_t k = 0; k < entries; ++k) {
            const uint32_t n = rng() % 128;
            const uint16_t attr0 = uint16_t(rng()), attr1 = uint16_t(rng());
            std::memcpy(&oam[n * 8], &attr0, 2);
            std::memcpy(&oam[n * 8 + 2], &attr1, 2);
        }
    };
    auto same = [](const gba::LineSprites& a, const gba::LineSprites& b) {
        return a.sprite_count == b.sprite_count && a.window_count == b.window_count &&
               std::memcmp(a.sprite, b.sprite, a.sprite_count) == 0 &&
               std::memcmp(a.window, b.window, a.window_count) == 0;
    };
    gba::SpriteLineIndex index, told;
    gba::VideoMemoryCopy copy;
    gba::VideoWriteMarks marks;
    std::vector<uint8_t> vram(0x18000);
    std::vector<uint16_t> palette(512);
    uint32_t found = 0;
    for (uint32_t frame = 0; frame < 12; ++frame) {
        copy.new_frame();
        scramble(128);
        marks.oam_written();
        for (int line = 0; line < 160; ++line) {
            // Frames 4-7 rewrite OAM now and then, 8-11 on every line.
            if ((frame >= 4 && frame < 8 && rng() % 16 == 0) || frame >= 8) {
                scramble(1 + rng() % 3);
                marks.oam_written();
            }
            if (rng() % 4 == 0) copy.settle(marks, vram.data(), oam.data(), palette.data());
            gba::LineSprites walked;
            gba::find_line_sprites(oam.data(), line, walked);
            found += walked.sprite_count + walked.window_count;
            ASSERT_TRUE(same(index.candidates(line, oam.data()), walked)) << "frame " << frame << " line " << line;
            ASSERT_TRUE(same(told.candidates(line, oam.data(), copy.oam_current(marks, oam.data())), walked))
                << "frame " << frame << " line " << line << ", with generations";
        }
    }
    EXPECT_GT(found, 12u * 160u); // the frames hold sprites of both passes on their lines
}

} // namespace
