#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/video_scene.hpp"

namespace {

using video_test::bgr;
using video_test::VideoScene;

constexpr uint16_t kBackdrop = 0x7C00;
constexpr uint32_t kObjTiles = 0x10000;

// BG0 solid palette entry 1 (priority 0), BG1 solid entry 2 (priority 1),
// all sprites hidden.
VideoScene two_layer_scene(uint16_t colour0 = 1, uint16_t colour1 = 2) {
    VideoScene s;
    s.palette[0] = kBackdrop;
    s.palette[1] = colour0;
    s.palette[2] = colour1;
    s.fill_tile4(32, 1);
    s.fill_tile4(64, 2);
    s.bgcnt(0, 0, 0, 8);
    s.bgcnt(1, 1, 0, 9);
    s.fill_map(8, 1);
    s.fill_map(9, 2);
    s.hide_sprites();
    return s;
}

TEST(LineCompositor, OutOfRangeLinesWriteNothingAndForcedBlankIsWhite) {
    VideoScene s = two_layer_scene();
    std::vector<uint8_t> frame(240 * 160 * 3, 0xAB);
    for (int line : {160, 200, -1}) {
        gba::ppu_compose_line(frame.data(), line, 0x0100, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
        for (uint8_t b : frame) ASSERT_EQ(b, 0xAB) << line;
    }
    // Forced blank: white whatever the rest says.
    s.reg16(0x50, 0x00FF);
    s.reg16(0x54, 16);
    for (uint16_t dispcnt : {0x0080, 0xFF80, 0x0083}) {
        gba::ppu_compose_line(frame.data(), 159, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
        for (int i = 0; i < 720; ++i) ASSERT_EQ(frame[159 * 720 + i], 0xFF) << std::hex << dispcnt;
        ASSERT_EQ(frame[158 * 720 + 719], 0xAB);
    }
}

// Text layers over one another: the front-most opaque texel of each column
// shows. BG0 (front) is solid but where a case opens a gap in it; BG1 and
// BG2 behind are solid, BG2 showing only where BG1 has a gap too.
TEST(LineCompositor, FrontTextLayersHideTheOnesBehindButAtTheirGaps) {
    const uint16_t a = bgr(31, 0, 0), b = bgr(0, 31, 0), c = bgr(0, 0, 31);
    struct Case {
        const char* name;
        uint16_t hofs;             // BG0's horizontal scroll
        bool colour256;            // BG0 of 8-bit tiles
        int empty_tile;            // BG0 map column of the transparent tile, -1 none
        int gap_texel;             // BG0 map column with one transparent texel (column 3), -1 none
        int bg1_gap;               // a gap at this screen column in BG1 too, -1 none
        std::vector<int> b_at;     // screen columns showing BG1
        std::vector<int> c_at;     // and BG2
    } cases[] = {
        {"BG0 solid", 0, false, -1, -1, -1, {}, {}},
        {"BG0 solid, scrolled by 3", 3, false, -1, -1, -1, {}, {}},
        {"BG0 of 8-bit tiles, solid", 5, true, -1, -1, -1, {}, {}},
        {"one transparent tile", 0, false, 10, -1, -1, {80, 81, 82, 83, 84, 85, 86, 87}, {}},
        {"one transparent texel", 0, false, -1, 5, -1, {43}, {}},
        {"one transparent texel of 8-bit tiles", 0, true, -1, 5, -1, {43}, {}},
        {"the texel in the last tile, scrolled by 6", 6, false, -1, 30, -1, {237}, {}},
        {"a texel gap over a gap in BG1", 0, false, -1, 20, 163, {}, {163}},
        {"a tile gap over a gap in BG1", 0, false, 2, -1, 17, {16, 18, 19, 20, 21, 22, 23}, {17}},
    };
    for (const auto& k : cases) {
        VideoScene s;
        s.palette[0] = kBackdrop;
        s.palette[1] = a;
        s.palette[2] = b;
        s.palette[3] = c;
        s.fill_tile4(32, 1);
        s.tile4(64, [](uint32_t x, uint32_t) { return x == 3 ? 0u : 1u; }); // tile 2: a gap in column 3
        s.fill_tile8(2 * 64, 1);                                              // 8-bit tile 2 (bytes 128..191)
        s.tile8(3 * 64, [](uint32_t x, uint32_t) { return x == 3 ? 0u : 1u; });
        s.fill_tile4(0x8000 + 32, 2); // block 2: BG1's tile 1, BG2's tile 2
        s.fill_tile4(0x8000 + 64, 3);
        s.bgcnt(0, 0, 0, 8, k.colour256);
        s.bgcnt(1, 1, 2, 9);
        s.bgcnt(2, 2, 2, 10);
        s.fill_map(8, k.colour256 ? 2 : 1);
        s.fill_map(9, 1);
        s.fill_map(10, 2);
        if (k.empty_tile >= 0) s.map(8, uint32_t(k.empty_tile), 0, 0);
        if (k.gap_texel >= 0) s.map(8, uint32_t(k.gap_texel), 0, k.colour256 ? 3 : 2);
        if (k.bg1_gap >= 0) {
            // BG1's tile 3 at that column: a gap in the column's texel.
            const int x = k.bg1_gap;
            s.tile4(0x8000 + 96, [x](uint32_t tx, uint32_t) { return int(tx) == x % 8 ? 0u : 2u; });
            s.map(9, uint32_t(x / 8), 0, 3);
        }
        s.scroll(0, k.hofs, 0);
        s.hide_sprites();
        std::vector<uint16_t> expected(240, a);
        for (int x : k.b_at) expected[size_t(x)] = b;
        for (int x : k.c_at) expected[size_t(x)] = c;
        const auto row = s.colours(0, 0x0700);
        std::vector<int> wrong;
        for (int x = 0; x < 240; ++x)
            if (row[size_t(x)] != expected[size_t(x)]) wrong.push_back(x);
        EXPECT_EQ(wrong, std::vector<int>{}) << k.name;
    }
}

TEST(LineCompositor, ChannelExpansion) {
    struct Case {
        uint32_t level;
        uint8_t byte;
    } cases[] = {{0, 0}, {1, 8}, {2, 16}, {4, 33}, {16, 132}, {30, 247}, {31, 255}};
    for (const auto& c : cases) {
        VideoScene s;
        s.hide_sprites();
        s.palette[0] = bgr(c.level, 31 - c.level, c.level);
        const auto row = s.compose(0, 0);
        EXPECT_EQ(row[0], c.byte) << c.level;
        EXPECT_EQ(row[1], uint8_t(((31 - c.level) << 3) | ((31 - c.level) >> 2))) << c.level;
        EXPECT_EQ(row[2], c.byte) << c.level;
    }
    // Bit 15 plays no part in a plain pixel.
    VideoScene s;
    s.hide_sprites();
    s.palette[0] = 0x8000 | bgr(1, 2, 3);
    const auto row = s.compose(0, 0);
    EXPECT_EQ(row[1], 16);
}

struct WindowCase {
    const char* name;
    uint16_t dispcnt_windows;
    uint16_t win0h, win0v, win1h, win1v, winout;
    int line;
    std::vector<int> inside, outside;  // columns where BG0 shows / does not
};

TEST(Windows, EdgesAndInvertedCases) {
    const WindowCase cases[] = {
        {"WIN0 10..19", 0x2000, 0x0A14, 0x00A0, 0, 0, 0x0000, 50, {10, 19}, {9, 20}},
        {"right 0 and left 16 covers 16-239", 0x2000, 0x1000, 0x00A0, 0, 0, 0x0000, 50, {16, 239}, {15, 0}},
        {"right above 240 counts as 240", 0x2000, 0xC8FA, 0x00A0, 0, 0, 0x0000, 50, {200, 239}, {199}},
        {"left equal to right is empty", 0x2000, 0x3232, 0x00A0, 0, 0, 0x0000, 50, {}, {49, 50, 51}},
        {"inverted vertical: line 100 in", 0x2000, 0x00F0, 0x6414, 0, 0, 0x0000, 100, {0, 239}, {}},
        {"inverted vertical: line 159 in", 0x2000, 0x00F0, 0x6414, 0, 0, 0x0000, 159, {0}, {}},
        {"inverted vertical: line 99 out", 0x2000, 0x00F0, 0x6414, 0, 0, 0x0000, 99, {}, {0, 239}},
        {"inverted vertical: line 10 out", 0x2000, 0x00F0, 0x6414, 0, 0, 0x0000, 10, {}, {0}},
        {"top equal to bottom never active", 0x2000, 0x00F0, 0x3232, 0, 0, 0x0000, 50, {}, {0}},
        {"bottom 200 runs to line 159", 0x2000, 0x00F0, 0x0AC8, 0, 0, 0x0000, 159, {0}, {}},
        {"bottom 200, above top", 0x2000, 0x00F0, 0x0AC8, 0, 0, 0x0000, 9, {}, {0}},
        {"bottom is exclusive", 0x2000, 0x00F0, 0x0A14, 0, 0, 0x0000, 20, {}, {0}},
        {"top is inclusive", 0x2000, 0x00F0, 0x0A14, 0, 0, 0x0000, 10, {0}, {}},
        {"WIN0 disabled in DISPCNT", 0x4000, 0x00F0, 0x00A0, 0x00F0, 0x00A0, 0x0001, 50, {}, {0}},
        // WIN1 (BG0 hidden inside) under WIN0 (BG0 shown): WIN0 wins.
        {"WIN0 over WIN1", 0x6000, 0x0A14, 0x00A0, 0x001E, 0x00A0, 0x0000, 50, {10, 19}, {0, 9, 20, 29}},
        {"outside both", 0x6000, 0x0A14, 0x00A0, 0x001E, 0x00A0, 0x0001, 50, {30, 239}, {}},
    };
    for (const auto& c : cases) {
        VideoScene s = two_layer_scene();
        s.reg16(0x40, c.win0h);
        s.reg16(0x44, c.win0v);
        s.reg16(0x42, c.win1h);
        s.reg16(0x46, c.win1v);
        s.reg16(0x48, 0x0001);  // WIN0: BG0; WIN1: nothing
        s.reg16(0x4A, c.winout);
        const auto row = s.colours(c.line, uint16_t(0x0100 | c.dispcnt_windows));
        for (int x : c.inside) EXPECT_EQ(row[x], 1) << c.name << " x " << x;
        for (int x : c.outside) EXPECT_NE(row[x], 1) << c.name << " x " << x;
    }
}

TEST(Windows, NoEnableBitsShowEverythingWithEffects) {
    VideoScene s = two_layer_scene(bgr(10, 10, 10));
    s.reg16(0x48, 0);
    s.reg16(0x4A, 0);
    s.reg16(0x50, 0x0081);  // brighten BG0
    s.reg16(0x54, 16);
    EXPECT_EQ(s.colours(0, 0x0100)[0], bgr(31, 31, 31));
    // With WIN0 around column 0 allowing BG0 but not effects, the effect stops there.
    s.reg16(0x40, 0x0008);
    s.reg16(0x44, 0x00A0);
    s.reg16(0x48, 0x0001);
    s.reg16(0x4A, 0x0021);
    const auto row = s.colours(0, 0x2100);
    EXPECT_EQ(row[0], bgr(10, 10, 10));
    EXPECT_EQ(row[8], bgr(31, 31, 31));
}

struct BlendCase {
    const char* name;
    uint16_t bldcnt, bldalpha, bldy;
    uint16_t top, under;
    uint16_t expected;
};

TEST(ColourEffects, BlendBrightenDarken) {
    const uint16_t a = bgr(20, 10, 4), b = bgr(10, 30, 8);
    const BlendCase cases[] = {
        {"alpha 8/8", 0x0241, 0x0808, 0, a, b, bgr(15, 20, 6)},
        {"alpha 16/0 keeps top", 0x0241, 0x0010, 0, a, b, a},
        {"alpha 31/31 clamps to 16 and 31 per channel", 0x0241, 0x1F1F, 0, a, b, bgr(30, 31, 12)},
        {"alpha needs the first target", 0x0240, 0x0808, 0, a, b, a},
        {"alpha needs the second target", 0x0041, 0x0808, 0, a, b, a},
        {"alpha with the backdrop as second target", 0x2041, 0x0808, 0, a, b, a},
        {"brighten 8", 0x0081, 0, 8, a, b, bgr(26, 21, 18)},
        {"brighten BLDY 20 counts as 16: white", 0x0081, 0, 20, a, b, bgr(31, 31, 31)},
        {"darken 8", 0x00C1, 0, 8, a, b, bgr(10, 5, 2)},
        {"darken BLDY 20: black", 0x00C1, 0, 20, a, b, 0},
        {"BLDY 0 turns brighten off", 0x0081, 0, 0, a, b, a},
        {"brighten needs the first target", 0x0082, 0, 16, a, b, a},
        {"mode 0: nothing", 0x0201, 0x0808, 16, a, b, a},
        // Bit 15 adds half a green step: 0x8000|g10 counts as six-bit 21.
        {"bit 15 green", 0x0241, 0x0808, 0, uint16_t(0x8000 | bgr(0, 10, 0)), bgr(0, 10, 0), bgr(0, 10, 0)},
        {"bit 15 green both", 0x0241, 0x0808, 0, uint16_t(0x8000 | bgr(0, 10, 0)), uint16_t(0x8000 | bgr(0, 10, 0)), bgr(0, 10, 0)},
        {"bit 15 rounds up", 0x0241, 0x1010, 0, uint16_t(0x8000 | bgr(0, 10, 0)), uint16_t(0x8000 | bgr(0, 10, 0)), bgr(0, 21, 0)},
    };
    for (const auto& c : cases) {
        VideoScene s = two_layer_scene(c.top, c.under);
        s.reg16(0x50, c.bldcnt);
        s.reg16(0x52, c.bldalpha);
        s.reg16(0x54, c.bldy);
        EXPECT_EQ(s.colours(0, 0x0300)[0], c.expected) << c.name;
    }
}

// The console's colour arithmetic on the 5-bit channels, green doubled to
// six bits (colours here have bit 15 clear).
struct Channels {
    uint32_t r, g6, b;
};
Channels channels(uint16_t c) { return {c & 31u, ((c >> 5) & 31u) * 2, (c >> 10) & 31u}; }
uint16_t pack(Channels c) { return uint16_t(c.r | ((c.g6 >> 1) << 5) | (c.b << 10)); }
uint16_t alpha(uint16_t top, uint16_t under, uint32_t eva, uint32_t evb) {
    const Channels t = channels(top), u = channels(under);
    auto mix = [&](uint32_t x, uint32_t y, uint32_t max) { return std::min((x * eva + y * evb + 8) >> 4, max); };
    return pack({mix(t.r, u.r, 31), mix(t.g6, u.g6, 63), mix(t.b, u.b, 31)});
}
uint16_t brighten(uint16_t colour, uint32_t evy) {
    const Channels c = channels(colour);
    auto up = [&](uint32_t x, uint32_t max) { return x + (((max - x) * evy + 8) >> 4); };
    return pack({up(c.r, 31), up(c.g6, 63), up(c.b, 31)});
}
uint16_t darken(uint16_t colour, uint32_t evy) {
    const Channels c = channels(colour);
    auto down = [&](uint32_t x) { return x - ((x * evy + 7) >> 4); };
    return pack({down(c.r), down(c.g6), down(c.b)});
}

// Sprites over BG1 (priority 1, solid `bg`): an opaque or semi-transparent
// sprite 0 at (0, 0), another sprite 1 under it where a case asks. Every
// sprite is first merged into one OBJ layer (the front-most sprite pixel),
// which then takes effects like any first-target layer over the top
// background beneath, never over another sprite.
TEST(ColourEffects, SpritesAsFirstTargetsAndTheObjLayer) {
    const uint16_t bg = bgr(10, 30, 8), front = bgr(20, 10, 4), rear = bgr(3, 25, 27);
    enum : uint16_t { kOpaque = 0x0000, kSemi = 0x0400, kNone = 0xFFFF };
    struct Case {
        const char* name;
        uint16_t front_mode, rear_mode; // OBJ mode bits of sprites 0 and 1 (kNone: no sprite 1)
        uint16_t bldcnt, bldalpha, bldy;
        uint16_t expected;              // at column 0
        uint16_t beside;                // BG1 at column 100
    } cases[] = {
        {"opaque sprite, OBJ first target: brighten", kOpaque, kNone, 0x0090, 0, 8, brighten(front, 8), bg},
        {"opaque sprite, OBJ first target: darken", kOpaque, kNone, 0x00D0, 0, 8, darken(front, 8), bg},
        {"opaque sprite, BLDY 20 counts as 16", kOpaque, kNone, 0x00D0, 0, 20, 0, bg},
        {"opaque sprite, BLDY 0: no fade", kOpaque, kNone, 0x0090, 0, 0, front, bg},
        {"opaque sprite, alpha 8/8 over BG1 second target", kOpaque, kNone, 0x0250, 0x0808, 0, alpha(front, bg, 8, 8), bg},
        {"opaque sprite, alpha without a second target beneath", kOpaque, kNone, 0x0050, 0x0808, 0, front, bg},
        {"opaque sprite, mode 0: no effect", kOpaque, kNone, 0x0210, 0x0808, 16, front, bg},
        {"opaque sprite not a first target, BG1 brightened", kOpaque, kNone, 0x0082, 0, 16, front, bgr(31, 31, 31)},
        {"opaque sprite over a second target does not blend in mode 2", kOpaque, kNone, 0x0290, 0x0808, 8,
         brighten(front, 8), bg},
        {"semi-transparent sprite blends in mode 0", kSemi, kNone, 0x0200, 0x0808, 0, alpha(front, bg, 8, 8), bg},
        {"semi-transparent sprite blends in mode 2, not brightened", kSemi, kNone, 0x0280, 0x0808, 16,
         alpha(front, bg, 8, 8), bg},
        {"semi-transparent sprite without a second target brightens", kSemi, kNone, 0x0080, 0x0808, 16,
         bgr(31, 31, 31), bg},
        {"semi-transparent sprite in mode 1 without a second target", kSemi, kNone, 0x0040, 0x0808, 0, front, bg},
        {"two semi-transparent sprites, EVA 0 / EVB 16: the background shows", kSemi, kSemi, 0x0200, 0x1000, 0, bg, bg},
        {"the same with OBJ a second target too", kSemi, kSemi, 0x1200, 0x1000, 0, bg, bg},
        {"two semi-transparent sprites, 8/8: the front one over the background", kSemi, kSemi, 0x1240, 0x0808, 0,
         alpha(front, bg, 8, 8), bg},
        {"an opaque sprite in front of a semi-transparent one", kOpaque, kSemi, 0x1200, 0x0808, 0, front, bg},
        {"a semi-transparent sprite in front of an opaque one", kSemi, kOpaque, 0x1200, 0x0808, 0,
         alpha(front, bg, 8, 8), bg},
    };
    for (const auto& c : cases) {
        VideoScene s = two_layer_scene(bg, bg);
        s.palette[256 + 1] = front;
        s.palette[256 + 2] = rear;
        s.fill_tile4(kObjTiles + 32, 1);
        s.fill_tile4(kObjTiles + 64, 2);
        s.sprite(0, c.front_mode, 0, 1);
        if (c.rear_mode != kNone) s.sprite(1, c.rear_mode, 0, 2);
        s.reg16(0x50, c.bldcnt);
        s.reg16(0x52, c.bldalpha);
        s.reg16(0x54, c.bldy);
        const auto row = s.colours(0, 0x1200); // BG1 and OBJ
        EXPECT_EQ(row[0], c.expected) << c.name;
        EXPECT_EQ(row[100], c.beside) << c.name;
    }

    // A window without the effects bit keeps the OBJ layer plain; a
    // background in front of it blends with it as its second target.
    VideoScene s = two_layer_scene(bg, bg);
    s.palette[256 + 1] = front;
    s.fill_tile4(kObjTiles + 32, 1);
    s.sprite(0, 0, 0, 1);
    s.sprite(2, 0, 16, 1 | (2 << 10)); // priority 2, behind BG1
    s.reg16(0x50, 0x1092);             // BG1 and OBJ first targets, brighten; OBJ second target
    s.reg16(0x54, 16);
    s.reg16(0x40, 0x0008);             // WIN0: columns 0-7, every line
    s.reg16(0x44, 0x00A0);
    s.reg16(0x48, 0x0012);             // inside: BG1 and OBJ, no effects
    s.reg16(0x4A, 0x0032);             // outside: BG1, OBJ and effects
    auto row = s.colours(0, 0x3200);
    EXPECT_EQ(row[0], front);
    EXPECT_EQ(row[16], bgr(31, 31, 31)); // BG1 over the sprite, brightened
    s.reg16(0x50, 0x1042);             // BG1 first target over OBJ, alpha 8/8
    s.reg16(0x52, 0x0808);
    row = s.colours(0, 0x3200);
    EXPECT_EQ(row[0], front);
    EXPECT_EQ(row[16], alpha(bg, front, 8, 8));
}

} // namespace
