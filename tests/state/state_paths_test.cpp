#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "state/state_paths.hpp"

namespace tolvane {
namespace {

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
    EXPECT_EQ("s/state10", savestate_slot_path("s", "game.gba", 10));
    EXPECT_EQ("game.state1", savestate_slot_path("", "game", 1));
    EXPECT_EQ("game.state-2", savestate_slot_path("", "game.gba", -2));
}

TEST(StatePaths, ReadsTheLaunchOptions) {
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
    fs::path dir = fs::path(HARROWFEN_TEST_BINARY_DIR) / ("state_paths_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "suspend.pending") << "1";
    suspend_pending_clear(dir.string(), "");
    EXPECT_FALSE(fs::exists(dir / "suspend.pending"));
    suspend_pending_clear(dir.string(), "");              // already gone
    suspend_pending_clear((dir / "missing").string(), "");
    fs::remove_all(dir);
}

} // namespace
} // namespace tolvane
