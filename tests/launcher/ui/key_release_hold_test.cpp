// Key releases that would hide a press from the frame.
#include "launcher/ui/key_release_hold.hpp"

#include <gtest/gtest.h>

using tolvane::KeyReleaseHold;

namespace {

SDL_Event key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

} // namespace

// A release in the frame of its press waits for the next frame; a release
// of a key pressed in an earlier frame, and other events, pass at once.
TEST(KeyReleaseHold, OnlyAReleaseInTheFrameOfItsPressWaits) {
    KeyReleaseHold hold;
    EXPECT_FALSE(hold.defer(key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE)));
    EXPECT_FALSE(hold.defer(key(SDL_KEYDOWN, SDL_SCANCODE_A)));
    EXPECT_FALSE(hold.defer(key(SDL_KEYUP, SDL_SCANCODE_SPACE))) << "pressed in an earlier frame";
    EXPECT_TRUE(hold.defer(key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE)));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(hold.defer(motion));
    std::vector<SDL_Event> held = hold.next_frame();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].type, SDL_KEYUP);
    EXPECT_EQ(held[0].key.keysym.scancode, SDL_SCANCODE_BACKSPACE);
    // The next frame: its held release and A's release pass.
    EXPECT_FALSE(hold.defer(held[0]));
    EXPECT_FALSE(hold.defer(key(SDL_KEYUP, SDL_SCANCODE_A)));
    EXPECT_TRUE(hold.next_frame().empty());
}
