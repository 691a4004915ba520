// The launch check and the setup wizard's matchers.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/core/launcher_window.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/ui/launch_check.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;

namespace {

int32_t refuse(void*, const char*) { return 0; }
int32_t accept(void*, const char*) { return 1; }
const char* error_text(void*) { return "patch 2 does not apply"; }
const char* no_text(void*) { return ""; }

LauncherModel* blank_model() {
    static LauncherModel model;
    std::memset(&model, 0, sizeof model);
    return &model;
}

} // namespace

TEST(LaunchCheck, ModsMustApplyForTheContent) {
    LauncherModel* m = blank_model();
    EXPECT_TRUE(check_mods_before_play(nullptr));
    EXPECT_TRUE(check_mods_before_play(m)) << "no mod table, no BIOS step";
    ModServiceTable table{};
    m->mod_table = &table;
    EXPECT_TRUE(check_mods_before_play(m)) << "a table without apply_for_rom";
    table.apply_for_rom = accept;
    EXPECT_TRUE(check_mods_before_play(m));
    table.apply_for_rom = refuse;
    table.last_error = error_text;
    EXPECT_FALSE(check_mods_before_play(m));
    EXPECT_STREQ(m->mods_message, "patch 2 does not apply");
    table.last_error = no_text;
    EXPECT_FALSE(check_mods_before_play(m));
    EXPECT_STREQ(m->mods_message, "The mod operation failed.");
}

TEST(LaunchCheck, MatchersFoldOnlyAsciiLetters) {
    EXPECT_TRUE(equals_ignore_case("ROM", "rom"));
    EXPECT_FALSE(equals_ignore_case("ROM", "roms"));
    EXPECT_FALSE(equals_ignore_case("\xC3\x89", "\xC3\xA9")) << "accented letters are not folded";
    EXPECT_TRUE(contains_ignore_case("Game (USA, EUROPE).cue", "europe"));
    EXPECT_TRUE(contains_ignore_case("abc", ""));
    EXPECT_FALSE(contains_ignore_case("", ""));
    EXPECT_FALSE(contains_ignore_case("abc", "abcd"));
}

TEST(LaunchCheck, MemoryCardStateOnlyOnThePlayStationProfile) {
    LauncherModel* m = blank_model();
    m->profile = launcher_platform_profile_by_id("gba");
    EXPECT_EQ(netplay_memcard_state(m), -1);
    m->profile = launcher_platform_profile_by_id("psx");
    EXPECT_EQ(netplay_memcard_state(m), 0) << "slot 1 off";
    m->settings.memcard_enabled[0] = 1;
    EXPECT_EQ(netplay_memcard_state(m), 1) << "on without an image";
    std::strcpy(m->settings.memcard_path[0], "card1.mcd");
    EXPECT_EQ(netplay_memcard_state(m), 1) << "not queried";
    m->memcard_info_valid[0] = 1;
    EXPECT_EQ(netplay_memcard_state(m), 0);
    m->memcard_blocked[0] = 1;
    EXPECT_EQ(netplay_memcard_state(m), 1);
}

TEST(LaunchCheck, ClosingResumesTheSuspendedGameOnlyWhenItsModsApply) {
    LauncherModel* m = blank_model();
    LauncherPlatform platform{};
    platform.close_requested = 1;
    EXPECT_FALSE(close_keeps_launcher_open(&platform, m)) << "no game running: the window closes";
    m->game_running = 1;
    EXPECT_FALSE(close_keeps_launcher_open(&platform, m)) << "nothing to check";
    ModServiceTable table{};
    table.apply_for_rom = refuse;
    table.last_error = error_text;
    m->mod_table = &table;
    EXPECT_TRUE(close_keeps_launcher_open(&platform, m));
    EXPECT_EQ(m->view, kViewMods);
    EXPECT_STREQ(m->mods_message, "patch 2 does not apply");
    table.apply_for_rom = accept;
    EXPECT_FALSE(close_keeps_launcher_open(&platform, m));
    m->launcher_action = kActionQuit;
    table.apply_for_rom = refuse;
    EXPECT_FALSE(close_keeps_launcher_open(&platform, m)) << "an action chosen already";
}
