// Sending a chat line from the chat box's input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosted_model.hpp"
#include "launcher/ui/chat_box.hpp"
#include "launcher/ui/launcher_fonts.hpp"

using namespace tolvane;

namespace {

struct FakeChannel {
    std::vector<std::string> sent;
    int fail = 0;
    ChatChannel channel() {
        return {this,
                [](void* c, const char* text) {
                    auto& f = *static_cast<FakeChannel*>(c);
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
    chat_send_input(model.get(), fake.channel(), input, "Server chat is not available right now.");
    EXPECT_STREQ(input.input, "gg");
    EXPECT_STREQ(model->netplay_status, "Server chat is not available right now.");
}

TEST(ChatBox, ALineLeavesWithTheEmojiNotTheGlyphCachesCodePoints) {
    auto model = launcher_test::hosted_model(nullptr);
    FakeChannel fake;
    EmojiGlyphCache& cache = g_emoji_glyph_cache;
    cache = EmojiGlyphCache{};
    cache.entries.resize(1);
    cache.entries[0].sequence = "\xF0\x9F\x98\x80";  // U+1F600
    cache.entries[0].code_point = cache.first_code_point;
    cache.entries[0].handed_out = true;
    char point[8];
    const uint32_t cp = cache.first_code_point;
    if (cp > 0xFFFF)
        std::snprintf(point, sizeof point, "%c%c%c%c", 0xF0 | (cp >> 18), 0x80 | ((cp >> 12) & 0x3F),
                      0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
    else
        std::snprintf(point, sizeof point, "%c%c%c", 0xE0 | (cp >> 12), 0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
    NetplayChatInput input{};
    std::snprintf(input.input, sizeof input.input, " hi %s ", point);
    chat_send_input(model.get(), fake.channel(), input, "Chat is not available in this room.");
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0], "hi \xF0\x9F\x98\x80");
    cache = EmojiGlyphCache{};
}
