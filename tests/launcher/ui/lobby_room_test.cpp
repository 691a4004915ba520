// The room's host PLAY rules and the launch of a reported match.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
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
