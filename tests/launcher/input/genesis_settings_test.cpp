// The six-button pad sections of "settings.ini".
#include "launcher/input/genesis_settings.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/input/binding_files.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using binding_files::put;
using binding_files::slurp;

// Exercises the keyboard and pad settings of the six-button controller, mostly by writing a
// settings file, changing one control and comparing the resulting text. Players are numbered from
// 0 in the calls and from 1 in the section names. Loaded settings live in a global, so setup
// clears its loaded flag to stop one test's values from reaching the next.
class GenesisSettings : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("genesis_settings");
        file_ = dir_ / "settings.ini";
        g_genesis_settings.loaded = false;
    }
    fs::path dir_, file_;
};

TEST_F(GenesisSettings, AMissingFileGetsOnlyThatPlayersSection) {
    // Player 1 and control 4 lead to key.A in [input.p2], and Q is scancode 20. The other 23
    // entries are written with their defaults.
    genesis_settings_set_key(file_.c_str(), 1, 4, SDL_SCANCODE_Q);
    EXPECT_EQ(slurp(file_),
              "[input.p2]\nkey.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 20\nkey.B = 16\n"
              "key.C = 54\nkey.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
              "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
              "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
              "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n");
}

TEST_F(GenesisSettings, RewriteKeepsEverythingElse) {
    // Holds near misses the rewrite must leave alone: key.Upper only begins like key.Up, and
    // [Input.P1] differs in case.
    put(file_, "[video]\nscale = 3\n[input.p1]\n# mine\n  key.Up = 5\nkey.Upper = 9\nother = 1\n\n[Input.P1]\nkey.A = 7\n");
    genesis_settings_load(file_.c_str());
    EXPECT_EQ(genesis_settings_get_key(file_.c_str(), 0, 0), 5);
    EXPECT_EQ(genesis_settings_get_key(file_.c_str(), 0, 4), SDL_SCANCODE_Z) << "[Input.P1] is no player section";
    // Control 7 is Start and kind 2 an axis, so index 5 with sign 1 is written as axis:5:+.
    genesis_settings_set_pad(file_.c_str(), 0, 7, 2, 5, 1);
    const std::string text = slurp(file_);
    EXPECT_EQ(text.rfind("[video]\nscale = 3\n[input.p1]\n# mine\nkey.Up = 5\nkey.Upper = 9\nother = 1\nkey.Down = 81\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("pad.Start = axis:5:+\n"), std::string::npos);
    // The missing entries go in before the blank line that ends the section, not after it.
    EXPECT_NE(text.find("pad.Mode = button:4\n\n[Input.P1]\nkey.A = 7\n"), std::string::npos) << text;
}

TEST_F(GenesisSettings, PadValues) {
    put(file_, "[input.p3]\npad.A = axis:3\npad.B = axis:2:-\npad.C = none\npad.X = button:7\nkey.Y = abc\n");
    genesis_settings_load(file_.c_str());
    const struct {
        // Kind 0 is none, 1 a button and 2 an axis. An axis without a sign counts as plus, and
        // control 0, absent from the file, shows the default button 11.
        int control, kind, index, sign;
    } cases[] = {{4, 2, 3, 1}, {5, 2, 2, -1}, {6, 0, 0, 0}, {8, 1, 7, 0}, {0, 1, 11, 0}};
    for (const auto& c : cases) {
        int32_t kind, index, sign;
        genesis_settings_get_pad(file_.c_str(), 2, c.control, &kind, &index, &sign);
        EXPECT_EQ(kind, c.kind) << c.control;
        EXPECT_EQ(index, c.index) << c.control;
        EXPECT_EQ(sign, c.sign) << c.control;
    }
    EXPECT_EQ(genesis_settings_get_key(file_.c_str(), 2, 9), 0);
    EXPECT_EQ(genesis_settings_get_key(file_.c_str(), 2, 0), 0) << "players 3 and 4 have no keys";
}

TEST_F(GenesisSettings, ALongLineStaysOneLine) {
    // The line is 707 characters long; a reader that took it in pieces could write it back as
    // several lines.
    const std::string long_line = "note = " + std::string(700, 'x');
    put(file_, long_line + "\n[input.p1]\nkey.Up = 1\n");
    genesis_settings_set_key(file_.c_str(), 0, 0, 2);
    EXPECT_EQ(slurp(file_).rfind(long_line + "\n[input.p1]\nkey.Up = 2\n", 0), 0u);
}

TEST_F(GenesisSettings, AFileThatCannotBeReadIsLeftAlone) {
    // A link to itself exists but cannot be opened, which must not be mistaken for a missing file
    // that may be created.
    fs::create_symlink(file_, file_);
    test_support::capture_output([&] { genesis_settings_set_key(file_.c_str(), 0, 0, 2); });
    // symlink_status looks at the link itself without following it. Had the settings been written
    // by replacing the file, a regular file would be here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
}

} // namespace
