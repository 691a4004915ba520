// The binding option's tokens and the capture that fills them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "launcher/ui/option_binding.hpp"

using namespace tolvane;

// Follows binding tokens such as "key:4" through three steps: the label shown on a button, the
// split of a comma-separated value into three slots and back, and the capture that turns SDL
// events into a token. The capture keeps its state in the global g_option_binding_capture, so its
// test resets that first and its steps depend on their order.
TEST(OptionBinding, TokensReadAsButtonTexts) {
    char buffer[32];
    struct Case {
        const char* token;
        const char* text;
    } cases[] = {{"key:4", "A"},           {"mouse:3", "Right mouse"}, {"none", "Add..."},
                 {"", "Add..."},           {"wheel:down", "Wheel down"}, {"mouse:9", "mouse:9"},
                 {"pad:1", "pad:1"},       {"key:600", "key:600"}};
    // A token that names no known input comes back as its own text: 600, for one, lies past SDL's
    // 512 scancodes.
    for (const Case& c : cases) EXPECT_STREQ(binding_token_label(c.token, buffer, sizeof buffer), c.text) << c.token;
}

TEST(OptionBinding, SplitAndJoinKeepThreeSlots) {
    struct Case {
        const char* value;
        int clear;  // slot set to "none" before joining; -1 none
        const char* joined;
    } cases[] = {
        {"key:4,mouse:3", 1, "key:4"},
        {"key:4,key:5,key:6", 0, "none,key:5,key:6"},
        {"key:4,key:5,key:6,key:7", -1, "key:4,key:5,key:6"},
        {"key:4", -1, "key:4"},
        {"", -1, "none"},
    };
    for (const Case& c : cases) {
        char tokens[3][32];
        split_binding_tokens(c.value, tokens);
        // An empty slot in front is written as "none" so later tokens keep their places, while
        // empty slots at the end are dropped. With all three empty a single "none" remains, and a
        // fourth token is lost in the split.
        if (c.clear >= 0) std::strcpy(tokens[c.clear], "none");
        char out[128];
        join_binding_tokens(tokens, out, sizeof out);
        EXPECT_STREQ(out, c.joined) << c.value;
    }
}

TEST(OptionBinding, CaptureTakesKeyMouseAndAllowedWheel) {
    option_binding_capture_reset();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    key.key.keysym.sym = SDLK_a;
    EXPECT_EQ(option_binding_capture_event(&key), 0) << "no capture armed";
    // A nonzero widget arms the capture; until then events are left to others.
    g_option_binding_capture.widget = 7;
    EXPECT_EQ(option_binding_capture_event(&key), 1);
    EXPECT_STREQ(g_option_binding_capture.text, "key:4");

    // Emptied so the next check can only see what the wheel event writes. The armed capture still
    // returns 1 for a wheel it does not accept.
    g_option_binding_capture.text[0] = 0;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    EXPECT_EQ(option_binding_capture_event(&wheel), 1);
    EXPECT_STREQ(g_option_binding_capture.text, "") << "the wheel is not allowed";
    g_option_binding_capture.accepts_wheel = true;
    option_binding_capture_event(&wheel);
    EXPECT_STREQ(g_option_binding_capture.text, "wheel:down");

    // The copy keeps the key-down type, so only the key differs from the event captured above.
    SDL_Event escape = key;
    escape.key.keysym.sym = SDLK_ESCAPE;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    EXPECT_EQ(option_binding_capture_event(&escape), 1);
    EXPECT_EQ(g_option_binding_capture.widget, 0u) << "Escape ends the capture";
    EXPECT_STREQ(g_option_binding_capture.text, "");
}
