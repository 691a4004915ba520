/*
 * Checks the picture unit's view policies: moving, shrinking and hiding sprites around a box,
 * showing a replacement image behind them, and laying a small colour grid over the picture. A
 * validity test feeds edited policies to the checker alone, and a remap test calls the sprite
 * arithmetic directly with expected numbers. The other tests build a VideoScene, install a policy
 * and compare single pixels of rendered lines. Policies are installed through free functions
 * rather than through the scene, so they are state shared between tests, and the fixture clears
 * them after each test that installs one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/video_scene.hpp"
#include "video/view_policy.hpp"

namespace {

using gba::ObjViewPolicy;
using video_test::bgr;
using video_test::VideoScene;

// Pure blue, above any of the small numbers (up to 255) that the tests use as colours, so a
// backdrop pixel can't be mistaken for a numbered one.
constexpr uint16_t kBackdrop = 0x7C00;
constexpr uint32_t kObjTiles = 0x10000;

// A valid policy that the tests then edit. The box spans 80-120 across and 60-100 down, both ends
// included, and a sprite inside it moves by destination minus centre, which is (-60, -50).
ObjViewPolicy box_policy() {
    ObjViewPolicy p{};
    p.kind = 9;
    p.center_x = 100;
    p.center_y = 80;
    p.dest_x = 40;
    p.dest_y = 30;
    p.half_width = 20;
    p.half_height = 20;
    return p;
}

// Tests that install a policy must use this fixture. A policy left behind would change the
// pictures or remap results of whichever test ran next.
struct ViewPolicy : ::testing::Test {
    void TearDown() override { gba::ppu_clear_view_policies(); }
};

// A plain TEST is enough here, because the policies are only passed to the checker and none is
// installed. Cases start from a fresh box_policy(), so an edit can't leak into the next one.
TEST(ObjViewPolicyValid, Checks) {
    struct Case {
        const char* name;
        void (*edit)(ObjViewPolicy&);
        bool valid;
    } cases[] = {
        {"plain box", [](ObjViewPolicy&) {}, true},
        {"kind 8", [](ObjViewPolicy& p) { p.kind = 8; }, false},
        {"half width 241", [](ObjViewPolicy& p) { p.half_width = 241; }, false},
        {"scale 300", [](ObjViewPolicy& p) { p.flags = 4; p.range1_count = 1; p.scale = 300; }, false},
        {"scale 200 without ranges", [](ObjViewPolicy& p) { p.scale = 200; }, false},
        {"scale 200 with ranges", [](ObjViewPolicy& p) { p.flags = 4; p.range1_count = 10; p.scale = 200; }, true},
        {"reserved set", [](ObjViewPolicy& p) { p.reserved0 = 1; }, false},
        {"flags 64", [](ObjViewPolicy& p) { p.flags = 64; }, false},
        {"keep mask without ranges", [](ObjViewPolicy& p) { p.flags = 32; }, false},
        {"ranges with empty range 1", [](ObjViewPolicy& p) { p.flags = 4; }, false},
        {"range past tile 1023", [](ObjViewPolicy& p) { p.flags = 4; p.range1_first = 1000; p.range1_count = 25; }, false},
        {"range 2 past 1023", [](ObjViewPolicy& p) { p.flags = 4; p.range1_count = 1; p.range2_first = 1024; p.range2_count = 1; }, false},
        {"box fields without box", [](ObjViewPolicy& p) { p.box_screen_x = 1; }, false},
        {"box", [](ObjViewPolicy& p) {
             p.box_enabled = 1; p.box_layers = 1; p.box_tile_width = 4; p.box_tile_height = 4;
             p.box_screen_width = 32; p.box_screen_height = 32; }, true},
        {"box past the screen", [](ObjViewPolicy& p) {
             // 220 + 32 = 252 runs past the 240 columns of the screen, while the sizes are those
             // of the accepted box above.
             p.box_enabled = 1; p.box_layers = 1; p.box_tile_width = 4; p.box_tile_height = 4;
             p.box_screen_x = 220; p.box_screen_width = 32; p.box_screen_height = 32; }, false},
        {"box without layers", [](ObjViewPolicy& p) {
             p.box_enabled = 1; p.box_tile_width = 4; p.box_tile_height = 4;
             p.box_screen_width = 32; p.box_screen_height = 32; }, false},
    };
    for (const auto& c : cases) {
        ObjViewPolicy p = box_policy();
        c.edit(p);
        EXPECT_EQ(gba::ppu_obj_view_policy_valid(&p), c.valid) << c.name;
    }
    EXPECT_FALSE(gba::ppu_obj_view_policy_valid(nullptr));
}

TEST_F(ViewPolicy, RemapMovesScalesAndHides) {
    struct Case {
        const char* name;
        // As the cases show: 2 tests the corner alone, 4 selects sprites by tile range, 8 hides
        // large unselected sprites in the box, 16 hides any unselected one there, and 32 hides
        // unselected sprites whose OAM entry is not in the keep mask, even outside the box.
        uint32_t flags;
        uint16_t scale;
        int x, y, w, h;
        uint32_t tile;
        bool allow_scale;
        uint32_t oam_index;
        // The code is 0 for a sprite left alone, 1 for one moved and 2 for one to hide. With 0 and
        // 2 the position stays as passed in. A result scale of 256 means full size.
        int code, new_x, new_y, result_scale;
    } cases[] = {
        {"corner in box moves by the offset", 0, 0, 90, 70, 8, 8, 0, true, 0, 1, 30, 20, 256},
        {"centre in box moves", 0, 0, 76, 56, 16, 16, 0, true, 0, 1, 16, 6, 256},
        {"centre only, with origin-only flag", 2, 0, 76, 56, 16, 16, 0, true, 0, 0, 76, 56, 256},
        {"outside stays", 0, 0, 10, 10, 8, 8, 0, true, 0, 0, 10, 10, 256},
        {"box edges are inside", 0, 0, 120, 100, 8, 8, 0, true, 0, 1, 60, 50, 256},
        // Range 1 = tiles 0-99, scale 128: offsets halved about the destination.
        {"selected, scaled", 4, 128, 90, 70, 32, 32, 50, true, 0, 1, 35, 25, 128},
        {"selected, affine asks without scaling", 4, 128, 90, 70, 32, 32, 50, false, 0, 1, 30, 20, 256},
        {"offset -1 maps to -1", 4, 128, 99, 79, 8, 8, 50, true, 0, 1, 39, 29, 128},
        {"offset 1 maps to 1", 4, 128, 101, 81, 8, 8, 50, true, 0, 1, 41, 31, 128},
        {"offset 2 maps to 1", 4, 128, 102, 82, 8, 8, 50, true, 0, 1, 41, 31, 128},
        {"unselected tile stays", 4, 128, 90, 70, 8, 8, 500, true, 0, 0, 90, 70, 256},
        {"unselected tile hidden with bit 4", 4 | 16, 128, 90, 70, 8, 8, 500, true, 0, 2, 90, 70, 256},
        {"unselected small sprite kept with bit 3", 4 | 8, 0, 90, 70, 8, 8, 500, true, 0, 0, 90, 70, 256},
        {"unselected large sprite hidden with bit 3", 4 | 8, 0, 90, 70, 32, 8, 500, true, 0, 2, 90, 70, 256},
        {"unselected outside the box stays with bit 4", 4 | 16, 0, 0, 0, 8, 8, 500, true, 0, 0, 0, 0, 256},
        {"keep mask hides far outside", 4 | 32, 0, 0, 0, 8, 8, 500, true, 5, 2, 0, 0, 256},
        {"keep mask keeps its entries", 4 | 32, 0, 0, 0, 8, 8, 500, true, 70, 0, 0, 0, 256},
    };
    for (const auto& c : cases) {
        ObjViewPolicy p = box_policy();
        p.flags = c.flags;
        p.scale = c.scale;
        if (c.flags & 4) p.range1_count = 100;
        // Entry 70 is bit 6 of the second 64-bit word. The mask is filled in for every case but
        // matters only with flag 32, and the policy stays valid without that flag.
        p.keep_mask[1] = 1ull << (70 - 64);
        ASSERT_TRUE(gba::ppu_obj_view_policy_valid(&p)) << c.name;
        gba::ppu_set_obj_view_policy(&p);
        // Starting from 0 shows that the call writes the scale even when it leaves the sprite
        // alone, since 256 is expected then too.
        int x = c.x, y = c.y, scale = 0;
        EXPECT_EQ(gba::ppu_obj_view_remap(&x, &y, c.w, c.h, c.tile, c.allow_scale, c.oam_index, &scale), c.code) << c.name;
        EXPECT_EQ(x, c.new_x) << c.name;
        EXPECT_EQ(y, c.new_y) << c.name;
        EXPECT_EQ(scale, c.result_scale) << c.name;
    }
    // An invalid policy changes nothing.
    ObjViewPolicy bad = box_policy();
    // The policy left from the last case would move this sprite, as tile 0 is in range 1 and the
    // corner is in the box. A result of 0 therefore also shows that a rejected policy doesn't
    // leave the previous one in force.
    bad.kind = 8;
    gba::ppu_set_obj_view_policy(&bad);
    int x = 90, y = 70, scale = 0;
    EXPECT_EQ(gba::ppu_obj_view_remap(&x, &y, 8, 8, 0, true, 0, &scale), 0);
    EXPECT_EQ(x, 90);
}

TEST_F(ViewPolicy, ScaledSpriteSamplesOddRowsAndColumns) {
    // A 32 x 32 8-bit sprite whose source row 1 numbers its columns (x + 1)
    // and whose other rows number themselves (100 + y).
    VideoScene s;
    s.palette[0] = kBackdrop;
    // Sprite colours are the second half of the palette. Giving entry k the colour k lets a
    // rendered pixel be read directly as the texel that was sampled.
    for (uint32_t k = 1; k < 256; ++k) s.palette[256 + k] = uint16_t(k);
    s.hide_sprites();
    for (uint32_t ty = 0; ty < 32; ++ty)
        for (uint32_t tx = 0; tx < 32; ++tx) {
            const uint32_t t = (ty >> 3) * 4 + (tx >> 3);  // 1D tiles of 64 bytes
            s.vram[kObjTiles + t * 64 + (ty & 7) * 8 + (tx & 7)] = uint8_t(ty == 1 ? tx + 1 : 100 + ty);
        }
    // Sprite at the policy's centre: moved to the destination, half size.
    s.sprite(0, 0x2000 | 80, 0x8000 | 100, 0);
    ObjViewPolicy p = box_policy();
    p.flags = 4;
    p.range1_count = 100;
    p.scale = 128;
    gba::ppu_set_obj_view_policy(&p);
    const auto row = s.colours(30, 0x1040);
    // For k = 3, screen column 43 samples source column 7, whose texel is 8. The 32 source columns
    // fill 16 pixels, so column 56 is already backdrop.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(row[40 + k], 2 * k + 1 + 1) << k;  // source columns 1, 3, 5...
    EXPECT_EQ(row[56], kBackdrop);
    EXPECT_EQ(s.colours(31, 0x1040)[40], 100 + 3);  // second drawn row samples source row 3
    EXPECT_EQ(s.colours(46, 0x1040)[40], kBackdrop);
    EXPECT_EQ(s.colours(80, 0x1040)[100], kBackdrop);  // gone from its own place
}

TEST_F(ViewPolicy, ReplacementImageAndBoxLayer) {
    VideoScene s;
    s.palette[0] = kBackdrop;
    s.palette[1] = bgr(1, 0, 0);
    s.palette[256 + 1] = bgr(0, 0, 9);
    s.hide_sprites();
    s.fill_tile4(32, 1);
    s.bgcnt(0, 0, 0, 8);
    s.fill_map(8, 1);
    s.fill_tile4(kObjTiles, 1);
    // Attribute 0x0400 makes the sprite semi-transparent, yet its plain colour is expected at
    // column 0, with no blending and despite BG0's higher priority.
    s.sprite(0, 0x0400 | 0, 0, 3 << 10);  // priority 3 sprite at (0, 0)
    std::vector<uint16_t> image(240 * 160);
    // Each pixel holds its own column number, with bit 15 set to show that this bit doesn't reach
    // the compared colours.
    for (int i = 0; i < 240 * 160; ++i) image[i] = uint16_t(0x8000 | (i % 240));
    gba::ppu_set_replacement_image(image.data());
    s.reg16(0x4A, 0x0010);  // windows would hide BG0 outside; the image ignores them
    auto row = s.colours(3, 0x3140);
    EXPECT_EQ(row[0], bgr(0, 0, 9));  // sprites stay in front of the image
    EXPECT_EQ(row[8], 8);
    EXPECT_EQ(row[200], 200);
    // A box keeps BG0 in front of the image at tiles (2..3, 0..1) and screen (16..31, 0..15).
    ObjViewPolicy p = box_policy();
    p.box_enabled = 1;
    p.box_layers = 1;
    p.box_tile_x = 2;
    p.box_tile_width = 2;
    p.box_tile_height = 2;
    p.box_screen_x = 16;
    p.box_screen_width = 16;
    p.box_screen_height = 16;
    gba::ppu_set_obj_view_policy(&p);
    // Only BG0 is enabled now, so columns 16-31 must come from the box and the columns on both
    // sides from the image.
    row = s.colours(3, 0x0100);
    EXPECT_EQ(row[15], 15);
    EXPECT_EQ(row[16], bgr(1, 0, 0));
    EXPECT_EQ(row[31], bgr(1, 0, 0));
    EXPECT_EQ(row[32], 32);
    EXPECT_EQ(s.colours(16, 0x0100)[16], 16);
}

// No layer is enabled in these scenes, so the overlay is mixed straight into the backdrop. The
// pixels read are the overlay's first column on its second line and its neighbours just outside.
TEST_F(ViewPolicy, TileLayerOverlay) {
    struct Case {
        const char* name;
        // The weight is in sixteenths. At 8, red is 31 * 8 / 16 = 15.5, which rounds up to 16, and
        // blue is 10 * 8 / 16 = 5. A weight above 16 draws nothing rather than being clamped.
        uint8_t alpha;
        uint16_t stride;
        uint16_t expected;
    } cases[] = {
        {"weight 16 replaces", 16, 4, bgr(31, 0, 0)},
        {"weight 8 mixes", 8, 4, bgr(16, 0, 5)},
        {"weight 0 leaves it", 0, 4, bgr(0, 0, 10)},
        {"weight 17 leaves it", 17, 4, bgr(0, 0, 10)},
        {"stride below columns disables", 16, 3, bgr(0, 0, 10)},
    };
    for (const auto& c : cases) {
        VideoScene s;
        s.palette[0] = bgr(0, 0, 10);
        s.hide_sprites();
        std::vector<uint16_t> colours(4 * 4, bgr(31, 0, 0));
        std::vector<uint8_t> alphas(4 * 4, c.alpha);
        gba::TileLayerPolicy overlay{};
        overlay.kind = 1;
        overlay.colors = colours.data();
        overlay.alphas = alphas.data();
        overlay.origin_x = 10;
        overlay.origin_y = 20;
        overlay.columns = 4;
        overlay.rows = 2;
        overlay.stride = c.stride;
        gba::ppu_set_tile_layer_policy(&overlay);
        const auto row = s.colours(21, 0);
        EXPECT_EQ(row[10], c.expected) << c.name;
        EXPECT_EQ(row[9], bgr(0, 0, 10)) << c.name;
        EXPECT_EQ(row[14], bgr(0, 0, 10)) << c.name;
        EXPECT_EQ(s.colours(22, 0)[10], bgr(0, 0, 10)) << c.name;
    }
}

} // namespace
