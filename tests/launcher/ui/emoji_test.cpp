// Emoji sequences in UTF-8 text and the flag sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/ui/emoji.hpp"

using namespace tolvane;

namespace {

std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) s += char(c);
    else if (c < 0x800) s += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    else if (c < 0x10000) s += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    else
        s += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
              char(0x80 | (c & 0x3F))};
    return s;
}

std::string seq(std::initializer_list<uint32_t> points) {
    std::string s;
    for (uint32_t c : points) s += utf8(c);
    return s;
}

// A sheet of 26 x 26 cells of `cell` pixels, with only cell (D, E) painted.
uint8_t* sheet(int width, int height, int cell_w, int cell_h) {
    uint8_t* p = static_cast<uint8_t*>(std::calloc(size_t(width) * size_t(height), 4));
    for (int y = 0; y < cell_h; ++y)
        for (int x = 0; x < cell_w; ++x) {
            uint8_t* px = p + (size_t(3 * cell_h + y) * size_t(width) + size_t(4 * cell_w + x)) * 4;
            px[0] = 200, px[1] = 10, px[2] = 30, px[3] = 255;
        }
    return p;
}

} // namespace

TEST(Emoji, SequenceTable) {
    struct Case {
        std::string text;
        size_t offset, length;  // length 0: no emoji
    } cases[] = {
        {seq({0x2764}), 0, 0},                          // text default alone
        {seq({0x2764, 0xFE0F}), 0, 6},
        {seq({0x1F44D, 0x1F3FD}), 0, 8},                // skin tone joins its base
        {seq({0x1F3FD, 0x1F3FD}), 0, 4},                // a modifier takes no modifier
        {seq({0x1F469, 0x200D, 0x1F4BB}), 0, 11},       // joined by the joiner
        {seq({0x1F469, 0x200D, 'a'}), 0, 4},            // a joiner without an emoji stays text
        {seq({'1', 0xFE0F, 0x20E3}), 0, 7},
        {seq({'1', 0x20E3}), 0, 4},
        {seq({'1', 'a'}), 0, 0},
        {seq({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 0, 28},
        {seq({0x1F3F4, 0xE0067, 0xE0062, 0xE0065}), 0, 4},  // tags without their cancel tag
        {seq({0x1F1E9}), 0, 4},
        {seq({0x1F1E9, 0x1F1EA}), 0, 8},
        {"ab" + seq({0x1F600}) + "c", 2, 4},
        {"caf\xC3\xA9 \xE2\x82", 0, 0},                 // a cut character at the end
    };
    for (const Case& c : cases) {
        size_t offset = 99, length = 99;
        int found = find_next_emoji(c.text.data(), c.text.size(), 0, &offset, &length);
        EXPECT_EQ(found, c.length ? 1 : 0) << c.text;
        if (found) {
            EXPECT_EQ(offset, c.offset) << c.text;
            EXPECT_EQ(length, c.length) << c.text;
        }
    }
    size_t o = 0, l = 0;
    EXPECT_EQ(find_next_emoji(nullptr, 4, 0, &o, &l), 0);
}

TEST(Emoji, DecodingNeverReadsPastTheText) {
    const uint8_t cut[] = {0xF0, 0x9F, 0x98};  // three bytes of a four-byte character
    uint32_t c = 0;
    EXPECT_EQ(utf8_decode_one(cut, sizeof cut, &c), 1);
    EXPECT_EQ(c, 0xFFFDu);
    EXPECT_EQ(emoji_sequence_length(cut, sizeof cut), 0u);
    // A regional indicator followed by the first bytes of another.
    std::string text = seq({0x1F1E9}) + "\xF0\x9F\x87";
    EXPECT_EQ(emoji_sequence_length(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 4u);
}

TEST(Emoji, FlagSheetCellsAndScaling) {
    EXPECT_EQ(load_flag_sheet_pixels(sheet(255, 260, 9, 10), 255, 260), 0) << "not a multiple of 26";
    EXPECT_FALSE(flag_sheet_loaded());
    ASSERT_EQ(load_flag_sheet_pixels(sheet(260, 260, 10, 10), 260, 260), 1);
    EXPECT_TRUE(flag_sheet_has('D', 'E'));
    EXPECT_TRUE(flag_sheet_has('d', 'e'));
    EXPECT_FALSE(flag_sheet_has('E', 'D'));
    EXPECT_FALSE(flag_sheet_has('1', 'E'));
    EXPECT_EQ(load_flag_sheet_pixels(sheet(255, 260, 9, 10), 255, 260), 0);
    EXPECT_TRUE(flag_sheet_has('D', 'E')) << "a refused sheet keeps the earlier one";

    std::string de = seq({0x1F1E9, 0x1F1EA});
    char a = 0, b = 0;
    ASSERT_EQ(flag_pair_letters(de.data(), de.size(), &a, &b), 1);
    EXPECT_EQ(a, 'D');
    EXPECT_EQ(b, 'E');
    EmojiImage image{};
    ASSERT_EQ(render_emoji_image(de.data(), de.size(), 20, &image), 1);
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.pixels[0], 200);
    EXPECT_EQ(image.pixels[3], 255);
    free_emoji_image(&image);
    EXPECT_EQ(image.pixels, nullptr);
    std::string fr = seq({0x1F1EB, 0x1F1F7});
    EXPECT_EQ(render_emoji_image(fr.data(), fr.size(), 20, &image), 0) << "an empty cell and no rasteriser";
    EXPECT_STREQ(emoji_backend_name(), "none");
}
