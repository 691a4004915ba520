/*
 * Pins down where suspend files, pending markers and numbered save slots land on disk, and which
 * names a debug client may use. The path builders are checked as string functions against expected
 * results, while clearing the marker and resolving client names run in real folders, since their
 * outcome depends on what exists there. An empty state directory stands for the ROM's own
 * location.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "state/state_paths.hpp"
#include "support/test_folder.hpp"

namespace tolvane {
namespace {

// With a state directory the names are fixed and the ROM path plays no part; without one they
// extend the ROM path minus its last extension. So dir/my.game.gba gives dir/my.game.state3, while
// the leading dot of dir/.hidden starts no extension and the whole name stays.
TEST(StatePaths, NamesInStateFolderOrBesideTheRom) {
    struct Case {
        std::string state_dir, rom_path;
        std::string suspend, pending, slot3;
    } cases[] = {
        {"states", "roms/game.gba", "states/suspend.state", "states/suspend.pending", "states/state3"},
        {"", "roms/game.gba", "roms/game.suspend.state", "roms/game.suspend.pending", "roms/game.state3"},
        {"", "game", "game.suspend.state", "game.suspend.pending", "game.state3"},
        {"", "dir/my.game.gba", "dir/my.game.suspend.state", "dir/my.game.suspend.pending", "dir/my.game.state3"},
        {"", "dir/.hidden", "dir/.hidden.suspend.state", "dir/.hidden.suspend.pending", "dir/.hidden.state3"},
        {"", "", ".suspend.state", ".suspend.pending", ".state3"},
        {"s/", "roms/game.gba", "s/suspend.state", "s/suspend.pending", "s/state3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state_dir + " | " + c.rom_path);
        EXPECT_EQ(c.suspend, suspend_state_path(c.state_dir, c.rom_path));
        EXPECT_EQ(c.pending, suspend_pending_path(c.state_dir, c.rom_path));
        EXPECT_EQ(c.slot3, savestate_slot_path(c.state_dir, c.rom_path, 3));
    }
    // The slot number goes in as plain decimal, without padding or a range check, so -2 yields
    // game.state-2.
    EXPECT_EQ("s/state10", savestate_slot_path("s", "game.gba", 10));
    EXPECT_EQ("game.state1", savestate_slot_path("", "game", 1));
    EXPECT_EQ("game.state-2", savestate_slot_path("", "game.gba", -2));
}

TEST(StatePaths, ReadsTheLaunchOptions) {
    // A type local to this test can only reach the overloads through a template, so they may rely
    // on just these two members.
    struct Options {
        std::string rom_path = "roms/game.gba";
        std::string state_dir;
    } options;
    EXPECT_EQ("roms/game.suspend.state", suspend_state_path(options));
    options.state_dir = "states";
    EXPECT_EQ("states/suspend.pending", suspend_pending_path(options));
    EXPECT_EQ("states/state7", savestate_slot_path(options, 7));
}

TEST(StatePaths, ClearingTheMarkerIsSilent) {
    namespace fs = std::filesystem;
    // The process id keeps runs going on at the same time out of each other's folder.
    fs::path dir = fs::path(HARROWFEN_TEST_BINARY_DIR) / ("state_paths_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "suspend.pending") << "1";
    suspend_pending_clear(dir.string(), "");
    EXPECT_FALSE(fs::exists(dir / "suspend.pending"));
    // No expectation is needed: an exception from either call would fail the test.
    suspend_pending_clear(dir.string(), "");              // already gone
    suspend_pending_clear((dir / "missing").string(), "");
    fs::remove_all(dir);
}

// A debug client names files of the state folder: anything that would read
// or write outside it, or that is not a regular file, is refused.
TEST(StatePaths, ClientNamesStayInsideTheFolderAndNameRegularFiles) {
    namespace fs = std::filesystem;
    const fs::path root = test_support::fresh_test_folder("client_state_path");
    const fs::path folder = root / "states", outside = root / "outside";
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / "dir");
    fs::create_directories(outside);
    std::ofstream(folder / "a.state") << "a";
    std::ofstream(folder / "sub" / "b.state") << "b";
    std::ofstream(outside / "x.state") << "x";
    // Without the pipe its name would pass as a new file, like new.state, so setup stops here on
    // failure.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink(folder / "a.state", folder / "in");
    fs::create_symlink(outside / "x.state", folder / "out");
    fs::create_symlink(outside, folder / "outdir");
    // The target is never created; the link is refused although it points inside the folder.
    fs::create_symlink(folder / "gone", folder / "dangling");
    fs::create_symlink("/dev/zero", folder / "zero");

    // The name text is expected where the name alone rules it out: empty, absolute, climbing out,
    // or ending in a dot or slash. This one covers what the disk shows: links, file types, a
    // missing parent folder.
    const std::string outside_text = "path must name a regular file inside the state folder";
    const std::string name_text = "path must name a file inside the state folder";
    struct Case {
        const char* name;
        std::string path;   // the resolved file, or empty when refused
        std::string error;
    } cases[] = {
        {"a.state", (folder / "a.state").string(), ""},
        {"new.state", (folder / "new.state").string(), ""},
        {"sub/b.state", (folder / "sub" / "b.state").string(), ""},
        {"sub/new.state", (folder / "sub" / "new.state").string(), ""},
        {"in", (folder / "a.state").string(), ""},
        {"", "", name_text},
        {".", "", name_text},
        {"sub/.", "", name_text},
        {"sub/", "", name_text},
        {"../outside/x.state", "", name_text},
        {"/tmp/x.state", "", name_text},
        {"out", "", outside_text},
        {"outdir/x.state", "", outside_text},
        {"outdir/new.state", "", outside_text},
        {"pipe", "", outside_text},
        {"zero", "", outside_text},
        {"dir", "", outside_text},
        {"dangling", "", outside_text},
        {"missing/new.state", "", outside_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects "untouched", so a success that leaves the path unset is caught.
        std::string path = "untouched", error;
        const bool ok = client_state_path(folder.string(), "", c.name, path, error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_EQ(path, c.path);
        }
    }

    // Without a state directory the folder is the ROM's.
    std::string path, error;
    // The ROM file itself does not exist here; only its parent folder matters.
    EXPECT_TRUE(client_state_path("", (folder / "game.gba").string(), "sub/b.state", path, error)) << error;
    EXPECT_EQ(path, (folder / "sub" / "b.state").string());
}

} // namespace
} // namespace tolvane
