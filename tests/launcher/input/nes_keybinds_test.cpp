// The NES keybinds file: its new content, reading, and in-place edits.
#include "launcher/input/nes_keybinds.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/input/binding_files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using binding_files::put;
using binding_files::slurp;

// Follows the NES keybinds file from creation through reading to edits of single lines and whole
// sections. The calls take the file path along with zero-based player and row numbers, so player 0
// is [player1]. Rows start with the directions: 0 is up, 4 is a and 5 is b. Reading and editing
// treat section names differently, which the in-place test pins down.
class NesKeybinds : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("nes_keybinds");
        file_ = dir_ / "keybinds.ini";
    }
    fs::path dir_, file_;
};

TEST_F(NesKeybinds, AMissingFileIsCreatedWholeWithItsComments) {
    nes_keybinds_load(file_.c_str());
    const std::string text = slurp(file_);
    EXPECT_EQ(text.rfind("# NES Controller Keybinds\n# Edit key names to customize. Use SDL key names.\n", 0), 0u);
    EXPECT_NE(text.find("\n\n[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\n"), std::string::npos);
    // Players 3 and 4 get no section in a new file, though a [player3] section is read when a file
    // has one.
    EXPECT_EQ(text.find("[player3]"), std::string::npos);
    EXPECT_NE(text.find("aim.  Set false to disable.\nmouse = true\n"), std::string::npos);
    EXPECT_NE(text.find("[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
                        "look_up = Keypad 8\n"),
              std::string::npos);
    EXPECT_NE(text.find("0-32767.  analog"), std::string::npos);
    EXPECT_NE(text.find("[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                        "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST_F(NesKeybinds, ReadingAndEditingInPlace) {
    // Each section probes a reading rule: a capital in a player header, a section for player 3,
    // and two words for a switch. "Yes" counts as true, "on" does not.
    put(file_, "# mine\n[Player1]\na = Q\n[player3]\nup = W\n[zapper]\nmouse = Yes\ncrosshair = on\n");
    nes_keybinds_load(file_.c_str());
    EXPECT_EQ(nes_keybinds_get_key(file_.c_str(), 0, 4), SDL_SCANCODE_Z) << "[Player1] is not read";
    EXPECT_EQ(nes_keybinds_get_key(file_.c_str(), 2, 0), SDL_SCANCODE_W) << "player 3 is read";
    // Starting from -1 tells an output that was not written from a real 0 or 1.
    int32_t mouse = -1, crosshair = -1;
    nes_keybinds_get_zapper(file_.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    // Loading alone already changes the file: a missing [camera] section is appended with its
    // defaults, after a blank line.
    EXPECT_NE(slurp(file_).find("\n\n[camera]\nlook_up = Keypad 8\n"), std::string::npos) << "the camera entries added";
    EXPECT_EQ(nes_keybinds_get_camera_key(file_.c_str(), 11), SDL_SCANCODE_KP_0);

    nes_keybinds_set_key(file_.c_str(), 0, 4, SDL_SCANCODE_K);
    // Code 514 has no key name, so it is saved as "None". The section had no b, so the row is
    // added after a.
    nes_keybinds_set_key(file_.c_str(), 0, 5, 514);
    nes_keybinds_set_zapper(file_.c_str(), 0, 1);
    const std::string text = slurp(file_);
    // The edit does match [Player1] ignoring case, although reading skipped it: a changes in place
    // and no second section for the player appears at the top.
    EXPECT_EQ(text.rfind("# mine\n[Player1]\na = K\nb = None\n[player3]\n", 0), 0u) << text;
    EXPECT_NE(text.find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos) << text;
}

TEST_F(NesKeybinds, ResetsWriteEveryEntry) {
    nes_keybinds_load(file_.c_str());
    nes_keybinds_set_camera_key(file_.c_str(), 0, SDL_SCANCODE_I);
    EXPECT_NE(slurp(file_).find("look_up = I\n"), std::string::npos);
    nes_keybinds_reset_camera(file_.c_str());
    EXPECT_NE(slurp(file_).find("look_up = Keypad 8\n"), std::string::npos);
    // Player 3 is [player4], whose rows are unbound by default. The reset must therefore turn the
    // U just set into "None" and write the other rows as well.
    nes_keybinds_set_key(file_.c_str(), 3, 0, SDL_SCANCODE_U);
    nes_keybinds_reset_player(file_.c_str(), 3);
    EXPECT_NE(slurp(file_).find("[player4]\nup = None\ndown = None\n"), std::string::npos);
    // Player index 4 lies past the last player and reads as unbound.
    EXPECT_EQ(nes_keybinds_get_key(file_.c_str(), 4, 0), 0);
    EXPECT_EQ(nes_key_code_from_name("lalt"), 0) << "no Alt names here";
}

} // namespace
