#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/view_policy.hpp"

namespace {

using video_test::bgr;
using video_test::VideoScene;

constexpr uint16_t kBackdrop = 0x7C00;
constexpr uint32_t kObjTiles = 0x10000;

struct Extended : ::testing::Test {
    void SetUp() override { gba::ppu_reset_view_hooks(); }
    void TearDown() override {
        gba::ppu_reset_view_hooks();
        gba::ppu_clear_view_policies();
    }
};

// One extended row as BGR555 colours, composed at row `line + top`.
std::vector<uint16_t> row_colours(const VideoScene& s, int line, uint16_t dispcnt, uint32_t left, uint32_t right,
                                  uint32_t top = 0, uint32_t bottom = 0, bool* plain = nullptr) {
    const uint32_t width = left + 240 + right, height = top + 160 + bottom;
    std::vector<uint8_t> frame(size_t(width) * height * 3, 0xAB);
    gba::ppu_compose_line_extended(frame.data(), line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                   s.palette.data(), width, left, top, nullptr, plain);
    std::vector<uint16_t> out(width);
    const uint8_t* p = frame.data() + size_t(line + int(top)) * width * 3;
    for (uint32_t i = 0; i < width; ++i)
        out[i] = uint16_t((p[i * 3] >> 3) | ((p[i * 3 + 1] >> 3) << 5) | ((p[i * 3 + 2] >> 3) << 10));
    return out;
}

// Text BG0 whose map column c (in tiles) is solid colour c + 1, scrolled;
// affine BG2 of the same kind; a blended sprite; a window.
VideoScene busy_scene() {
    VideoScene s;
    s.hide_sprites();
    s.palette[0] = kBackdrop;
    for (uint32_t k = 1; k < 256; ++k) {
        s.palette[k] = uint16_t(k * 97);
        s.palette[256 + k] = uint16_t(0x4000 | k);
    }
    s.bgcnt(0, 1, 0, 8);
    for (uint32_t t = 1; t <= 32; ++t) s.fill_tile4(t * 32, t % 15 + 1);
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t col = 0; col < 32; ++col) s.map(8, col, row, uint16_t(col + 1));
    s.scroll(0, 13, 5);
    s.bgcnt(1, 2, 0, 9);
    s.fill_map(9, 3);
    for (uint32_t t = 0; t < 64; ++t) s.fill_tile4(kObjTiles + t * 32, 4);
    s.sprite(0, 0x0400 | 40, 0x4000 | 100, 0);
    s.sprite(1, 40, 0x4000 | 236, 0);  // 16 wide from column 236
    s.reg16(0x40, 0x1080);
    s.reg16(0x44, 0x00A0);
    s.reg16(0x48, 0x003F);
    s.reg16(0x4A, 0x001F);
    s.reg16(0x50, 0x0241);
    s.reg16(0x52, 0x0808);
    return s;
}

// Colour of BG0 at native column c (BG0 scrolled by 13: tile t + 1 at map tile column t).
uint16_t bg0_colour(const VideoScene& s, int c) {
    const uint32_t map_x = uint32_t(13 + c) & 255;
    return s.palette[((map_x >> 3) + 1) % 15 + 1];
}

TEST_F(Extended, CentralColumnsEqualTheNativeLine) {
    const VideoScene s = busy_scene();
    for (uint16_t dispcnt : {uint16_t(0x3340), uint16_t(0x1140), uint16_t(0x0080)}) {
        for (int line : {0, 45, 159}) {
            const auto native = s.colours(line, dispcnt);
            for (uint32_t left : {0u, 8u, 37u}) {
                const auto row = row_colours(s, line, dispcnt, left, 24);
                for (int x = 0; x < 240; ++x)
                    ASSERT_EQ(row[left + x], native[x]) << "dispcnt " << dispcnt << " line " << line << " left " << left << " x " << x;
            }
        }
    }
}

TEST_F(Extended, MarginsWithoutHooks) {
    VideoScene s = busy_scene();
    // Margin lines are black rows.
    for (int line : {-1, -4, 160, 163}) {
        const auto row = row_colours(s, line, 0x1340, 8, 8, 4, 4);
        for (uint16_t c : row) ASSERT_EQ(c, 0) << line;
    }
    // Margin columns show the text map continued past the edge: native
    // column -1 is map x 12 (tile 1), column 240 map x 253 (tile 31).
    const auto row = row_colours(s, 20, 0x0100, 8, 8);
    EXPECT_EQ(row[7], bg0_colour(s, -1));
    EXPECT_EQ(row[0], bg0_colour(s, -8));
    EXPECT_EQ(row[8 + 240], bg0_colour(s, 240));
    EXPECT_EQ(row[8 + 247], bg0_colour(s, 247));
    EXPECT_NE(bg0_colour(s, -8), bg0_colour(s, 240));
    // Affine layers continue by their transform (identity: column -8 is map x -8).
    VideoScene a;
    a.hide_sprites();
    a.palette[0] = kBackdrop;
    a.palette[5] = bgr(5, 5, 5);
    a.bgcnt(2, 0, 0, 16, false, 0, false);
    a.fill_tile8(64, 5);
    std::memset(&a.vram[16 * 0x800], 1, 16 * 16);
    a.affine(2, 256, 0, 0, 256, 0, 0);
    auto affine_row = row_colours(a, 0, 0x0402, 16, 16);
    EXPECT_EQ(affine_row[15], kBackdrop);       // outside the map without wrap
    EXPECT_EQ(affine_row[16], bgr(5, 5, 5));
    a.bgcnt(2, 0, 0, 16, false, 0, true);
    affine_row = row_colours(a, 0, 0x0402, 16, 16);
    EXPECT_EQ(affine_row[0], bgr(5, 5, 5));     // wrapped
}

TEST_F(Extended, SpritesReachTheMargins) {
    VideoScene s = busy_scene();
    auto row = row_colours(s, 42, 0x1000, 0, 16);
    for (int x = 236; x < 252; ++x) EXPECT_EQ(row[x], 0x4000 | 4) << x;
    EXPECT_EQ(row[252], kBackdrop);
    // x field 300 is native -212: in a left margin of 220, row column 8.
    s.sprite(1, 40, 0x4000 | 300, 0);
    row = row_colours(s, 42, 0x1000, 220, 0);
    EXPECT_EQ(row[7], kBackdrop);
    EXPECT_EQ(row[8], 0x4000 | 4);
    EXPECT_EQ(row[23], 0x4000 | 4);
}

int entity_at_300(int oam_index, uint16_t, uint16_t, uint16_t, int* x) {
    if (oam_index != 1) return 0;
    *x = 300;
    return 1;
}

TEST_F(Extended, EntityHookPlacesSpritesAndClearsPlainLine) {
    VideoScene s = busy_scene();
    s.sprite(1, 40, 0x4000 | 300, 0);
    bool plain = false;
    row_colours(s, 100, 0x1340, 0, 0, 0, 0, &plain);
    EXPECT_TRUE(plain);
    row_colours(s, 100, 0x1340, 8, 0, 0, 0, &plain);
    EXPECT_FALSE(plain);
    gba::g_ppu_entity_x_hook = entity_at_300;
    auto row = row_colours(s, 42, 0x1000, 0, 80, 0, 0, &plain);
    EXPECT_FALSE(plain);
    EXPECT_EQ(row[300], 0x4000 | 4);
    EXPECT_EQ(row[315], 0x4000 | 4);
    EXPECT_EQ(row[316], kBackdrop);
}

int tile_hook_answer = 0;
int tile_hook(int bg, int, int, uint16_t* entry) {
    if (bg != 0) return 0;
    *entry = 2;
    return tile_hook_answer;
}

TEST_F(Extended, MarginTileHookResults) {
    VideoScene s = busy_scene();
    gba::g_ppu_margin_tile_hook = tile_hook;
    gba::g_ppu_authentic_margins = 1;
    struct Case {
        int answer;
        uint16_t expected;
    } cases[] = {
        {1, s.palette[2 % 15 + 1]},      // the supplied entry: tile 2
        {2, bg0_colour(s, -1)},          // the VRAM entry at the wrapped map position
        {0, kBackdrop},
    };
    for (const auto& c : cases) {
        tile_hook_answer = c.answer;
        const auto row = row_colours(s, 20, 0x0100, 8, 8);
        EXPECT_EQ(row[7], c.expected) << c.answer;
    }
    // Margin lines are composed with the authentic hooks.
    tile_hook_answer = 1;
    const auto margin_line = row_colours(s, -2, 0x0100, 8, 8, 4, 0);
    EXPECT_EQ(margin_line[7], s.palette[2 % 15 + 1]);
    EXPECT_EQ(margin_line[100], s.palette[2 % 15 + 1]);
    // Pillarbox: margins black while a background is on.
    gba::g_ppu_pillarbox = 1;
    const auto boxed = row_colours(s, 20, 0x0100, 8, 8);
    EXPECT_EQ(boxed[7], 0);
    EXPECT_EQ(boxed[8], s.colours(20, 0x0100)[0]);
    EXPECT_EQ(row_colours(s, -2, 0x0100, 8, 8, 4, 0)[100], 0);  // margin line no longer composed
}

TEST_F(Extended, AuthenticMarginsIgnoreWindowsForBackgroundsOnly) {
    VideoScene s = busy_scene();
    s.reg16(0x4A, 0x0000);  // outside: nothing shows
    s.reg16(0x40, 0x00F0);
    gba::g_ppu_margin_tile_hook = tile_hook;
    tile_hook_answer = 2;
    gba::g_ppu_authentic_margins = 1;
    s.sprite(1, 40, 0x4000 | 236, 0);
    const auto row = row_colours(s, 42, 0x3100, 8, 16);
    EXPECT_EQ(row[7], bg0_colour(s, -1));     // BG0 in the left margin despite WINOUT
    EXPECT_NE(row[8 + 240], 0x4000 | 4);       // the sprite needs WINOUT bit 4 in the margin
    EXPECT_EQ(row[8 + 239], 0x4000 | 4);       // inside WIN0 it shows
}

TEST_F(Extended, NonUniformWindowsBlankTheMarginsWithTheTileHook) {
    VideoScene s = busy_scene();
    gba::g_ppu_margin_tile_hook = tile_hook;
    tile_hook_answer = 2;
    s.reg16(0x40, 0x1080);  // WIN0 covers 16..127: not uniform
    auto row = row_colours(s, 20, 0x2100, 8, 8);
    EXPECT_EQ(row[7], 0);
    EXPECT_EQ(row[8 + 240], 0);
    // Uniform line (window off): margins follow the native value.
    row = row_colours(s, 20, 0x0100, 8, 8);
    EXPECT_EQ(row[7], bg0_colour(s, -1));
}

// Shows native column 5 in the left margin, hides native column 10, and
// leaves everything else.
int column_hook(int bg, int row_x, int, int* x) {
    if (bg != 0) return 0;
    if (row_x < 8) {
        *x = 5;
        return 1;
    }
    return row_x == 8 + 10 ? -1 : 0;
}

TEST_F(Extended, MarginColumnHookRemapsListedBackgrounds) {
    VideoScene s = busy_scene();
    gba::g_ppu_margin_obj_hook = column_hook;
    gba::g_ppu_margin_obj_layers = 1;  // BG0 only
    bool plain = true;
    auto row = row_colours(s, 20, 0x0100, 8, 8, 0, 0, &plain);
    EXPECT_EQ(row[0], bg0_colour(s, 5));
    EXPECT_EQ(row[7], bg0_colour(s, 5));
    EXPECT_EQ(row[8 + 10], kBackdrop);
    EXPECT_EQ(row[8 + 11], bg0_colour(s, 11));
    EXPECT_EQ(row[8 + 240], bg0_colour(s, 240));
    EXPECT_FALSE(plain);
    // A margin column showing a native column follows that column's window.
    s.reg16(0x40, 0x0010);  // WIN0: columns 0..15 show BG0, outside shows nothing
    s.reg16(0x48, 0x0001);
    s.reg16(0x4A, 0x0000);
    gba::g_ppu_authentic_margins = 1;
    row = row_colours(s, 20, 0x2100, 8, 8);
    EXPECT_EQ(row[0], bg0_colour(s, 5));
    s.reg16(0x40, 0x0810);  // WIN0 from column 8: native column 5 is outside
    row = row_colours(s, 20, 0x2100, 8, 8);
    EXPECT_EQ(row[0], kBackdrop);
    // Backgrounds not listed are not asked.
    gba::g_ppu_margin_obj_layers = 2;
    row = row_colours(s, 20, 0x2100, 8, 8);
    EXPECT_EQ(row[0], bg0_colour(s, -8));
}

TEST_F(Extended, ForcedBlankReplacementImageAndOverlay) {
    VideoScene s = busy_scene();
    auto row = row_colours(s, 10, 0x0180, 8, 8);
    for (uint16_t c : row) ASSERT_EQ(c, 0x7FFF);
    row = row_colours(s, -1, 0x0180, 8, 8, 2, 0);  // margin line not composed stays black
    for (uint16_t c : row) ASSERT_EQ(c, 0);

    std::vector<uint16_t> image(240 * 160, bgr(31, 0, 31));
    gba::ppu_set_replacement_image(image.data());
    std::vector<uint16_t> colours(4, bgr(31, 31, 0));
    std::vector<uint8_t> alphas(4, 16);
    gba::TileLayerPolicy overlay{};
    overlay.kind = 1;
    overlay.colors = colours.data();
    overlay.alphas = alphas.data();
    overlay.origin_x = -2;
    overlay.origin_y = 10;
    overlay.columns = 4;
    overlay.rows = 1;
    overlay.stride = 4;
    gba::ppu_set_tile_layer_policy(&overlay);
    row = row_colours(s, 10, 0x0100, 8, 8);
    EXPECT_NE(row[8], bgr(31, 0, 31));   // no replacement image in the wide view
    EXPECT_NE(row[6], bgr(31, 31, 0));   // and no overlay while it is set
    gba::ppu_set_replacement_image(nullptr);
    row = row_colours(s, 10, 0x0100, 8, 8);
    EXPECT_EQ(row[6], bgr(31, 31, 0));   // overlay columns move with the margin
    EXPECT_EQ(row[9], bgr(31, 31, 0));
    EXPECT_NE(row[10], bgr(31, 31, 0));
}

} // namespace
