// "keybinds.ini": the file a launcher writes for a new user, how values
// read, and that a rebind changes only the player rows of an existing file.
#include "launcher/input/keybinds_file.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/output_capture.hpp"
#include "launcher/input/binding_files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

using binding_files::put;
using binding_files::slurp;

// Loads, edits and saves "keybinds.ini" and checks both the text on disk and the scancodes looked
// up from it. Loading takes a base path and uses its folder; saving takes no path and goes to the
// file of the last load. Bindings are addressed by player number and row index and feed a pad bit
// mask. They live in global state, so the order of load, set and save within a test matters.
class Keybinds : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("keybinds");
        // The bindings outlast a single test, so both players go back to their defaults here; a
        // key set by an earlier test would otherwise still be bound.
        keybinds_reset_player(1);
        keybinds_reset_player(2);
    }
    // Returns what the load printed to standard output. The last part of base does not matter:
    // "anything.cfg" and "x" both lead to keybinds.ini in the same folder.
    std::string load(const fs::path& base) {
        return test_support::capture_output([&] { keybinds_load(base.c_str()); }).out;
    }
    fs::path dir_;
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheHeaderAndBothPlayers) {
    const std::string out = load(dir_ / "anything.cfg");
    const fs::path file = dir_ / "keybinds.ini";
    EXPECT_EQ(out, "[Keybinds] Wrote " + file.string() + "\n");
    const std::string golden = slurp(fs::path(HARROWFEN_GOLDEN_DIR) / "keybinds_default.ini");
    // Checks the golden file itself before it is used: the header in front of the first section
    // must be 638 bytes long. ASSERT stops the test if that does not hold.
    ASSERT_EQ(golden.find("[player1]"), 638u);
    EXPECT_EQ(slurp(file), golden);
}

TEST_F(Keybinds, ValuesReadAsScancodes) {
    struct Case {
        const char* value;
        int32_t code;
    } cases[] = {{"enter", SDL_SCANCODE_RETURN}, {"Return", SDL_SCANCODE_RETURN}, {"None", 0},  {"", 0},
                 {"esc", SDL_SCANCODE_ESCAPE},   {"rshift", SDL_SCANCODE_RSHIFT}, {"Q", SDL_SCANCODE_Q},
                 {"Keypad 0", SDL_SCANCODE_KP_0}, {"nonsense", 0}};
    for (const Case& c : cases) {
        put(dir_ / "keybinds.ini", std::string("[player1]\nstart = ") + c.value + "\n");
        load(dir_ / "x");
        // Row 6 is "start". A name that is not a key gives 0, the same as "None" or an empty
        // value, and not the code left by the case before it.
        EXPECT_EQ(keybinds_get_key(1, 6), c.code) << c.value;
    }
}

TEST_F(Keybinds, SectionsMatchIgnoringCaseAsTheGameReadsThem) {
    // Surrounding blanks and the capital in "A" do not matter, and the unknown row "bogus" is
    // skipped. The b under [other] must not reach player 2, whose own b stays Z.
    put(dir_ / "keybinds.ini", "[Player2]\n  A = Q  \nbogus = W\n[other]\nb = E\n; c\n# d\n");
    const std::string out = load(dir_ / "x");
    EXPECT_NE(out.find("[Keybinds] Loaded"), std::string::npos);
    EXPECT_EQ(keybinds_get_key(2, 0), SDL_SCANCODE_Q);
    EXPECT_EQ(keybinds_get_key(2, 1), SDL_SCANCODE_Z) << "[other] is not a player";
    // The file has no section for player 1, so that player keeps the default X.
    EXPECT_EQ(keybinds_get_key(1, 0), SDL_SCANCODE_X);
}

TEST_F(Keybinds, SavingChangesOnlyThePlayerRows) {
    const fs::path file = dir_ / "keybinds.ini";
    // Player 1 lists just a, plus the unknown row turbo, and there is no section for player 2.
    // Saving therefore has to replace one row, insert the others and append a section.
    put(file, "# mine\n[Player1]\na = Q\n# note\nturbo = T\n\n[extra]\nkeep = 1\n");
    load(dir_ / "x");
    keybinds_set_key(1, 7, 513);  // a mouse code has no key name
    test_support::capture_output([] { keybinds_save(); });
    const std::string text = slurp(file);
    // Row names are padded to seven characters before " = ", and the section header keeps its
    // capital P. The 33 characters end inside "# note", which shows that the comment still follows
    // the row.
    EXPECT_EQ(text.substr(0, 33), "# mine\n[Player1]\na       = Q\n# no");
    // Rows that were absent go in after the last non-blank line of the section, here after turbo
    // and ahead of the blank line before [extra].
    EXPECT_NE(text.find("# note\nturbo = T\nb       = Z\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select  = None\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\n[extra]\nkeep = 1\n\n[player2]\na       = X\n"), std::string::npos) << text;
    EXPECT_EQ(slurp(dir_ / "keybinds.ini.bak").substr(0, 6), "# mine");
}

TEST_F(Keybinds, AFileThatCannotBeReadIsNeitherReplacedNorRead) {
    const fs::path file = dir_ / "keybinds.ini";
    fs::create_symlink(file, file);
    const auto out = test_support::capture_output([&] { keybinds_load((dir_ / "x").c_str()); });
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_NE(out.err.find("cannot read"), std::string::npos);
    // After a failed load, saving must not write either: the link stays in place and nothing is
    // printed to standard output.
    const auto save = test_support::capture_output([] { keybinds_save(); });
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(save.out, "");
}

// A folder part of `length` characters, separator included.
std::string folder_of_length(size_t length) {
    // Built from parts of at most 100 characters, each a run of d and a slash. A length of 498
    // gives four parts of 100 and one of 98, so no single folder name is longer than 99
    // characters.
    std::string folder;
    while (folder.size() < length) folder += std::string(std::min<size_t>(length - folder.size(), 100) - 1, 'd') + "/";
    return folder;
}

TEST_F(Keybinds, PathIsTheGivenFolderOrTheWorkingFolder) {
    // Both slash kinds end a folder. The last two rows mark the length limit: 498 characters plus
    // the 12 of "keybinds.ini" make 510 and are accepted, while 499 make 511 and fall back to the
    // bare name in the working folder.
    struct Case {
        std::string base;
        std::string path;
    } cases[] = {{"", "keybinds.ini"},
                 {"noslash.ini", "keybinds.ini"},
                 {"dir\\sub\\x.ini", "dir\\sub\\keybinds.ini"},
                 {"/a/b/c", "/a/b/keybinds.ini"},
                 {folder_of_length(498) + "x", folder_of_length(498) + "keybinds.ini"},
                 {folder_of_length(499) + "x", "keybinds.ini"}};
    for (const Case& c : cases) {
        test_support::capture_output([&] { keybinds_load(c.base.empty() ? nullptr : c.base.c_str()); });
        EXPECT_EQ(g_keybinds.path, c.path) << c.base.size();
        std::error_code ec;
        // Loading may have written a file, also in the working folder, so it is removed after each
        // case. The error_code form keeps a path that does not exist from throwing.
        fs::remove(c.path, ec);
    }
}

TEST_F(Keybinds, RowsResetAndPadMask) {
    keybinds_set_key(1, 0, SDL_SCANCODE_Q);
    // Rows run from 0 to 15, so an edit of row 99 is dropped and leaves the other rows as they
    // were.
    keybinds_set_key(1, 99, SDL_SCANCODE_W);
    EXPECT_EQ(keybinds_get_key(1, 0), SDL_SCANCODE_Q);
    EXPECT_EQ(keybinds_get_key(3, 0), SDL_SCANCODE_Q) << "anything but 2 is player 1";
    EXPECT_EQ(keybinds_get_key(1, 16), 0);
    EXPECT_STREQ(keybinds_row_name(15), "r3");
    EXPECT_STREQ(keybinds_row_name(16), "?");
    EXPECT_EQ(keybinds_row_count(), 16);

    uint8_t state[SDL_NUM_SCANCODES] = {};
    state[SDL_SCANCODE_Q] = state[SDL_SCANCODE_RSHIFT] = state[SDL_SCANCODE_Z] = 1;
    // Row order and bit order differ: a is row 0 but bit 3, b is row 1 but bit 11, and select is
    // row 7 but bit 9. Together they give 0xA08.
    EXPECT_EQ(keybinds_pad_mask(state, 1), (1u << 3) | (1u << 9) | (1u << 11));  // a, select, b
    keybinds_set_key(1, 1, 0);
    state[0] = 1;  // an unbound row is never held
    EXPECT_EQ(keybinds_pad_mask(state, 1), (1u << 3) | (1u << 9));
    EXPECT_EQ(keybinds_pad_mask(nullptr, 1), 0u);
    keybinds_reset_player(1);
    EXPECT_EQ(keybinds_get_key(1, 0), SDL_SCANCODE_X);
    // The table is flat with 16 entries per player, so index 16 is row 0 of player 2.
    EXPECT_EQ(keybinds_table()[16], SDL_SCANCODE_X);
}

TEST(KeybindsText, TrimInPlace) {
    // An array rather than a pointer to a literal, because the trim writes into the text. Blanks
    // between the words stay.
    char text[] = " \t mid dle \r\n";
    trim_in_place(text);
    EXPECT_STREQ(text, "mid dle");
}

} // namespace
