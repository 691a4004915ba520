// The chat box's input: what it sends, and emoji typed into it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/chat_box.hpp"
#include "launcher/ui/emoji.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "stand_in_emoji.hpp"

using namespace tolvane;

namespace {

// Records the lines it is given. The channel carries a raw pointer to this object, so the fake
// must stay in place for as long as the channel is used.
struct FakeChannel {
    std::vector<std::string> sent;
    // Handed back as the result of a send: 0 is success, anything else a failure.
    int fail = 0;
    ChatChannel channel() {
        return {this,
                [](void* c, const char* text) {
                    auto& f = *static_cast<FakeChannel*>(c);
                    // Stored before the result is returned, so a line whose send fails is recorded
                    // as well.
                    f.sent.push_back(text);
                    return int32_t(f.fail);
                },
                nullptr, nullptr};
    }
};

} // namespace

TEST(ChatBox, BlanksAreTrimmedAndABlankLineIsNotSent) {
    auto model = launcher_test::hosted_model(nullptr);
    FakeChannel fake;
    NetplayChatInput input{};
    std::strcpy(input.input, "   ");
    chat_send_input(model.get(), fake.channel(), input, "Chat is not available in this room.");
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_STREQ(input.input, "   ") << "left unchanged";
    // Blanks go from both ends while the one between the words stays. After a successful send the
    // buffer is emptied.
    std::strcpy(input.input, "  hello there  ");
    chat_send_input(model.get(), fake.channel(), input, "Chat is not available in this room.");
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0], "hello there");
    EXPECT_STREQ(input.input, "");
}

TEST(ChatBox, AFailedSendKeepsTheInputAndSaysSo) {
    auto model = launcher_test::hosted_model(nullptr);
    FakeChannel fake;
    fake.fail = 1;
    NetplayChatInput input{};
    std::strcpy(input.input, "gg");
    // The last argument is the text that lands in netplay_status when the send fails. The input is
    // kept, so the player can try again without retyping.
    chat_send_input(model.get(), fake.channel(), input, "Server chat is not available right now.");
    EXPECT_STREQ(input.input, "gg");
    EXPECT_STREQ(model->netplay_status, "Server chat is not available right now.");
}

TEST(ChatBox, ALineLeavesWithTheEmojiNotTheGlyphCachesCodePoints) {
    auto model = launcher_test::hosted_model(nullptr);
    FakeChannel fake;
    EmojiGlyphCache& cache = g_emoji_glyph_cache;
    // The glyph cache is global. It is cleared here and again at the end so that the handmade
    // entry does not reach other tests.
    cache = EmojiGlyphCache{};
    cache.entries.resize(1);
    // Binds the emoji to the cache's first code point by hand, as if its glyph had already been
    // given out, so no renderer is needed.
    cache.entries[0].sequence = "\xF0\x9F\x98\x80";  // U+1F600
    cache.entries[0].code_point = cache.first_code_point;
    cache.entries[0].handed_out = true;
    char point[8];
    const uint32_t cp = cache.first_code_point;
    // Writes the code point as UTF-8: four bytes above 0xFFFF, otherwise three, which is right
    // from 0x800 up. For example, 0xE000 would give EE 80 80.
    if (cp > 0xFFFF)
        std::snprintf(point, sizeof point, "%c%c%c%c", 0xF0 | (cp >> 18), 0x80 | ((cp >> 12) & 0x3F),
                      0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
    else
        std::snprintf(point, sizeof point, "%c%c%c", 0xE0 | (cp >> 12), 0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
    NetplayChatInput input{};
    // The blanks around the text make this check trimming and the change back to the emoji in one
    // line.
    std::snprintf(input.input, sizeof input.input, " hi %s ", point);
    chat_send_input(model.get(), fake.channel(), input, "Chat is not available in this room.");
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0], "hi \xF0\x9F\x98\x80");
    cache = EmojiGlyphCache{};
}

// Typing an emoji into the chat input turns it into its glyph at once, and
// the next key lands after it; the line still leaves as the emoji.
TEST(ChatBox, TypedEmojiBecomeGlyphsWhileTyping) {
    auto model = launcher_test::hosted_model(nullptr);
    FakeChannel fake;
    EmojiGlyphCache& cache = g_emoji_glyph_cache;
    cache = EmojiGlyphCache{};
    cache.pixel_size = 16;
    cache.renderer.find_next = launcher_test::bracketed;
    cache.renderer.render = launcher_test::one_pixel;
    NetplayChatInput input{};
    const LauncherTheme theme = launcher_theme_for("gba");
    {
        test_support::HeadlessPage page([&] {
            draw_chat_box(model.get(), theme, fake.channel(), {"chat", "CHAT", "Nothing yet.", "Say hello", "failed"},
                          input);
        });
        ASSERT_TRUE(page.click("Say hello"));  // focuses the input
        // Queued characters reach the buffer when a frame draws the focused input, so frames must
        // run before the text is checked.
        ImGui::GetIO().AddInputCharactersUTF8("hi [wave]");
        page.frames(2);
        const uint32_t point = cache.code_point_for("[wave]");
        // A result of 0 would mean that no glyph was assigned, and the comparison below would
        // prove nothing.
        ASSERT_NE(point, 0u);
        char glyph[8] = {};
        emoji_encode_text("[wave]", glyph, sizeof glyph);
        EXPECT_EQ(std::string(input.input), std::string("hi ") + glyph);
        // The glyph is shorter than the six bytes of [wave], so a cursor left at its old offset
        // would be wrong. The "!" shows that it was moved to just after the glyph.
        ImGui::GetIO().AddInputCharactersUTF8("!");
        page.frames(2);
        EXPECT_EQ(std::string(input.input), std::string("hi ") + glyph + "!");
        // Typed before the last character, the glyph keeps the cursor after it.
        ImGuiIO& io = ImGui::GetIO();
        // Maps the left arrow to slot 100 of KeysDown. Holding it for one frame and then releasing
        // it moves the cursor one step, from behind the "!" to in front of it.
        io.KeyMap[ImGuiKey_LeftArrow] = 100;
        io.KeysDown[100] = true;
        page.frames(1);
        io.KeysDown[100] = false;
        page.frames(1);
        io.AddInputCharactersUTF8("[ok]");
        page.frames(2);
        // The "?" must land between the second glyph and the "!", which gives hi [wave][ok]?! once
        // the glyphs are read as emoji.
        io.AddInputCharactersUTF8("?");
        page.frames(2);
        char second[8] = {};
        emoji_encode_text("[ok]", second, sizeof second);
        EXPECT_EQ(std::string(input.input), std::string("hi ") + glyph + second + "?!");
    }
    chat_send_input(model.get(), fake.channel(), input, "failed");
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0], "hi [wave][ok]?!");
    // Cleared after the send, because turning glyphs back into their sequences needs the cache's
    // entries.
    cache = EmojiGlyphCache{};
}
