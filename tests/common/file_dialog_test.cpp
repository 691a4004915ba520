// The dialog layer with stand-in dialog programs on PATH: a headless run
// never shows a dialog, the program gets its arguments as a vector (no
// shell), and its answer is checked.
#include "common/file_dialog.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// The dialog switch lives outside the fixture, so it is turned on both before and after each test;
// a test that turns it off cannot affect the next one.
class FileDialog : public ::testing::Test {
protected:
    void SetUp() override { set_dialogs_enabled(true); }
    void TearDown() override { set_dialogs_enabled(true); }
    void fake_zenity(const std::string& answer, int status) { fake.answer(answer, status); }
    std::string args() const { return fake.args(); }

    // Must stay declared before fake: members are built in declaration order, and fake is
    // constructed from dir.
    fs::path dir = test_support::fresh_test_folder("dialog");
    test_support::FakeDialogProgram fake{dir};
};

TEST(DialogFilter, ParsesPairsUpToTheEmptyString) {
    // The written \0 at the end plus the literal's own terminator form the empty string that ends
    // the list.
    const char filter[] = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0All Files (*.*)\0*.*\0";
    DialogFilter expect = {{"GBA ROM (*.gba;*.GBA)", "*.gba;*.GBA"}, {"All Files (*.*)", "*.*"}};
    EXPECT_EQ(parse_dialog_filter(filter), expect);
    // Null gives one catch-all entry, whereas a description without patterns gives an empty list.
    EXPECT_EQ(parse_dialog_filter(nullptr), (DialogFilter{{"All Files", "*.*"}}));
    // A description without its patterns ends the list without reading on.
    EXPECT_EQ(parse_dialog_filter("Lonely\0"), DialogFilter{});
}

TEST_F(FileDialog, PickIsReturnedAndArgumentsAreNotInterpreted) {
    std::string picked = (dir / "game.gba").string();
    std::ofstream(picked) << "x";
    fake_zenity(picked, 0);
    // A shell would run the touch inside the title and leave a file named pwned in the working
    // directory, which the last check looks for.
    auto result = open_file_dialog("Pick $(touch pwned); `id`", {{"GBA ROM (*.gba;*.GBA)", "*.gba;*.GBA"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, picked);
    // One argument a line; the semicolons between patterns have become spaces.
    EXPECT_EQ(args(), "--file-selection\n--title=Pick $(touch pwned); `id`\n--file-filter=GBA ROM (*.gba;*.GBA) | *.gba *.GBA\n");
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(FileDialog, CancelMissingFileAndLongNameGiveNothing) {
    std::string picked = (dir / "game.gba").string();
    std::ofstream(picked) << "x";
    // The file exists, so only the exit status of 1 can empty the result.
    fake_zenity(picked, 1);  // cancelled
    EXPECT_FALSE(open_file_dialog("t", {}));
    fake_zenity((dir / "absent.gba").string(), 0);
    EXPECT_FALSE(open_file_dialog("t", {}));
    fake_zenity("/" + std::string(kDialogNameBufferSize, 'a'), 0);
    EXPECT_FALSE(open_file_dialog("t", {}));
}

TEST_F(FileDialog, HeadlessOrSwitchedOffShowsNoDialog) {
    std::string picked = (dir / "game.gba").string();
    std::ofstream(picked) << "x";
    fake_zenity(picked, 0);
    // DISPLAY alone accounts for this result, since unsetting it below turns it false.
    EXPECT_TRUE(dialogs_available());

    set_dialogs_enabled(false);
    EXPECT_FALSE(dialogs_available());
    EXPECT_FALSE(open_file_dialog("t", {}));
    set_dialogs_enabled(true);

    unsetenv("DISPLAY");
    EXPECT_FALSE(dialogs_available());
    EXPECT_FALSE(open_file_dialog("t", {}));
    EXPECT_FALSE(fs::exists(dir / "args.txt")) << "the dialog program never ran";
    // DISPLAY is still unset here, so either variable is enough on its own.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(dialogs_available());
    unsetenv("WAYLAND_DISPLAY");
}

TEST_F(FileDialog, MessageBoxArguments) {
    fake_zenity("", 0);
    show_message_box("bad <b>file</b>\n\nPlease pick a different file.", "GBA BIOS", MessageBoxIcon::error);
    // The text's own newlines are kept, so the last argument spans three lines.
    EXPECT_EQ(args(), "--error\n--no-markup\n--title=GBA BIOS\n--text=bad <b>file</b>\n\nPlease pick a different file.\n");
}

} // namespace
