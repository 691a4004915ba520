// The Game Boy keys in "runtime_prefs.ini": reading, no key in two slots,
// and the in-place rewrite of the sixteen entries.
#include "launcher/input/gb_prefs.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/input/binding_files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using binding_files::put;
using binding_files::slurp;

// Loads small preference files and checks which key ends up in which slot, through a key helper
// that takes an input number and slot 0 or 1. The inputs run from 0 for up, over 4 for a, 5 for b
// and 6 for start, to 7 for select. A key may sit in one slot only, and 0 means the slot is empty.
class GbPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("gb_prefs");
        file_ = dir_ / "runtime_prefs.ini";
    }
    int32_t key(int input, int slot) { return gb_prefs_get_key(file_.c_str(), input, slot); }
    fs::path dir_, file_;
};

TEST_F(GbPrefs, AKeyTheUserMovedLeavesItsDefaultInput) {
    // 82 is up's default key. Once the file gives it to a, up's first slot has to become empty.
    put(file_, "keyboard.a.0=key:82\n");
    gb_prefs_load(file_.c_str());
    EXPECT_EQ(key(4, 0), 82);
    EXPECT_EQ(key(0, 0), 0);

    put(file_, "keyboard.a.1=key:9\nkeyboard.b.1=key:9\n");
    gb_prefs_load(file_.c_str());
    EXPECT_EQ(key(4, 1), 9);
    EXPECT_EQ(key(5, 1), 0) << "the lower input keeps it";

    put(file_, "keyboard.start.1=key:13\n");
    gb_prefs_load(file_.c_str());
    EXPECT_EQ(key(6, 1), 13) << "the user's choice wins over a's default second key";
    EXPECT_EQ(key(4, 1), 0);
}

TEST_F(GbPrefs, MovingZToStartRewritesTheEntries) {
    put(file_, "volume=7\n  keyboard.a.0 = key:29\n# keyboard.b.0=key:1\n");
    gb_prefs_load(file_.c_str());
    // Z is scancode 29 and belongs to a, so a's line turns to none. It is rewritten in place
    // without its spaces, the commented line stays, and the missing entries follow, starting with
    // up.
    gb_prefs_set_key(file_.c_str(), 6, 1, SDL_SCANCODE_Z);
    const std::string text = slurp(file_);
    EXPECT_EQ(text.rfind("volume=7\nkeyboard.a.0=none\n# keyboard.b.0=key:1\nkeyboard.up.0=key:82\n", 0), 0u) << text;
    EXPECT_NE(text.find("keyboard.start.1=key:29\n"), std::string::npos);
    EXPECT_NE(text.find("keyboard.select.1=key:229\n"), std::string::npos);
    gb_prefs_set_key(file_.c_str(), 6, 1, 515);
    EXPECT_EQ(key(6, 1), SDL_SCANCODE_Z) << "a mouse code is refused";
    // Input 8 is one past the last, so there is no slot to set.
    gb_prefs_set_key(file_.c_str(), 8, 0, 5);
    gb_prefs_reset_keys(file_.c_str());
    EXPECT_EQ(key(4, 0), SDL_SCANCODE_Z);
    EXPECT_EQ(key(6, 1), 0);
}

TEST_F(GbPrefs, Values) {
    // An explicit none empties the slot, while an unreadable value leaves the default in place.
    // The line after the semicolon is a comment, so a keeps Z.
    put(file_, "[any]\nkeyboard.up.0=none\nkeyboard.down.0=bogus\nkeyboard.left.1 = key:30\n;keyboard.a.0=key:1\n");
    gb_prefs_load(file_.c_str());
    EXPECT_EQ(key(0, 0), 0);
    EXPECT_EQ(key(1, 0), SDL_SCANCODE_DOWN);
    EXPECT_EQ(key(2, 1), 30);
    EXPECT_EQ(key(4, 0), SDL_SCANCODE_Z);
}

} // namespace
