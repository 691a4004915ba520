// The controller binding store and its "input.ini": what a file reads as,
// what the store writes back and when, and the labels the host window gets.
#include "launcher/input/pad_binds.hpp"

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

// Covers the binding store behind "input.ini": how a file is read, how missing rows are filled,
// and when the file is written back. A reload reads the file and rewrites it if it is missing or
// needs repair; label and deadzone lookups then answer from memory. Stores belong to a spec and
// are limited in number, which ties the last test to its place. The buffer here starts with a
// marker text, so a label that was not written would show.
std::string label(const fs::path& file, const char* guid, int index, size_t size = 48) {
    char buffer[48] = "untouched";
    pad_binds_binding_label(&host_pad_spec, file.c_str(), guid, index, buffer, size);
    return buffer;
}

// The exact text for ten rows, with names padded to eleven characters before " = " and a blank
// line at the end. The repair test reuses it without its first line.
const char* const kDefaultFile =
    "[mapping]\n"
    "up          = dpup\n"
    "down        = dpdown\n"
    "left        = dpleft\n"
    "right       = dpright\n"
    "a           = a\n"
    "b           = b\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "start       = start\n"
    "select      = back\n"
    "\n";

class PadBinds : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("pad_binds");
        file_ = dir_ / "input.ini";
    }
    fs::path dir_, file_;
};

TEST_F(PadBinds, MissingFileIsCreatedWithTheDefaults) {
    EXPECT_NE(pad_binds_reload(&host_pad_spec, file_.c_str()), nullptr);
    EXPECT_EQ(slurp(file_), kDefaultFile);
    EXPECT_FALSE(fs::exists(dir_ / "input.ini.bak")) << "nothing to back up";
    EXPECT_EQ(label(file_, "", 0), "dpup");
    EXPECT_EQ(label(file_, "", 9), "back");
    EXPECT_EQ(pad_binds_deadzone(&host_pad_spec, file_.c_str(), ""), 20);
}

TEST_F(PadBinds, EffectiveBindingFallsFromControllerToMappingToDefault) {
    // The controllers test both ends of the deadzone range, and the second one has a name under
    // [gamepads] but no bindings of its own. Section and key names mix cases on purpose.
    put(file_,
        "; launcher notes\n"
        "[MAPPING]\n"
        "A = X, Y\n"            // first of a list, lower-cased
        "b = NONE\n"            // unset: the default shows
        "start = disabled\n"
        "select =\n"
        "nonsense = a\n"
        "l\n"                   // no '=': skipped
        "[Mapping.03000000DEADBEEF]\n"
        "deadzone = 250\n"
        "name = Pad One\n"
        "up = leftY-\n"
        "[mapping.0300000012345678]\n"
        "deadzone = -5\n"
        "[gamepads]\n"
        "0300000012345678 = Second\n");
    const char* first = "03000000deadbeef";
    const char* second = "0300000012345678";
    ASSERT_NE(pad_binds_reload(&host_pad_spec, file_.c_str()), nullptr);
    // Lookup goes from the controller's section to [mapping] and then to the default. The first
    // controller has its own up, "lefty-", but no a, so row 4 comes from [mapping] as "x"; b is
    // unset there and ends at its default. Rows 10 and -1 do not exist and show as unbound.
    const struct {
        const char* guid;
        int index;
        const char* label;
    } cases[] = {
        {"", 4, "x"},           {"", 5, "b"},           {"", 8, "start"},   {"", 9, "back"},
        {"", 0, "dpup"},        {first, 0, "lefty-"},   {first, 4, "x"},    {second, 0, "dpup"},
        {"unknown", 0, "dpup"}, {"", 10, "(unbound)"},  {"", -1, "(unbound)"},
        // GUIDs compare exactly: the file's capitals were lowered.
        {"03000000DEADBEEF", 0, "dpup"},
    };
    for (const auto& c : cases) EXPECT_EQ(label(file_, c.guid, c.index), c.label) << c.guid << " " << c.index;
    EXPECT_EQ(pad_binds_deadzone(&host_pad_spec, file_.c_str(), first), 100);
    // -5 is raised to 0 and 250 above is lowered to 100, so a value out of range is moved to the
    // nearest limit and not replaced by the default of 20.
    EXPECT_EQ(pad_binds_deadzone(&host_pad_spec, file_.c_str(), second), 0);
    EXPECT_EQ(pad_binds_deadzone(&host_pad_spec, file_.c_str(), "unknown"), 20);
    EXPECT_EQ(pad_binds_deadzone(&host_pad_spec, file_.c_str(), ""), 20);
}

TEST_F(PadBinds, LabelIsCutToTheBufferAndNeverWrittenWithoutOne) {
    put(file_, kDefaultFile);
    EXPECT_EQ(pad_binds_binding_label(&host_pad_spec, file_.c_str(), "", 6, nullptr, 10), 0u);
    char small[3] = {'x', 'x', 'x'};
    // The result counts the characters written, without the terminator: 2 for a buffer of 3, not
    // the 12 of "leftshoulder".
    EXPECT_EQ(pad_binds_binding_label(&host_pad_spec, file_.c_str(), "", 6, small, sizeof small), 2u);
    EXPECT_STREQ(small, "le");
    char none[1] = {'x'};
    // With size 0 not even a terminator may be written, so the x must survive.
    EXPECT_EQ(pad_binds_binding_label(&host_pad_spec, file_.c_str(), "", 6, none, 0), 0u);
    EXPECT_EQ(none[0], 'x');
}

TEST_F(PadBinds, AValidFileIsLeftAlone) {
    const std::string text = "# mine\n\n[mapping]\nup = dpdown\ndown = dpup\n";  // swapped, not a repair
    put(file_, text);
    ASSERT_NE(pad_binds_reload(&host_pad_spec, file_.c_str()), nullptr);
    // Missing rows alone are no reason to write: eight rows are absent here, yet the comment, the
    // blank line and the short layout stay.
    EXPECT_EQ(slurp(file_), text);
    EXPECT_EQ(label(file_, "", 0), "dpdown");
    EXPECT_EQ(label(file_, "", 1), "dpup");
}

TEST_F(PadBinds, RepairRewritesTheFileKeepingForeignLinesAndABackup) {
    // Mixes lines the rewrite keeps with lines it drops. Text before the first section and foreign
    // sections stay; a comment inside [mapping] goes with that section, and so does the blank
    // line. The indented [Gamepads] header still counts as the store's own.
    const std::string text =
        "# top\n"
        "[mapping]\n"
        "# gone with its section\n"
        "up = dpdown\n"
        "\n"
        "[other]\n"
        "x = 1\n"
        "  [Gamepads]\n"
        "03000000aa = Old\n"
        "[mapping.03000000aa]\n"
        "right = dpleft\n"
        "[tail]\n";
    put(file_, text);
    ASSERT_NE(pad_binds_reload(&host_pad_spec, file_.c_str()), nullptr);
    EXPECT_EQ(label(file_, "", 0), "dpup") << "up took down's default while down still has it";
    // The same clash inside a controller's section is repaired too: right had taken the default of
    // left.
    EXPECT_EQ(label(file_, "03000000aa", 3), "dpright");
    // Foreign lines come first, then the device list, the shared mapping and the controller's
    // section with its defaults filled in. substr(10) skips "[mapping]" and its line end, ten
    // characters, so the same rows can follow another header.
    std::string expected = std::string("# top\n[other]\nx = 1\n[tail]\n") + "[gamepads]\n03000000aa = Old\n\n" +
                           kDefaultFile + "[mapping.03000000aa]\n" + "deadzone    = 20\n" + "name_custom = 0\n" +
                           std::string(kDefaultFile).substr(10);
    EXPECT_EQ(slurp(file_), expected);
    EXPECT_EQ(slurp(dir_ / "input.ini.bak"), text);
}

TEST_F(PadBinds, SamePathIsNotReadAgainUntilReloadOrNoPath) {
    put(file_, "[mapping]\na = x\n");
    ASSERT_NE(pad_binds_reload(&host_pad_spec, file_.c_str()), nullptr);
    // Changes the file behind the store's back; the label must stay "x" until a reload picks up
    // "y".
    put(file_, "[mapping]\na = y\n");
    EXPECT_EQ(label(file_, "", 4), "x") << "a loaded store is not read again";
    ASSERT_NE(pad_binds_reload(&host_pad_spec, file_.c_str()), nullptr);
    EXPECT_EQ(label(file_, "", 4), "y");

    // No path: "input.ini" of the current folder, read at every call.
    const fs::path before = fs::current_path();
    // The default name is relative, so the working folder has to be the test folder for these
    // calls.
    fs::current_path(dir_);
    char buffer[48];
    pad_binds_binding_label(&host_pad_spec, nullptr, "", 4, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "y");
    put(file_, "[mapping]\na = rightstick\n");
    pad_binds_binding_label(&host_pad_spec, nullptr, "", 4, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "rightstick");
    // The working folder belongs to the whole process; left changed, it would shift relative paths
    // in later tests.
    fs::current_path(before);
}

TEST_F(PadBinds, AFileThatCannotBeReadIsNeverReplaced) {
    fs::create_directory(file_);  // opens, but reads fail
    std::string err;
    err = test_support::capture_output([&] { pad_binds_reload(&host_pad_spec, file_.c_str()); }).err;
    EXPECT_NE(err.find("[pad_binds] "), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(file_));
    // A failed read must stop before anything is written, so not even the temporary file may
    // appear.
    EXPECT_FALSE(fs::exists(dir_ / "input.ini.tmp"));
    EXPECT_EQ(label(file_, "", 7), "rightshoulder") << "defaults apply";
}

// Names and defaults go together by index. The null default of "down" is written as "none".
const char* const kNames[] = {"up", "down", "ls_up"};
const char* const kDefaults[] = {"dpup", nullptr, "lefty-"};
// The list ends with a null entry; the prefix in it is what the file must contain on at least one
// key.
const char* const kPrefixes[] = {"ls_", nullptr};
const PadBindingSpec kHeaderSpec = {kNames, kDefaults, 3, 2, 15, 0, "; header\n", nullptr, 0};
// The 4 is the width names are padded to: "up" gains two blanks, while "ls_up" is longer and stays
// whole. In the spec above, 0 gives the usual eleven. Both have three rows and a default deadzone
// of 15.
const PadBindingSpec kPrefixSpec = {kNames, kDefaults, 3, 2, 15, 4, nullptr, kPrefixes, 0};

TEST_F(PadBinds, HeaderAndRequiredPrefixesDecideTheRewrite) {
    put(file_, "[mapping]\nup = dpup\n");
    // A missing header is no reason to rewrite a file that is otherwise valid.
    ASSERT_NE(pad_binds_reload(&kHeaderSpec, file_.c_str()), nullptr);
    EXPECT_EQ(slurp(file_), "[mapping]\nup = dpup\n") << "valid, and no prefixes asked for";

    // Nothing but the store's own sections: the header comes back with them.
    fs::remove(file_);
    ASSERT_NE(pad_binds_reload(&kHeaderSpec, file_.c_str()), nullptr);
    EXPECT_EQ(slurp(file_),
              "; header\n[mapping]\nup          = dpup\ndown        = none\nls_up       = lefty-\n\n");

    // No line with "ls_": rewritten once with the missing key; then stable.
    put(file_, "[mapping]\nup = dpup\n");
    ASSERT_NE(pad_binds_reload(&kPrefixSpec, file_.c_str()), nullptr);
    const std::string rewritten = "[mapping]\nup   = dpup\ndown = none\nls_up = lefty-\n\n";
    EXPECT_EQ(slurp(file_), rewritten);
    // The second reload must change nothing: the file now has an "ls_" key, so the condition that
    // caused the rewrite no longer holds.
    ASSERT_NE(pad_binds_reload(&kPrefixSpec, file_.c_str()), nullptr);
    EXPECT_EQ(slurp(file_), rewritten);
}

// Takes every store slot, so it runs last in this file.
TEST_F(PadBinds, FifthSpecFindsNoStore) {
    // Stores go by the address of a spec, not by its contents, so four equal copies ask for four
    // stores. Being static keeps those addresses valid after the test returns.
    static const PadBindingSpec specs[4] = {kHeaderSpec, kHeaderSpec, kHeaderSpec, kHeaderSpec};
    // A copy is needed because kPrefixSpec itself may already have a store from the test before;
    // the new address has none.
    static const PadBindingSpec lonely = kPrefixSpec;
    // Stores taken by earlier tests can leave too few for these four, so their messages are
    // captured as well.
    test_support::capture_output([&] {
        for (const PadBindingSpec& s : specs) pad_binds_reload(&s, file_.c_str());
    });
    const std::string err =
        test_support::capture_output([&] { EXPECT_EQ(pad_binds_reload(&lonely, file_.c_str()), nullptr); }).err;
    EXPECT_EQ(err.rfind("[pad_binds] no free store for spec 0x", 0), 0u) << err;
    EXPECT_NE(err.find(" \xE2\x80\x94 raise VONDRA_PAD_MAX_STORES\n"), std::string::npos) << err;
    char buffer[48];
    test_support::capture_output([&] { pad_binds_binding_label(&lonely, file_.c_str(), "", 0, buffer, sizeof buffer); });
    // Without a store even row 0, which has the default "dpup", shows as unbound.
    EXPECT_STREQ(buffer, "(unbound)");
    int32_t deadzone = 0;
    test_support::capture_output([&] { deadzone = pad_binds_deadzone(&lonely, file_.c_str(), ""); });
    // The deadzone needs no store: it comes from the spec, whose value is 15. Starting from 0
    // shows that the call returned it.
    EXPECT_EQ(deadzone, 15);
}

} // namespace
