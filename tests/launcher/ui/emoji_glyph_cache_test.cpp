// The emoji glyph cache: private code points from U+F0000, at most 1,024
// sequences, and text that stays text once the cache is full.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <string>

#include "launcher/ui/launcher_fonts.hpp"

using namespace tolvane;

namespace {

// A stand-in scanner: "[...]" is one sequence.
bool bracketed(const char* text, size_t from, size_t* start, size_t* length) {
    const char* open = std::strchr(text + from, '[');
    const char* close = open ? std::strchr(open, ']') : nullptr;
    if (!close) return false;
    *start = size_t(open - text);
    *length = size_t(close - open) + 1;
    return true;
}

bool one_pixel(const std::string&, int, int* w, int* h, std::vector<uint8_t>* pixels) {
    *w = *h = 1;
    pixels->assign(4, 0xFF);
    return true;
}

std::string utf8(uint32_t cp) {
    return {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
            char(0x80 | (cp & 0x3F))};
}

struct GlyphCache : ::testing::Test {
    void SetUp() override {
        // This ImGui build's atlas holds 16-bit characters only: every private
        // code point then stays text, and the cache's own bounds are not reached.
        if (uint32_t(IM_UNICODE_CODEPOINT_MAX) < 0xF03FFu) GTEST_SKIP() << "font atlas holds 16-bit characters only";
        g_emoji_glyph_cache = EmojiGlyphCache{};
        g_emoji_glyph_cache.pixel_size = 16;
        g_emoji_glyph_cache.renderer.find_next = bracketed;
        g_emoji_glyph_cache.renderer.render = one_pixel;
    }
    void TearDown() override { g_emoji_glyph_cache = EmojiGlyphCache{}; }
    static std::string sequence(int i) { return "[" + std::to_string(i) + "]"; }
};

} // namespace

TEST_F(GlyphCache, The1024thSequenceGetsTheLastCodePointAndThe1025thStaysText) {
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    EXPECT_EQ(c.code_point_for(sequence(1)), 0xF0000u);
    for (int i = 2; i < 1024; ++i) c.code_point_for(sequence(i));
    EXPECT_EQ(c.code_point_for(sequence(1024)), 0xF03FFu);
    EXPECT_EQ(c.code_point_for(sequence(1025)), 0u);
    EXPECT_EQ(c.entries.size(), 1024u);
    EXPECT_EQ(c.code_point_for(sequence(1)), 0xF0000u) << "a cached sequence keeps its code point";

    char out[64];
    const std::string text = "a" + sequence(1024) + "b" + sequence(1025);
    emoji_encode_text(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "a" + utf8(0xF03FF) + "b" + sequence(1025));
}

TEST_F(GlyphCache, ASequenceThatCannotBeRenderedStaysTextAndKeepsItsPlace) {
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    c.renderer.render = [](const std::string&, int, int*, int*, std::vector<uint8_t>*) { return false; };
    EXPECT_EQ(c.code_point_for("[x]"), 0u);
    c.renderer.render = one_pixel;
    EXPECT_EQ(c.code_point_for("[y]"), 0xF0001u);
    c.rerender(20);
    EXPECT_EQ(c.code_point_for("[x]"), 0xF0000u) << "a new size renders the entry again";
}

// The font atlas of this ImGui build holds 16-bit characters only, so the
// private code points above U+FFFF reach no custom glyph: the atlas leaves
// them out and they draw as the font's missing-glyph mark.
TEST(GlyphAtlas, PrivateCodePointsLieBeyondTheAtlasCharacters) {
    EXPECT_GT(kEmojiFirstCodePoint, uint32_t(IM_UNICODE_CODEPOINT_MAX));
}
