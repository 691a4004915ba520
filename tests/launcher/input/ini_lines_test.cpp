// One "key = value" edit of a shared settings file: the line lands in the
// first section of that name and every other byte of the file stays.
#include "launcher/input/ini_lines.hpp"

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

// Runs ini_set_value on real files in a scratch folder and compares the text left on disk with the
// text expected. One test walks a table of before and after contents through the same file name.
// The others look at what surrounds the write: the backup, the temporary name, and paths that
// cannot be read or written. In those failure cases the path must come out as it went in.
struct EditCase {
    const char* name;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A matched line is rewritten whole, in the caller's spelling: "Mouse=false" edited as "mouse"
// with "true" becomes "mouse = true". Matching ignores case, yet the old capital and the tight "="
// are not kept.
const EditCase kEdits[] = {
    {"active key replaced ignoring case", "[zapper]\nMouse=false\ncrosshair = true\n", "zapper", "mouse", "true",
     "[zapper]\nmouse = true\ncrosshair = true\n"},
    {"commented key uncommented", "[zapper]\nmouse = true\n# crosshair = true\n", "zapper", "crosshair", "false",
     "[zapper]\nmouse = true\ncrosshair = false\n"},
    {"active key wins over an earlier comment", "[z]\n# k = 1\nk = 2\n", "z", "k", "3", "[z]\n# k = 1\nk = 3\n"},
    {"absent key after the last non-blank line", "[a]\nx = 1\n\n\n[b]\ny = 2\n", "a", "z", "9",
     "[a]\nx = 1\nz = 9\n\n\n[b]\ny = 2\n"},
    {"blank body: right after the header", "[a]\n  \n[b]\n", "a", "k", "v", "[a]\nk = v\n  \n[b]\n"},
    {"CRLF comes back as LF", "[s]\r\nk = 1\r\nother = 2\r\n", "s", "k", "5", "[s]\nk = 5\nother = 2\n"},
    {"last line gains its line end", "[s]\nk = 1", "s", "k", "2", "[s]\nk = 2\n"},
    {"missing file", nullptr, "section", "key", "value", "[section]\nkey = value\n"},
    {"empty file", "", "section", "key", "value", "[section]\nkey = value\n"},
    {"only the first of two same sections", "[dup]\na = 1\n[dup]\na = 1\n", "dup", "a", "2",
     "[dup]\na = 2\n[dup]\na = 1\n"},
    {"a longer key is another key", "[pad]\nDeadzoneX = 4\n", "pad", "Deadzone", "7",
     "[pad]\nDeadzoneX = 4\nDeadzone = 7\n"},
    {"key followed by blanks then =", "[pad]\nDeadzone \t= 4\n", "pad", "deadzone", "7", "[pad]\ndeadzone = 7\n"},
    {"indented header", "  [KeyMap]\nPause = P\n", "keymap", "Pause", "F2", "  [KeyMap]\nPause = F2\n"},
    {"missing section after a blank line", "[a]\nx = 1\n", "b", "k", "v", "[a]\nx = 1\n\n[b]\nk = v\n"},
    {"missing section after an empty last line", "[a]\nx = 1\n\n", "b", "k", "v", "[a]\nx = 1\n\n[b]\nk = v\n"},
    {"null value is empty", "[a]\nk = 1\n", "a", "k", nullptr, "[a]\nk = \n"},
    {"a value cannot add lines", "[a]\nk = 1\n", "a", "k", "x\n[evil]\ny = 1", "[a]\nk = x [evil] y = 1\n"},
    {"header without ]", "[open\nk = 1\n", "open", "k", "2", "[open\nk = 2\n"},
};

class IniLines : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::fresh_test_folder("ini_lines"); }
    fs::path dir_;
};

TEST_F(IniLines, SetValueEditsOneLineAndKeepsTheRest) {
    for (const EditCase& c : kEdits) {
        const fs::path file = dir_ / "config.ini";
        // Rows share one path, so the file of the previous row has to go first. Otherwise the row
        // whose before is null would edit that leftover instead of meeting a missing file.
        fs::remove(file);
        if (c.before) put(file, c.before);
        ini_set_value(file.c_str(), c.section, c.key, c.value);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; c.name tells
        // which row failed.
        EXPECT_EQ(slurp(file), c.after) << c.name;
    }
}

TEST_F(IniLines, WriteGoesThroughATemporaryFileAndKeepsABackup) {
    const fs::path file = dir_ / "config.ini";
    put(file, "[a]\nk = 1\n");
    ini_set_value(file.c_str(), "a", "k", "2");
    EXPECT_EQ(slurp(file), "[a]\nk = 2\n");
    // The backup holds the text from before the edit, k = 1, while the file itself already has k =
    // 2.
    EXPECT_EQ(slurp(dir_ / "config.ini.bak"), "[a]\nk = 1\n");
    EXPECT_FALSE(fs::exists(dir_ / "config.ini.tmp"));
}

// Files that exist but cannot be read, made so that even root cannot read them.
TEST_F(IniLines, AFileThatCannotBeReadIsLeftAsItIsAndReported) {
    const fs::path loop = dir_ / "config.ini";
    fs::create_symlink(loop, loop);  // opening it fails with a loop, not "missing"
    const auto out = test_support::capture_output([&] { ini_set_value(loop.c_str(), "KeyMap", "Pause", "P"); });
    // symlink_status looks at the link itself. A call that follows links would run into the loop,
    // and a replaced link would show up here as a regular file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
    EXPECT_NE(out.err.find("cannot read"), std::string::npos) << out.err;

    const fs::path folder = dir_ / "folder.ini";
    fs::create_directory(folder);
    // Messages are captured and dropped here; what counts is that the folder is still a folder
    // after the failed edit.
    test_support::capture_output([&] { ini_set_value(folder.c_str(), "a", "k", "v"); });
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(IniLines, AFailedWriteKeepsThePreviousFile) {
    const fs::path file = dir_ / "config.ini";
    put(file, "[a]\nk = 1\n");
    // A folder that holds the temporary name makes the write fail before config.ini is touched, so
    // k must still read 1 afterwards.
    fs::create_directory(dir_ / "config.ini.tmp");  // the temporary file cannot be created
    ini_set_value(file.c_str(), "a", "k", "2");
    EXPECT_EQ(slurp(file), "[a]\nk = 1\n");
}

} // namespace
