// The PlayStation keyboard file and binding set.
#include "launcher/input/psx_keybinds.hpp"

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

// Runs the PlayStation keyboard binding functions against real files in a fresh folder. load()
// writes a text to keybinds.ini and loads it, which fills the global g_psx_keybinds; the tests
// then read that table, or read the file back to see what was written. The table is indexed by
// player from 0 and then by input: 0 is up, 4 triangle, 5 circle, 6 cross, 7 square and 8 l1. A
// primary and a secondary key belong to each input, and 0 means no key. The last test does the
// same for input.ini through the psx_pad functions.
class PsxKeybinds : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("psx_keybinds");
        file_ = dir_ / "keybinds.ini";
    }
    // Replaces the whole file before loading, so nothing of an earlier text in the same test
    // remains in it. What the load prints goes to the capture instead of the test log.
    void load(const std::string& text) {
        put(file_, text);
        test_support::capture_output([&] { psx_keybinds_load(file_.c_str()); });
    }
    fs::path dir_, file_;
};

TEST_F(PsxKeybinds, ValuesAndTheirWrittenForm) {
    load("[player1]\nl1 = Q, Keypad 0\ncross = mouse1\ncircle = enter\nsquare = bogus\nsquare = rmb\n"
         "triangle = LAlt\n[player6]\nup = W\n");
    EXPECT_EQ(g_psx_keybinds.primary[0][8], SDL_SCANCODE_Q);
    EXPECT_EQ(g_psx_keybinds.secondary[0][8], SDL_SCANCODE_KP_0);
    // Mouse buttons are stored as 512 plus the button number, so mouse1 is 513 and rmb, button 3,
    // is 515. SDL scancodes stay below 512, so the two ranges cannot meet.
    EXPECT_EQ(g_psx_keybinds.primary[0][6], 513);
    EXPECT_EQ(g_psx_keybinds.primary[0][5], SDL_SCANCODE_RETURN);
    EXPECT_EQ(g_psx_keybinds.primary[0][7], 515) << "a later line overwrites";
    EXPECT_EQ(g_psx_keybinds.primary[0][4], SDL_SCANCODE_LALT);
    EXPECT_EQ(g_psx_keybinds.primary[0][0], SDL_SCANCODE_UP) << "player 6 is ignored; player 1 keeps the default";
    psx_keybinds_write(file_.c_str());
    const std::string text = slurp(file_);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this line.
    EXPECT_EQ(text.rfind("# Corvath Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    // Names are padded to ten columns, and keys come back in one spelling whatever the user typed:
    // mouse1 becomes Mouse1 and rmb becomes Mouse3.
    EXPECT_NE(text.find("\n[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("\nl1        = Q, Keypad 0\n"), std::string::npos);
    EXPECT_NE(text.find("\ncross     = Mouse1\n"), std::string::npos);
    EXPECT_NE(text.find("\nsquare    = Mouse3\n"), std::string::npos);
    EXPECT_NE(text.find("\nrs_right  = None\n\n[player2]\n"), std::string::npos);
    EXPECT_NE(text.find("[player5]"), std::string::npos);
    EXPECT_EQ(text.find("[player6]"), std::string::npos);
}

TEST_F(PsxKeybinds, KeyNames) {
    // An empty text, None, an unknown name and a mouse button past 5 all give 0, so a typing error
    // reads as unbound. Case does not matter.
    const struct {
        const char* text;
        int32_t code;
    } cases[] = {{"", 0},      {"None", 0},  {"mouse5", 517}, {"mouse6", 0},  {"lmb", 513},
                 {"MMB", 514}, {"ralt", 230}, {"esc", 41},    {"Space", 44}, {"nonsense", 0}};
    for (const auto& c : cases) EXPECT_EQ(psx_key_code_from_name(c.text), c.code) << c.text;
}

TEST_F(PsxKeybinds, TheGenericFileIsConvertedAndAUserFileKept) {
    // The first comment line marks this as the generic file, so its W for up is dropped and the
    // default Up arrow stays. The same bindings without that line, loaded next, count as the
    // user's own.
    load("# Controller Keybinds\n[player1]\nup = W\nstart = Return\n");
    EXPECT_EQ(g_psx_keybinds.primary[0][0], SDL_SCANCODE_UP);
    EXPECT_EQ(slurp(file_).rfind("# Corvath Keyboard Keybinds", 0), 0u) << "converted to the PlayStation format";

    load("[player1]\nup = W\nstart = Return\n");
    EXPECT_EQ(g_psx_keybinds.primary[0][0], SDL_SCANCODE_W) << "the user's own lines count";
    // The file has no triangle line, so triangle keeps its default, A.
    EXPECT_EQ(g_psx_keybinds.primary[0][4], SDL_SCANCODE_A);
    EXPECT_EQ(slurp(file_), "[player1]\nup = W\nstart = Return\n") << "not replaced";

    fs::remove(file_);
    test_support::capture_output([&] { psx_keybinds_load(file_.c_str()); });
    EXPECT_EQ(slurp(file_).rfind("# Corvath", 0), 0u) << "a missing file is created";
}

TEST_F(PsxKeybinds, PlayersWithoutKeysGetTheDefaultsAgain) {
    // Player 2 has one key bound, while player 3 has None as the first key of each listed input
    // and W as the second.
    std::string none_at_all = "[player2]\ncross = X\n[player3]\n";
    for (const char* key : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1",
                            "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right"})
        none_at_all += std::string(key) + " = None, W\n";
    load(none_at_all);
    EXPECT_EQ(g_psx_keybinds.secondary[2][0], SDL_SCANCODE_W) << "the second keys stay";
    EXPECT_EQ(g_psx_keybinds.primary[2][0], SDL_SCANCODE_UP) << "nothing bound at all: defaults";
    EXPECT_EQ(g_psx_keybinds.primary[1][6], SDL_SCANCODE_X);
}

TEST_F(PsxKeybinds, ColumnsOfOneInputExcludeEachOther) {
    load("[player1]\ncross = X\n");
    // Column 1 holds the second key. X already sits in column 0 of the same input, so setting it
    // here must clear it there.
    psx_keybinds_set_column(file_.c_str(), 0, 6, 1, SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_column(file_.c_str(), 0, 6, 0), 0) << "moved out of the first column";
    EXPECT_EQ(psx_keybinds_get_column(file_.c_str(), 0, 6, 1), SDL_SCANCODE_X);
    psx_keybinds_set(file_.c_str(), 0, 7, SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get(file_.c_str(), 0, 7), SDL_SCANCODE_X) << "two inputs may share a key";
    EXPECT_EQ(psx_keybinds_get_column(file_.c_str(), 0, 6, 1), SDL_SCANCODE_X);
    // The setters also write the file, so the moved key shows up there as None, X.
    EXPECT_NE(slurp(file_).find("cross     = None, X\n"), std::string::npos);
    // Index 5 would be a sixth player: the set is ignored and the get answers 0.
    psx_keybinds_set(file_.c_str(), 5, 0, SDL_SCANCODE_W);
    EXPECT_EQ(psx_keybinds_get(file_.c_str(), 5, 0), 0);
    // The reset restores the first key of cross to X and clears the second column as well.
    psx_keybinds_reset_player(file_.c_str(), 0);
    EXPECT_EQ(psx_keybinds_get(file_.c_str(), 0, 6), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_column(file_.c_str(), 0, 6, 1), 0);
}

TEST_F(PsxKeybinds, BindingSetRewritesAFileWithoutStickEntriesOnce) {
    const fs::path ini = dir_ / "input.ini";
    put(ini, "[mapping]\nup = dpup\n");
    psx_pad_reload(ini.c_str());
    const std::string text = slurp(ini);
    EXPECT_EQ(text.rfind("; Corvath input mapping.", 0), 0u) << text;
    EXPECT_NE(text.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"), std::string::npos);
    EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos) << text;
    // The file's 3277 reads back as 10, a percentage: 3277 is about a tenth of the full axis value
    // 32767.
    EXPECT_EQ(psx_pad_deadzone(ini.c_str(), "g"), 10);
    char label[32];
    psx_pad_binding_label(ini.c_str(), "", 9, label, sizeof label);
    EXPECT_STREQ(label, "lefttrigger");
    psx_pad_reload(ini.c_str());
    EXPECT_EQ(slurp(ini), text) << "the second reload leaves it";
}

} // namespace
