// The launch check and the setup wizard's matchers.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/core/launcher_window.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/ui/launch_check.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;

namespace {

// The callbacks ignore their context pointer, so the tests can leave the rest of the table zeroed.
// A result of 0 means the mods were refused and 1 means they were applied.
int32_t refuse(void*, const char*) { return 0; }
int32_t accept(void*, const char*) { return 1; }
const char* error_text(void*) { return "patch 2 does not apply"; }
const char* no_text(void*) { return ""; }

// Every call returns the same static object, wiped to zero. Call it once, before setting any
// field: a second call also clears what an earlier pointer refers to.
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
    // The model holds the address of this local table, so each later change to a callback is seen
    // by the next check without assigning it again.
    m->mod_table = &table;
    EXPECT_TRUE(check_mods_before_play(m)) << "a table without apply_for_rom";
    table.apply_for_rom = accept;
    EXPECT_TRUE(check_mods_before_play(m));
    table.apply_for_rom = refuse;
    table.last_error = error_text;
    EXPECT_FALSE(check_mods_before_play(m));
    EXPECT_STREQ(m->mods_message, "patch 2 does not apply");
    // An empty error text falls back to a general message. It also has to replace the earlier
    // reason, which is still in mods_message at this point.
    table.last_error = no_text;
    EXPECT_FALSE(check_mods_before_play(m));
    EXPECT_STREQ(m->mods_message, "The mod operation failed.");
}

TEST(LaunchCheck, MatchersFoldOnlyAsciiLetters) {
    EXPECT_TRUE(equals_ignore_case("ROM", "rom"));
    EXPECT_FALSE(equals_ignore_case("ROM", "roms"));
    // The two UTF-8 sequences differ only in their second byte, 0x89 against 0xA9. That is the
    // same 0x20 that separates ASCII cases, so a fold applied to every byte would wrongly match
    // them.
    EXPECT_FALSE(equals_ignore_case("\xC3\x89", "\xC3\xA9")) << "accented letters are not folded";
    EXPECT_TRUE(contains_ignore_case("Game (USA, EUROPE).cue", "europe"));
    EXPECT_TRUE(contains_ignore_case("abc", ""));
    // An empty search text is found in "abc" but not in an empty string.
    EXPECT_FALSE(contains_ignore_case("", ""));
    EXPECT_FALSE(contains_ignore_case("abc", "abcd"));
}

// The steps build on each other, so their order matters. The state is -1 for the gba profile; on
// psx it is 0 while slot 1 is off, or once its image has been queried and is not blocked, and 1 in
// the other enabled cases.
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

// Closing the window over a suspended game resumes it, also when the mods
// cannot be applied (their reason stays in the mod status).
TEST(LaunchCheck, ClosingResumesTheSuspendedGame) {
    ModServiceTable table{};
    table.apply_for_rom = refuse;
    table.last_error = error_text;
    // The action already chosen counts as well as the close request: kActionRestart survives a
    // close, while a running job turns even kActionQuit into kActionNone.
    struct Case {
        const char* name;
        bool close, game_running, job_running, refusing_mods;
        int32_t chosen, result;
    } cases[] = {
        {"closed, no game", true, false, false, false, kActionNone, kActionQuit},
        {"closed over a game", true, true, false, false, kActionNone, kActionPlay},
        {"closed over a game, mods refused", true, true, false, true, kActionNone, kActionPlay},
        {"PLAY chosen", true, true, false, true, kActionRestart, kActionRestart},
        {"a job runs", true, false, true, false, kActionQuit, kActionNone},
        {"ended by the action", false, false, false, false, kActionPlay, kActionPlay},
    };
    // Wiping the model on each pass keeps one case's refusal text out of the next case's
    // mods_message.
    for (const Case& c : cases) {
        LauncherModel* m = blank_model();
        LauncherPlatform platform{};
        platform.close_requested = c.close;
        m->game_running = c.game_running;
        m->job_running = c.job_running;
        m->launcher_action = c.chosen;
        m->mod_table = c.refusing_mods ? &table : nullptr;
        EXPECT_EQ(launcher_leaving_action(&platform, m), c.result) << c.name;
        // The reason is expected only when no action was chosen beforehand. The "PLAY chosen" case
        // also has refusing mods, yet its message stays empty, which shows that the mods are not
        // applied again on that path.
        EXPECT_STREQ(m->mods_message, c.refusing_mods && c.chosen == kActionNone ? "patch 2 does not apply" : "")
            << c.name;
    }
}
