// File requests through a stand-in zenity that records its arguments: what the callback receives, the extension check, the hand-over
// to the built-in browser and the picker self-test.
#include "launcher/ui/file_request.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/file_dialog.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/game_panel.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Each test starts and ends with the picker globals cleared. A failed dialog or an opened browser
// leaves its mark in g_native_picker_failed and g_builtin_browser, and without the reset it would
// carry over into the next test.
class FileRequests : public ::testing::Test {
protected:
    void SetUp() override {
        set_dialogs_enabled(true);
        g_native_picker_failed = false;
        g_builtin_browser = BuiltinBrowserState{};
    }
    void TearDown() override {
        g_native_picker_failed = false;
        g_builtin_browser = BuiltinBrowserState{};
    }
    void fake_zenity(const std::string& answer, int status) { fake.answer(answer, status); }
    std::string args() const { return fake.args(); }
    // Runs an open request; what the callback got (nullopt: not called).
    std::optional<std::string> open(std::vector<std::string> patterns, const std::string& title = "Pick") {
        // Three outcomes stay apart: nullopt when the callback never ran, "<null>" when it ran
        // with a null pointer, and otherwise the path.
        std::optional<std::string> got;
        FileRequest r;
        r.title = title;
        r.patterns = std::move(patterns);
        // The lambda refers to the local got, so it must not run after this helper returns.
        // Requests that the browser answers later are therefore built by hand in their tests.
        r.callback = [&](const char* path) { got = path ? path : "<null>"; };
        run_file_request(nullptr, std::move(r));
        return got;
    }
    fs::path dir = test_support::fresh_test_folder("file_request");
    // Declared after dir because it is constructed from dir, and members are initialised in
    // declaration order.
    test_support::FakeDialogProgram fake{dir};
};

TEST(PickerExtension, AcceptsWholeExtensionsInAnyCase) {
    const std::vector<std::string> patches = {"*.ips", "*.ips32", "*.bps"};
    struct Case {
        const char* path;
        std::vector<std::string> patterns;
        bool allowed;
    } cases[] = {
        {"/x/patch.IPS", patches, true},
        {"/x/patch.ips.bak", patches, false},
        {"/x/a.ips32", {"*.ips"}, false},
        {"C:\\games\\a.GLSLP", {"*.glslp"}, true},
        {"/x/a.glsl", {"*.glslp"}, false},
        {"/x/noext", {"*.*"}, true},
        {"/x/noext", {"*.gba"}, false},
        {"/x/any.thing", {}, true},
        {"/x/a.gba", {"a.gba"}, false},  // only star patterns name extensions
        {"/x/dir.d/file", {"*.d"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picker_extension_allowed(c.path, c.patterns), c.allowed) << c.path;
}

TEST_F(FileRequests, ChosenFileReachesTheCallbackAndARefusedTypeGivesNull) {
    fs::path good = dir / "patch.IPS", bad = dir / "patch.ips.bak";
    std::ofstream(good) << "x";
    std::ofstream(bad) << "x";
    fake_zenity(good.string(), 0);
    EXPECT_EQ(open({"*.ips", "*.ips32", "*.bps"}), good.string());
    fake_zenity(bad.string(), 0);
    auto out = test_support::capture_output([&] { EXPECT_EQ(open({"*.ips", "*.ips32", "*.bps"}), "<null>"); });
    // The refusal is shown as a warning box (here the stand-in's --warning call).
    EXPECT_NE(args().find("--warning"), std::string::npos) << args();
    EXPECT_NE(args().find("That file type is not allowed for this picker."), std::string::npos);
    // The path refused above now passes under *.* and under no patterns at all, so the refusal
    // came from the pattern list and not from the file.
    fake_zenity(bad.string(), 0);
    EXPECT_EQ(open({"*.*"}), bad.string());
    EXPECT_EQ(open({}), bad.string());
    // A refused type is still an answer from a picker that ran, so it does not count as a picker
    // failure.
    EXPECT_FALSE(g_native_picker_failed);
}

TEST_F(FileRequests, CancelGivesNullAndNoCallbackIsFine) {
    // Exit status 1 with no output reads as the user cancelling; status 3 in the next test reads
    // as a failure.
    fake_zenity("", 1);
    EXPECT_EQ(open({"*.gba"}), "<null>");
    FileRequest r;
    run_file_request(nullptr, std::move(r));  // no callback: just returns
    EXPECT_FALSE(g_native_picker_failed);
    EXPECT_FALSE(g_builtin_browser.open);
    EXPECT_EQ(builtin_browse_hint(), nullptr) << "a working desktop picker needs no built-in button";
}

TEST_F(FileRequests, FailedDialogHandsTheRequestToTheBrowser) {
    fake_zenity("", 3);  // the program ran but failed
    bool called = false;
    FileRequest r;
    r.title = "Select ROM";
    r.patterns = {"*.gba"};
    r.callback = [&](const char*) { called = true; };
    run_file_request(nullptr, std::move(r));
    EXPECT_FALSE(called) << "the browser answers later";
    EXPECT_TRUE(g_native_picker_failed);
    ASSERT_TRUE(g_builtin_browser.open);
    EXPECT_EQ(g_builtin_browser.title, "Select ROM");
    // Plays the browser's part: the waiting request's callback runs here, with null as on a
    // cancel. The request is held from run_file_request until this call, so whatever its lambda
    // captured must still be alive.
    complete_file_request(nullptr);
    EXPECT_TRUE(called);
    EXPECT_TRUE(g_native_picker_failed) << "stays set for the run";
    // The game panel keeps offering its "(built-in)" button from now on.
    fake_zenity("", 1);
    // This dialog would report a plain cancel, yet the hint below still names the failure: a later
    // request does not clear the flag.
    open({"*.gba"});
    EXPECT_STREQ(builtin_browse_hint(), "The desktop file picker could not run.");
}

TEST_F(FileRequests, NoDialogProgramServesThroughTheBrowserWithoutAFailure) {
    // Without a display the request goes straight to the browser. An absent picker is not a failed
    // one, so the flag stays clear and the hint has its own text.
    unsetenv("DISPLAY");
    FileRequest r;
    run_file_request(nullptr, std::move(r));
    EXPECT_TRUE(g_builtin_browser.open);
    EXPECT_FALSE(g_native_picker_failed);
    EXPECT_STREQ(builtin_browse_hint(), "No desktop file picker (zenity/kdialog) found.");
}

TEST_F(FileRequests, TitleWithShellTextIsOneArgument) {
    fake_zenity("", 1);
    // Quotes, a command substitution and backticks: if a shell parsed the title, touch would leave
    // a file named pwned, which is looked for in both the test folder and the working directory.
    const std::string title = "Pick \"it\" $(touch pwned) `id`";
    open({"*.gba"}, title);
    // The newline after the title shows that the recorded argument ends there, neither split at
    // its spaces nor altered.
    EXPECT_NE(args().find("--title=" + title + "\n"), std::string::npos) << args();
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(FileRequests, PathLongerThanTheBufferIsRefusedNotCut) {
    // One slash plus kPickerResultSize letters is two bytes more than the buffer can hold beside
    // its terminator: 513 against 511. A cut path could name a different file, so the callback
    // gets null instead.
    std::string deep = "/" + std::string(kPickerResultSize, 'a');
    fake_zenity(deep, 0);
    auto out = test_support::capture_output([&] { EXPECT_EQ(open({}), "<null>"); });
    std::string fits = "/" + std::string(kPickerResultSize - 2, 'b');  // 511 bytes and the terminator
    fake_zenity(fits, 0);
    EXPECT_EQ(open({}), fits);
}

TEST_F(FileRequests, SaveAndFolderRequestsAskForTheirKind) {
    fake_zenity((dir / "new.mcd").string(), 0);
    std::optional<std::string> got;
    FileRequest save;
    save.kind = kFileRequestSave;
    save.callback = [&](const char* p) { got = p ? p : "<null>"; };
    run_file_request(nullptr, std::move(save));
    EXPECT_EQ(got, (dir / "new.mcd").string()) << "a save target need not exist";
    EXPECT_NE(args().find("--save\n"), std::string::npos) << args();
    // Drops the save request's arguments, so the --directory and --filename lines checked below
    // can come only from the folder request.
    fake.forget_args();
    fake_zenity(dir.string(), 0);
    FileRequest folder;
    folder.kind = kFileRequestFolder;
    folder.start_path = dir.string();
    folder.callback = [&](const char* p) { got = p ? p : "<null>"; };
    run_file_request(nullptr, std::move(folder));
    EXPECT_EQ(got, dir.string());
    EXPECT_NE(args().find("--directory\n"), std::string::npos) << args();
    EXPECT_NE(args().find("--filename=" + dir.string() + "\n"), std::string::npos) << args();
}

TEST_F(FileRequests, SelfTestPrintsItsThreeLinesOnlyWhenSwitchedOn) {
    // The return value tells whether the self-test ran: 0 for these values and for an unset
    // variable, 1 once it is switched on.
    for (const char* off : {"false", "0", ""}) {
        setenv("SARVIK_UI_PICKER_SELFTEST", off, 1);
        auto out = test_support::capture_output([&] { EXPECT_EQ(picker_self_test(), 0); });
        EXPECT_EQ(out.out, "") << off;
    }
    unsetenv("SARVIK_UI_PICKER_SELFTEST");
    EXPECT_EQ(picker_self_test(), 0);
    setenv("SARVIK_UI_PICKER_SELFTEST", "1", 1);
    fs::path picked = dir / "game.gba";
    std::ofstream(picked) << "x";
    fake_zenity(picked.string(), 0);
    auto out = test_support::capture_output([&] { EXPECT_EQ(picker_self_test(), 1); });
    EXPECT_EQ(out.out, "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[" + picked.string() +
                           "]\n[picker-selftest] builtin_fallback=no\n");
    fake_zenity("", 1);
    // A cancelled pick still returns 1, because the self-test did run; only the printed result
    // turns to 0.
    out = test_support::capture_output([&] { EXPECT_EQ(picker_self_test(), 1); });
    EXPECT_NE(out.out.find("[picker-selftest] result=0 path=[]\n"), std::string::npos) << out.out;
    unsetenv("SARVIK_UI_PICKER_SELFTEST");
}

TEST(DeferredCardFile, SecondRequestIsRefusedAndTheFirstKept) {
    int served = 0;
    request_file_selection(1, "/cards", [&](const fs::path&) { ++served; });
    // EXPECT_THROW checks just the type, so the inner try compares the message first and then
    // throws the same exception on.
    EXPECT_THROW(
        {
            try {
                request_file_selection(0, "/other", [&](const fs::path&) { served += 10; });
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "A file selection is already pending");
                throw;
            }
        },
        std::runtime_error);
    PendingFileSelection taken;
    // The pending record outlives this test while its callback refers to the local served, so it
    // has to be taken out before the test ends.
    ASSERT_TRUE(take_file_selection(&taken));
    EXPECT_EQ(taken.mode, 1);
    EXPECT_EQ(taken.start_path, fs::path("/cards"));
    EXPECT_FALSE(take_file_selection(&taken)) << "the record is empty once taken";
    taken.callback("/cards/a.mcd");
    // The first callback adds 1 and the refused one would add 10, so a total of 1 shows which of
    // them was kept.
    EXPECT_EQ(served, 1);
}

} // namespace
