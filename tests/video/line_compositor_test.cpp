#include <gtest/gtest.h>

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

TEST(ColourEffects, SpritesBlendOnlyWhenSemiTransparent) {
    const uint16_t sprite = bgr(20, 10, 4), bg = bgr(10, 30, 8);
    struct Case {
        const char* name;
        uint16_t obj_mode;  // attribute 0 bits 10-11
        uint16_t bldcnt, bldy;
        bool second_sprite_under;
        uint16_t expected;
    } cases[] = {
        {"semi-transparent over second target blends in mode 0", 0x0400, 0x0200, 0, false, bgr(15, 20, 6)},
        {"semi-transparent blends in mode 2 too", 0x0400, 0x0280, 16, false, bgr(15, 20, 6)},
        {"semi-transparent over a sprite: no blend in mode 1", 0x0400, 0x1241, 0, true, sprite},
        {"semi-transparent over a sprite brightens in mode 2", 0x0400, 0x1280, 16, true, bgr(31, 31, 31)},
        {"semi-transparent over a sprite darkens in mode 3", 0x0400, 0x12C0, 16, true, 0},
        {"normal sprite never blends, BLDCNT bit 4 or not", 0x0000, 0x0250, 0, false, sprite},
        {"normal sprite never brightens", 0x0000, 0x0090, 16, false, sprite},
    };
    for (const auto& c : cases) {
        VideoScene s = two_layer_scene(bg, bg);
        s.palette[256 + 1] = sprite;
        s.palette[256 + 2] = bgr(1, 1, 1);
        s.fill_tile4(kObjTiles + 32, 1);
        s.fill_tile4(kObjTiles + 64, 2);
        s.sprite(0, c.obj_mode, 0, 1);
        if (c.second_sprite_under) s.sprite(1, 0, 0, 2);
        s.reg16(0x50, c.bldcnt);
        s.reg16(0x52, 0x0808);
        s.reg16(0x54, c.bldy);
        EXPECT_EQ(s.colours(0, 0x1240)[0], c.expected) << c.name;  // BG1 and OBJ
    }
}

} // namespace
