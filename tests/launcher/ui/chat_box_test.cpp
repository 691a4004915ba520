// Sending a chat line from the chat box's input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hosted_model.hpp"
#include "launcher/ui/chat_box.hpp"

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
