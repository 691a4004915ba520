// The room's host PLAY rules and the launch of a reported match.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/lobby_room.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

TEST(LobbyRoom, InputDelayFollowsTheWorstLatency) {
    struct Case {
        int latency;
        int with_rollback, without_rollback;
    } cases[] = {
        {0, 4, 4},     {1, 4, 4},     {49, 4, 6},     {50, 5, 6},     {79, 5, 8},   {80, 7, 8},
        {119, 7, 11},  {120, 8, 11},  {159, 8, 13},   {160, 9, 13},   {199, 9, 15}, {200, 10, 15},
        {300, 10, 20}, {266, 10, 19}, {267, 10, 20}, {284, 10, 20},  {-5, 4, 4},     {100000, 10, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netplay_auto_input_delay(c.latency, true), c.with_rollback) << c.latency << " ms with rollback";
        EXPECT_EQ(netplay_auto_input_delay(c.latency, false), c.without_rollback) << c.latency << " ms delay-sync";
    }
}

TEST(LobbyRoom, PredictionIsFourPastTheDelayAndAtMostSixteen) {
    EXPECT_EQ(netplay_auto_prediction(2), 6);
    EXPECT_EQ(netplay_auto_prediction(1), 6);
    EXPECT_EQ(netplay_auto_prediction(10), 14);
    EXPECT_EQ(netplay_auto_prediction(12), 16);
    EXPECT_EQ(netplay_auto_prediction(14), 16);
}

TEST(LobbyRoom, LaunchWithoutContentIsRefusedAndReleased) {
    FakeNetplay fake;
    fake.session_first_word = 7;
    auto model = launcher_test::hosted_model(&fake.table);
    netplay_try_launch(model.get());
    EXPECT_STREQ(model->netplay_status, "Cannot start: select your ROM first.");
    EXPECT_TRUE(fake.called("launch_ack"));
    EXPECT_EQ(model->launcher_action, kActionNone);
    EXPECT_EQ(model->settings.netplay_session[247], 0);
}

TEST(LobbyRoom, NoMatchRecordMeansNoLaunch) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    netplay_try_launch(model.get());
    EXPECT_FALSE(fake.called("launch_ack"));
    EXPECT_STREQ(model->netplay_status, "");
}

TEST(LobbyRoom, SnapshotPlacesMembersAndCountsWhoIsNotReady) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    fake.room_max_players = 4;
    NetplayMemberRecord host{}, guest{}, watcher{};
    std::strcpy(host.name, "Ana");
    host.is_host = host.is_self = 1;
    guest.seat = 2;
    std::strcpy(guest.name, "Bo");
    watcher.seat = 10;
    watcher.spectator = 1;
    std::strcpy(watcher.name, "Cy");
    fake.members = {host, guest, watcher};
    RoomSnapshot room;
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_EQ(room.seats, 4);
    EXPECT_EQ(model->netplay_pages.room_seats, 4);
    EXPECT_EQ(room.seated, 2);
    EXPECT_EQ(room.not_ready, 1);
    EXPECT_STREQ(room.not_ready_names, "Bo");
    EXPECT_EQ(room.spectator_seats, 0) << "no spectator seats reported";
    EXPECT_STREQ(room_play_blocked_reason(model.get(), room), "Select your copy of the game first");

    // A spectator base of 0 gives no spectator table, whatever the count says.
    fake.spectator_seats = 3;
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_EQ(room.spectator_seats, 0);
    fake.spectator_base = 10;
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_EQ(room.spectator_seats, 3);
    EXPECT_TRUE(room.spectator_taken[0]);
    EXPECT_STREQ(room.spectator[0].name, "Cy");
}

TEST(LobbyRoom, HostPlayCommitsTheDelayFromTheWorstOtherLatency) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    NetplayMemberRecord self{}, far{};
    self.is_self = 1;
    self.latency_ms = 900;  // this player's own latency does not count
    far.seat = 1;
    far.latency_ms = 300;
    fake.members = {self, far};
    model->rollback_on = 0;
    netplay_host_play(model.get());
    EXPECT_EQ(model->input_delay, 20);
    EXPECT_TRUE(fake.called("delay:20"));
    EXPECT_FALSE(fake.called("prediction:16")) << "no prediction without rollback";
    EXPECT_TRUE(fake.called("start_match"));
    EXPECT_STREQ(model->netplay_status, "Starting match…");

    fake.calls.clear();
    model->rollback_on = 1;
    fake.members[1].latency_ms = 0;
    netplay_host_play(model.get());
    EXPECT_TRUE(fake.called("delay:4"));
    EXPECT_TRUE(fake.called("prediction:8"));
    model->netplay_pages.manual_delay = 1;
    model->input_delay = 14;
    fake.calls.clear();
    netplay_host_play(model.get());
    EXPECT_FALSE(fake.called("delay:4"));
    EXPECT_TRUE(fake.called("prediction:16"));
}

// Who holds the host's PLAY back: a guest's missing mods count as not ready,
// missing files only as needing files, and without mod information only the
// ready flag counts. The reasons come in the room bar's order.
TEST(LobbyRoom, PlayWaitsForModsBeforeFilesAndNamesTheFirstReason) {
    struct Case {
        int mod_info, ready, missing_mods, missing_files, local_missing;
        int not_ready, need_files;
        const char* reason;
    } cases[] = {
        {1, 1, 0, 0, 0, 0, 0, ""},
        {1, 1, 0, 1, 0, 0, 1, "Waiting for every player to select the files this lobby's mods need"},
        {1, 0, 0, 1, 0, 1, 1, "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {1, 1, 1, 1, 0, 1, 0, "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {0, 1, 1, 1, 0, 0, 0, ""},
        {1, 1, 0, 1, 2, 0, 1, "Select the files this lobby's mods need first"},
    };
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    model->has_content = 1;
    std::snprintf(model->content_size_text, sizeof model->content_size_text, "16 MB");
    ASSERT_TRUE(launcher_model_content_ready(model.get()));
    for (const Case& c : cases) {
        NetplayMemberRecord host{}, guest{};
        std::strcpy(host.name, "Ana");
        host.is_host = host.is_self = host.ready = 1;
        guest.seat = 1;
        std::strcpy(guest.name, "Bo");
        guest.mod_info = c.mod_info;
        guest.ready = c.ready;
        guest.missing_mods = c.missing_mods;
        guest.missing_files = c.missing_files;
        fake.members = {host, guest};
        RoomSnapshot room;
        netplay_room_snapshot(model.get(), &fake.table, &room);
        room.local_missing_files = c.local_missing;
        const int index = int(&c - cases);
        EXPECT_EQ(room.not_ready, c.not_ready) << index;
        EXPECT_EQ(room.need_files, c.need_files) << index;
        EXPECT_STREQ(room_play_blocked_reason(model.get(), room), c.reason) << index;
    }
}
