/*
 * Checks the colour models that imitate LCD screens. lcd_build_color_table fills a model with one
 * RGB entry for each 15-bit colour, and mapping or packing then looks pixels up in it; the raw
 * model has no table and passes pixels through. Some tests compare fixed reference colours, others
 * compare two tables or two packings of the same colour. A model has to be built before it is used
 * to map or pack.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "video/lcd_colour.hpp"

namespace {

using gba::LcdColorModel;
using gba::LcdModelConfig;
using gba::LcdScreen;

// RGB24 pixel of 5-bit levels, expanded as the compositor does.
std::array<uint8_t, 3> pixel(uint32_t r, uint32_t g, uint32_t b) {
    // Repeats the top bits at the bottom so that the full range is reached: 31 becomes 255, and 16
    // becomes 128 + 4 = 132.
    auto e = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    return {e(r), e(g), e(b)};
}

std::array<uint8_t, 3> mapped(LcdScreen screen, uint32_t r, uint32_t g, uint32_t b) {
    LcdColorModel model;
    gba::lcd_build_color_table(model, LcdModelConfig{screen, -1.0, 0}, 0);
    auto in = pixel(r, g, b);
    std::array<uint8_t, 3> out{};
    gba::lcd_map_rgb24(model, in.data(), out.data(), 1, 1);
    return out;
}

TEST(LcdColour, ReferenceColoursOfEachModel) {
    struct Case {
        const char* name;
        LcdScreen screen;
        uint32_t r, g, b;
        // The lit and unlit models raise black above zero, while classic keeps it at zero and
        // tints white.
        std::array<uint8_t, 3> expected;
    } cases[] = {
        {"classic black", LcdScreen::classic, 0, 0, 0, {0, 0, 0}},
        {"classic white", LcdScreen::classic, 31, 31, 31, {252, 238, 242}},
        {"classic red", LcdScreen::classic, 31, 0, 0, {232, 53, 111}},
        {"backlit white", LcdScreen::backlit, 31, 31, 31, {248, 248, 248}},
        {"backlit black", LcdScreen::backlit, 0, 0, 0, {7, 7, 7}},
        {"unlit black", LcdScreen::unlit, 0, 0, 0, {66, 66, 66}},
        {"frontlit black", LcdScreen::frontlit, 0, 0, 0, {48, 48, 48}},
        {"raw keeps the pixel", LcdScreen::raw, 31, 4, 17, pixel(31, 4, 17)},
    };
    for (const auto& c : cases) EXPECT_EQ(mapped(c.screen, c.r, c.g, c.b), c.expected) << c.name;
    // White stays neutral wherever panel and target share the white point.
    for (LcdScreen screen : {LcdScreen::unlit, LcdScreen::frontlit, LcdScreen::backlit}) {
        const auto white = mapped(screen, 31, 31, 31);
        EXPECT_EQ(white[0], white[1]);
        EXPECT_EQ(white[1], white[2]);
    }
}

TEST(LcdColour, LightingAndTarget) {
    LcdColorModel dim, bright, above, p3;
    gba::lcd_build_color_table(dim, LcdModelConfig{LcdScreen::unlit, 0.0, 0}, 0);
    gba::lcd_build_color_table(bright, LcdModelConfig{LcdScreen::unlit, 1.0, 0}, 0);
    // A lighting of 5.0 must be limited to 1.0, so this table has to equal the bright one byte for
    // byte.
    gba::lcd_build_color_table(above, LcdModelConfig{LcdScreen::unlit, 5.0, 0}, 0);
    gba::lcd_build_color_table(p3, LcdModelConfig{LcdScreen::backlit, -1.0, 1}, 0);
    // Each table entry is three bytes, hence the index times 3; the whole table has 32 * 32 * 32 =
    // 32768 entries.
    const uint32_t grey = gba::lcd_colour_index(16, 16, 16);
    // A higher lighting raises the gamma: mid grey gets darker.
    EXPECT_GT(dim.rgb_table[grey * 3], bright.rgb_table[grey * 3]);
    EXPECT_EQ(std::memcmp(bright.rgb_table.get(), above.rgb_table.get(), 32768 * 3), 0);
    // The Display P3 target gives other colours, white still neutral.
    LcdColorModel srgb;
    gba::lcd_build_color_table(srgb, LcdModelConfig{LcdScreen::backlit, -1.0, 0}, 0);
    const uint32_t white = gba::lcd_colour_index(31, 31, 31);
    EXPECT_EQ(p3.rgb_table[white * 3], srgb.rgb_table[white * 3]);
    EXPECT_NE(std::memcmp(p3.rgb_table.get(), srgb.rgb_table.get(), 32768 * 3), 0);
}

TEST(LcdColour, ModelNames) {
    struct Case {
        const char* text;
        bool accepted;
        LcdScreen screen;
    } cases[] = {
        {"raw", true, LcdScreen::raw},         {"unlit", true, LcdScreen::unlit},
        {"frontlit", true, LcdScreen::frontlit}, {"backlit", true, LcdScreen::backlit},
        {"classic", true, LcdScreen::classic}, {"Unlit", false, LcdScreen::backlit},
        {"frontlit ", false, LcdScreen::backlit}, {"", false, LcdScreen::backlit},
        {"back", false, LcdScreen::backlit},
    };
    for (const auto& c : cases) {
        // Preset to a known value so that a refused name can be seen to leave the output alone.
        // Names must match exactly: a capital, a trailing space, a prefix or an empty text is
        // refused.
        LcdScreen screen = LcdScreen::backlit;
        EXPECT_EQ(gba::parse_lcd_model_name(c.text, std::strlen(c.text), &screen), c.accepted) << c.text;
        EXPECT_EQ(screen, c.screen) << c.text;
    }
}

TEST(LcdColour, TexelPacking) {
    // Three different levels, so swapped channels show. They expand to 255, 66 and 16, which packs
    // to 0xFFFF4210 as ARGB and 0xFF1042FF as ABGR.
    const auto px = pixel(31, 8, 2);
    uint32_t texel = 0;
    // Raw: no table; packing uses the source pixel.
    LcdColorModel raw;
    // Packing 2 is requested, yet a raw model gets neither table.
    gba::lcd_build_color_table(raw, LcdModelConfig{LcdScreen::raw, -1.0, 0}, 2);
    EXPECT_TRUE(raw.raw);
    EXPECT_FALSE(raw.rgb_table);
    EXPECT_FALSE(raw.texel_table);
    gba::pack_rgb24_texels(raw, px.data(), &texel, 1, 1, false);
    EXPECT_EQ(texel, 0xFF000000u | (px[0] << 16) | (px[1] << 8) | px[2]);
    gba::pack_rgb24_texels(raw, px.data(), &texel, 1, 1, true);
    EXPECT_EQ(texel, 0xFF000000u | (px[2] << 16) | (px[1] << 8) | px[0]);

    LcdColorModel classic;
    gba::lcd_build_color_table(classic, LcdModelConfig{LcdScreen::classic, -1.0, 0}, 2);
    ASSERT_TRUE(classic.texel_table);
    const uint8_t* entry = &classic.rgb_table[gba::lcd_colour_index(31, 8, 2) * 3];
    const uint32_t abgr = 0xFF000000u | (entry[2] << 16) | (entry[1] << 8) | entry[0];
    const uint32_t argb = 0xFF000000u | (entry[0] << 16) | (entry[1] << 8) | entry[2];
    // Packing 2 stores ABGR texels, with red in the lowest byte.
    EXPECT_EQ(classic.texel_table[gba::lcd_colour_index(31, 8, 2)], abgr);
    gba::pack_rgb24_texels(classic, px.data(), &texel, 1, 1, true);
    EXPECT_EQ(texel, abgr);
    // Packing 2 asked for ARGB falls back to the RGB table.
    gba::pack_rgb24_texels(classic, px.data(), &texel, 1, 1, false);
    EXPECT_EQ(texel, argb);
    // Changes the packing of an existing model; the table now holds ARGB without another call to
    // build the colours.
    gba::lcd_set_texel_packing(classic, 1);
    EXPECT_EQ(classic.texel_table[gba::lcd_colour_index(31, 8, 2)], argb);
    gba::lcd_set_texel_packing(raw, 1);
    EXPECT_FALSE(raw.texel_table);
    EXPECT_STREQ(gba::texture_packing_backend_name(), "HLE (fused native texture packing; RGB24 capability fallback)");
}

TEST(LcdColour, MapInPlaceAndEmptyFrames) {
    LcdColorModel classic;
    gba::lcd_build_color_table(classic, LcdModelConfig{LcdScreen::classic, -1.0, 0}, 0);
    std::vector<uint8_t> frame = {0xFF, 0xFF, 0xFF, 0, 0, 0};
    // Source and destination are the same buffer, so each pixel has to be read completely before
    // it is written.
    gba::lcd_map_rgb24(classic, frame.data(), frame.data(), 2, 1);
    EXPECT_EQ(frame, (std::vector<uint8_t>{252, 238, 242, 0, 0, 0}));
    gba::lcd_map_rgb24(classic, frame.data(), frame.data(), 0, 5);
    // Both sizes are checked, not just their product: -1 * -1 is 1 and would otherwise count as
    // one pixel.
    gba::lcd_map_rgb24(classic, frame.data(), frame.data(), -1, -1);
    EXPECT_EQ(frame[0], 252);
}

} // namespace
