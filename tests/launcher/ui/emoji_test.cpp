// Emoji sequences in UTF-8 text and the flag sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/ui/emoji.hpp"
#include "launcher/ui/launcher_fonts.hpp"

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
    // An empty cell goes to the colour rasteriser, which draws this flag
    // wider than high; the sheet's flags are square.
    std::string fr = seq({0x1F1EB, 0x1F1F7});
    if (emoji_backend_available()) {
        ASSERT_EQ(render_emoji_image(fr.data(), fr.size(), 20, &image), 1);
        EXPECT_EQ(image.height, 20);
        free_emoji_image(&image);
    } else {
        EXPECT_EQ(render_emoji_image(fr.data(), fr.size(), 20, &image), 0);
        EXPECT_STREQ(emoji_backend_name(), "none");
    }
}

namespace {

struct Pixel {
    int r, g, b, a;
};
Pixel at(const EmojiImage& image, double fx, double fy) {
    const uint8_t* p = image.pixels + (size_t(int(fy * image.height)) * size_t(image.width) + size_t(int(fx * image.width))) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool colour_font_installed() {
    return std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
}

} // namespace

TEST(Emoji, TheColourFontDrawsWholeSequencesAtTheAskedHeight) {
    if (!colour_font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji not installed";
    ASSERT_EQ(emoji_backend_available(), 1);
    EXPECT_STREQ(emoji_backend_name(), "freetype");
    EmojiImage image{};
    std::string grin = seq({0x1F600});
    ASSERT_EQ(render_color_emoji(grin.data(), grin.size(), 32, &image), 1);
    EXPECT_EQ(image.height, 32);
    EXPECT_GE(image.width, 28);
    EXPECT_LE(image.width, 40);
    Pixel cheek = at(image, 0.5, 0.15);  // the forehead
    EXPECT_EQ(cheek.a, 255);
    EXPECT_GT(cheek.r, 180) << "a yellow face";
    EXPECT_GT(cheek.g, 120);
    EXPECT_LT(cheek.b, 110);
    EXPECT_EQ(at(image, 0.0, 0.0).a, 0) << "transparent corner";
    free_emoji_image(&image);

    // Joined and modified sequences are one picture, not a row of parts.
    for (const std::string& one : {seq({0x1F469, 0x200D, 0x1F4BB}), seq({0x1F44D, 0x1F3FD}), seq({0x2764, 0xFE0F})}) {
        ASSERT_EQ(render_color_emoji(one.data(), one.size(), 32, &image), 1) << one;
        EXPECT_LE(image.width, 44) << one;
        free_emoji_image(&image);
    }
    std::string france = seq({0x1F1EB, 0x1F1F7});
    ASSERT_EQ(render_color_emoji(france.data(), france.size(), 64, &image), 1);
    Pixel left = at(image, 0.25, 0.5), right = at(image, 0.75, 0.5);
    EXPECT_GT(left.b, left.r + 60) << "blue at the hoist";
    EXPECT_GT(right.r, right.b + 60) << "red at the fly";
    free_emoji_image(&image);

    EXPECT_EQ(render_color_emoji("a", 1, 32, &image), 0) << "a letter has no colour picture";
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(render_color_emoji(grin.data(), grin.size(), 1025, &image), 0) << "over 1,024 high";
    EXPECT_EQ(render_color_emoji(grin.data(), grin.size(), 0, &image), 0);
    EXPECT_EQ(render_color_emoji(grin.data(), 0, 32, &image), 0);
}

// Both ranges the cache may take its points from: above U+FFFF, and plane 0's
// private-use area where the font atlas holds 16-bit characters only.
TEST(Emoji, DecodingRestoresCachedSequencesWithinTheBuffer) {
    EmojiGlyphCache& cache = g_emoji_glyph_cache;
    for (uint32_t first : {kEmojiFirstCodePoint, kEmojiFirstPlaneZeroCodePoint}) {
        cache = EmojiGlyphCache{};
        cache.first_code_point = first;
        cache.entries.resize(3);
        const std::string sequences[] = {seq({0x1F600}), seq({0x1F44D, 0x1F3FD}), seq({0x1F97E})};
        for (uint32_t k = 0; k < 3; ++k) {
            cache.entries[k].sequence = sequences[k];
            cache.entries[k].code_point = first + k;
            cache.entries[k].handed_out = k != 2;  // the third never rendered
        }
        const uint32_t other = first == kEmojiFirstCodePoint ? kEmojiFirstPlaneZeroCodePoint : kEmojiFirstCodePoint;
        char out[kEmojiDecodeSize];
        struct Case {
            std::string text, expected;
        } cases[] = {
            {"hi " + utf8(first) + utf8(first + 1) + "!", "hi " + seq({0x1F600}) + seq({0x1F44D, 0x1F3FD}) + "!"},
            {utf8(first + 2), utf8(first + 2)},  // never handed out: the user's own character
            {utf8(first + 3), utf8(first + 3)},  // past the cache: kept
            {utf8(first - 1), utf8(first - 1)},
            {utf8(other), utf8(other)},          // the range this cache does not use
            {std::string(2000, 'a'), std::string(1023, 'a')},
            {std::string(1021, 'x') + utf8(first), std::string(1021, 'x')},  // the sequence would not fit
            {"ab\xF0\x9F", "ab\xF0\x9F"},  // a cut lead copies byte by byte up to the end
            {"\xE2\x82z", "\xE2\x82z"},
        };
        for (const Case& c : cases) {
            emoji_decode_text(c.text.c_str(), out);
            EXPECT_EQ(std::string(out), c.expected) << std::hex << first << ": " << c.text.substr(0, 40);
        }
    }
    // A cut four-byte lead right before the terminator: nothing after it is read.
    char out[kEmojiDecodeSize];
    const char peer[] = {'a', 'b', '\xF0', '\x9F', 0, 'X', 'Y', 0};
    std::memset(out, 0x55, sizeof out);
    emoji_decode_text(peer, out);
    EXPECT_STREQ(out, "ab\xF0\x9F");
    EXPECT_EQ(out[5], 0x55) << "bytes past the text's end were copied";
    emoji_decode_text(nullptr, out);
    EXPECT_STREQ(out, "");
    cache = EmojiGlyphCache{};
}
