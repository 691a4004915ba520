// The built-in browser's steps over a real folder tree: where it starts,
// what it lists and in which order, and what each confirm does.
#include "launcher/ui/builtin_browser.hpp"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Runs the built-in browser against a real folder tree, made afresh for each test, and checks its
// listing, its starting folder and what a confirm leads to. A test starts a request with open(),
// edits g_builtin_browser as the page's fields would, then calls the browser's step functions. The
// fixture's confirm() hands a returned path to complete_file_request, which runs the callback that
// fills got and calls. Browser state, HOME and the current folder are shared by the whole process,
// so the fixture resets or restores them after a test.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        // The system reports the current folder with links resolved, so dir is resolved too;
        // otherwise the string comparisons could fail on a linked temporary folder.
        dir = fs::canonical(test_support::fresh_test_folder("browser"));
        fs::create_directories(dir / "shown" / "Sub");
        fs::create_directories(dir / "shown" / "alpha");
        // Mixed case exercises matching and sorting without regard to case. game.gba.bak contains
        // the extension but does not end in it, so it must be filtered out.
        for (const char* f : {"b.gba", "A.GBA", "readme.txt", "game.gba.bak", "Zed.gba"})
            std::ofstream(dir / "shown" / f) << "x";
        fs::create_symlink(dir / "shown" / "alpha", dir / "shown" / "link_to_dir");
        // Fits the *.gba pattern by name but leads nowhere, so the listing has to look at the
        // target as well as the name.
        fs::create_symlink(dir / "nowhere", dir / "shown" / "dangling.gba");
        // The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        previous = fs::current_path();
        fs::create_directories(dir / "cwd");
        fs::current_path(dir / "cwd");
        g_builtin_browser = BuiltinBrowserState{};
    }
    void TearDown() override {
        fs::current_path(previous);
        setenv("HOME", saved_home.c_str(), 1);
        g_builtin_browser = BuiltinBrowserState{};
    }
    void open(int kind, std::vector<std::string> patterns, const std::string& start,
              std::string description = "") {
        // Cleared before the new request opens, so got and calls describe this request alone even
        // when a test opens several in a row.
        got.reset();
        calls = 0;
        FileRequest r;
        r.kind = kind;
        r.patterns = std::move(patterns);
        r.description = std::move(description);
        r.start_path = start;
        r.callback = [this](const char* p) {
            ++calls;
            // A cancel arrives as null and is kept as a marker text, which tells it apart from a
            // callback that has not run and leaves got empty.
            got = p ? p : "<null>";
        };
        open_builtin_browser(nullptr, std::move(r));
    }
    // Confirms the way the button does: finishes when a path comes back.
    bool confirm() {
        // No path means that the browser stays open, either with an error or waiting for a second
        // press to overwrite, and the callback does not run.
        auto path = builtin_browser_confirm();
        if (path) complete_file_request(path->c_str());
        return path.has_value();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : builtin_browser_list()) out.push_back((e.folder ? "[D]" : "") + e.path.filename().string());
        return out;
    }
    fs::path dir, previous;
    std::string saved_home;
    std::optional<std::string> got;
    int calls = 0;
};

TEST_F(Browser, ListsFoldersFirstThenMatchingFilesByLowerCaseName) {
    open(kFileRequestOpen, {"*.GBA"}, (dir / "shown").string());
    // Sorting by raw bytes would put Sub before alpha and Zed.gba before b.gba, as capitals come
    // first in that order.
    EXPECT_EQ(names(), (std::vector<std::string>{"[D]alpha", "[D]link_to_dir", "[D]Sub", "A.GBA", "b.gba", "Zed.gba"}));
    open(kFileRequestOpen, {"b.gba"}, (dir / "shown").string());
    EXPECT_EQ(names(), (std::vector<std::string>{"[D]alpha", "[D]link_to_dir", "[D]Sub", "b.gba"}));
    // A folder request lists no files, even those that fit its pattern.
    open(kFileRequestFolder, {"*.gba"}, (dir / "shown").string());
    EXPECT_EQ(names(), (std::vector<std::string>{"[D]alpha", "[D]link_to_dir", "[D]Sub"}));
    EXPECT_EQ(g_builtin_browser.title, "Select folder");
}

TEST_F(Browser, FilterPatternsMatchAsThePickerDescribes) {
    g_builtin_browser.patterns = {"*.gba", "*sav"};
    struct Case {
        const char* name;
        bool match;
    } cases[] = {{"GAME.GBA", true}, {"x.gba.bak", false}, {"slot.sav", true}, {"slotsav", true}, {"x.sa", false}};
    // None of these files exist under dir, so the answer comes from the name. "*sav" has no dot,
    // which is why slotsav passes as well as slot.sav.
    for (const Case& c : cases) EXPECT_EQ(builtin_filter_matches(dir / c.name), c.match) << c.name;
    // This pattern accepts a name without a dot too, and so does an empty pattern list.
    g_builtin_browser.patterns = {"*.*"};
    EXPECT_TRUE(builtin_filter_matches(dir / "noext"));
    g_builtin_browser.patterns.clear();
    EXPECT_TRUE(builtin_filter_matches(dir / "anything"));
}

TEST_F(Browser, StartsAtTheRequestThenHomeThenTheCurrentFolder) {
    // Home differs from both the requested folder and the current one, so the result shows which
    // of the three was used.
    setenv("HOME", (dir / "shown" / "Sub").c_str(), 1);
    struct Case {
        int kind;
        std::string start;
        std::string folder;
        std::string name;
    } cases[] = {
        {kFileRequestOpen, (dir / "shown" / "b.gba").string(), (dir / "shown").string(),
         (dir / "shown" / "b.gba").string()},
        {kFileRequestFolder, (dir / "shown" / "b.gba").string(), (dir / "shown").string(), ""},
        {kFileRequestOpen, (dir / "missing").string(), (dir / "shown" / "Sub").string(), ""},
    };
    for (const Case& c : cases) {
        // A file as start path opens its parent folder; an open request also keeps the file in the
        // name field, while a folder request leaves that field empty. A missing path leads to
        // home.
        open(c.kind, {}, c.start);
        EXPECT_EQ(std::string(g_builtin_browser.folder), c.folder) << c.start;
        EXPECT_EQ(std::string(g_builtin_browser.name), c.name) << c.start;
        EXPECT_TRUE(g_builtin_browser.focus_name);
    }
    setenv("HOME", (dir / "no_such_home").c_str(), 1);
    open(kFileRequestOpen, {}, "");
    EXPECT_EQ(std::string(g_builtin_browser.folder), (dir / "cwd").string()) << "a missing home falls back";
}

TEST_F(Browser, TypedNamesResolveAgainstTheShownFolderForEveryKind) {
    // With this decoy, a name resolved against the process's current folder would still be found,
    // and the path comparison below would catch it.
    std::ofstream(dir / "cwd" / "b.gba") << "decoy";
    open(kFileRequestOpen, {"*.gba"}, (dir / "shown").string());
    std::snprintf(g_builtin_browser.name, sizeof g_builtin_browser.name, "b.gba");
    EXPECT_TRUE(confirm());
    EXPECT_EQ(got, (dir / "shown" / "b.gba").string());
    open(kFileRequestSave, {}, (dir / "shown").string());
    std::snprintf(g_builtin_browser.name, sizeof g_builtin_browser.name, "new.sav");
    EXPECT_TRUE(confirm()) << g_builtin_browser.error;
    EXPECT_EQ(got, (dir / "shown" / "new.sav").string());
}

TEST_F(Browser, ConfirmErrorsKeepTheBrowserOpen) {
    struct Case {
        int kind;
        std::string name;
        std::string description;
        std::string error;
    } cases[] = {
        {kFileRequestOpen, "readme.txt", "Game Boy Advance ROM (.gba)",
         "Select an existing file matching: Game Boy Advance ROM (.gba)"},
        {kFileRequestOpen, "absent.gba", "", "Select an existing file of the right type."},
        {kFileRequestOpen, "Sub", "", "Select an existing file of the right type."},
        {kFileRequestSave, "", "", "Type a file name to save as."},
        {kFileRequestSave, "Sub/", "", "Type a file name to save as."},
        {kFileRequestSave, "nope/x.sav", "", "That folder does not exist."},
    };
    // readme.txt exists but fails the pattern, absent.gba fits it but does not exist, and Sub is a
    // folder. For a save, "Sub/" has no file name part and nope/x.sav has a missing parent folder.
    for (const Case& c : cases) {
        open(c.kind, {"*.gba"}, (dir / "shown").string(), c.description);
        std::snprintf(g_builtin_browser.name, sizeof g_builtin_browser.name, "%s", c.name.c_str());
        EXPECT_FALSE(confirm()) << c.name;
        EXPECT_EQ(g_builtin_browser.error, c.error) << c.name;
        EXPECT_TRUE(g_builtin_browser.open);
        // open() zeroes the count before it replaces the request left by the previous case, so 0
        // also shows that the replaced one was not called back.
        EXPECT_EQ(calls, 0);
    }
    open(kFileRequestFolder, {}, (dir / "shown").string());
    // Changes the field without the folder_entered step, so the confirm has to check the folder by
    // itself.
    std::snprintf(g_builtin_browser.folder, sizeof g_builtin_browser.folder, "%s", (dir / "gone").c_str());
    EXPECT_FALSE(confirm());
    EXPECT_EQ(g_builtin_browser.error, "Open an existing folder first.");
    builtin_browser_folder_entered();
    EXPECT_EQ(g_builtin_browser.error, "That folder does not exist or cannot be opened.");
}

TEST_F(Browser, SaveOverAnExistingFileAsksFirst) {
    open(kFileRequestSave, {}, (dir / "shown" / "b.gba").string());
    // The first press returns no path and arms the overwrite; the second, with the same name still
    // in the field, returns it.
    EXPECT_FALSE(confirm());
    EXPECT_TRUE(g_builtin_browser.overwrite_armed);
    EXPECT_EQ(g_builtin_browser.error, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(confirm());
    EXPECT_EQ(got, (dir / "shown" / "b.gba").string());
}

TEST_F(Browser, UnreadableTargetStatusIsAnErrorNotAbsence) {
    // A name too long for the file system: its status cannot be read at all.
    open(kFileRequestSave, {}, (dir / "shown").string());
    std::snprintf(g_builtin_browser.name, sizeof g_builtin_browser.name, "%s", std::string(300, 's').c_str());
    EXPECT_FALSE(confirm());
    // rfind from position 0 is a prefix test; what follows the colon is left open.
    EXPECT_EQ(g_builtin_browser.error.rfind("Cannot check that file: ", 0), 0u) << g_builtin_browser.error;
    // An unknown status must not count as an existing file either, or a second press could go
    // ahead.
    EXPECT_FALSE(g_builtin_browser.overwrite_armed);
}

TEST_F(Browser, UpHomeAndEntriesMoveTheFolder) {
    open(kFileRequestOpen, {}, (dir / "shown").string());
    builtin_browser_choose({dir / "shown" / "b.gba", false});
    EXPECT_EQ(std::string(g_builtin_browser.name), (dir / "shown" / "b.gba").string());
    // Entering a folder clears the name, so the file chosen before it cannot be confirmed by
    // mistake.
    builtin_browser_choose({dir / "shown" / "Sub", true});
    EXPECT_EQ(std::string(g_builtin_browser.folder), (dir / "shown" / "Sub").string());
    EXPECT_EQ(std::string(g_builtin_browser.name), "");
    builtin_browser_go_up();
    EXPECT_EQ(std::string(g_builtin_browser.folder), (dir / "shown").string());
    std::snprintf(g_builtin_browser.folder, sizeof g_builtin_browser.folder, "/");
    builtin_browser_go_up();
    EXPECT_EQ(std::string(g_builtin_browser.folder), "/") << "a root is its own parent";
    // Without HOME the home step leaves the folder as it was; TearDown puts the variable back.
    unsetenv("HOME");
    builtin_browser_go_home();
    EXPECT_EQ(std::string(g_builtin_browser.folder), "/");
    setenv("HOME", dir.c_str(), 1);
    builtin_browser_go_home();
    EXPECT_EQ(std::string(g_builtin_browser.folder), dir.string());
}

TEST_F(Browser, FolderThatCannotOpenShowsItsErrorOnlyWhenNoOtherIs) {
    open(kFileRequestOpen, {}, (dir / "shown").string());
    std::snprintf(g_builtin_browser.folder, sizeof g_builtin_browser.folder, "%s", (dir / "gone").c_str());
    // Listing does more than return entries: it also sets the error line, and takes its own
    // message away once the folder opens.
    EXPECT_TRUE(builtin_browser_list().empty());
    EXPECT_EQ(g_builtin_browser.error, "Unable to open this folder.");
    // Once the folder lists (the rest of its name typed), the error goes;
    // another error line stays.
    std::snprintf(g_builtin_browser.folder, sizeof g_builtin_browser.folder, "%s", (dir / "shown").c_str());
    EXPECT_FALSE(builtin_browser_list().empty());
    EXPECT_EQ(g_builtin_browser.error, "");
    g_builtin_browser.error = "Type a file name to save as.";
    builtin_browser_list();
    EXPECT_EQ(g_builtin_browser.error, "Type a file name to save as.");
}

TEST_F(Browser, LongPathIsRefusedNotCut) {
    open(kFileRequestOpen, {}, (dir / "shown").string());
    const std::string before = g_builtin_browser.folder;
    // The last part alone is as long as the whole field, so the path cannot fit. A cut path could
    // name a different folder, so the old one is kept.
    fs::path deep = dir / std::string(kBrowserFieldSize, 'd');
    builtin_browser_choose({deep, true});
    EXPECT_EQ(std::string(g_builtin_browser.folder), before);
    EXPECT_EQ(g_builtin_browser.error, "That path is too long to use here.");
}

TEST_F(Browser, CancelResetsBeforeTheCallbackSoItMayOpenAgain) {
    bool reopened_inside = false;
    FileRequest r;
    r.callback = [&](const char* p) {
        EXPECT_EQ(p, nullptr);
        EXPECT_FALSE(g_builtin_browser.open) << "closed before the callback";
        FileRequest again;
        again.title = "Second";
        open_builtin_browser(nullptr, std::move(again));
        reopened_inside = true;
    };
    open_builtin_browser(nullptr, std::move(r));
    // Null is a cancel. If the state were reset after the callback, the request opened inside it
    // would be wiped and the checks below would fail.
    complete_file_request(nullptr);
    EXPECT_TRUE(reopened_inside);
    EXPECT_TRUE(g_builtin_browser.open);
    EXPECT_EQ(g_builtin_browser.title, "Second");
}

} // namespace
