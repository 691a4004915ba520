// The room's match settings and seat-swap answers.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/ui/room_dialogs.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

TEST(RoomDialogs, MatchSettingsAreClampedBeforeTheHostSeesThem) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    struct Case {
        int typed, delay;
    } delays[] = {{1, 2}, {2, 2}, {12, 12}, {20, 20}, {25, 20}, {-3, 2}};
    for (const Case& c : delays) {
        lobby_set_input_delay(model.get(), c.typed);
        EXPECT_EQ(model->input_delay, c.delay) << c.typed;
        EXPECT_EQ(fake.calls.back(), "delay:" + std::to_string(c.delay));
    }
    lobby_set_prediction(model.get(), 17);
    EXPECT_EQ(model->prediction_frames, 16);
    EXPECT_EQ(fake.calls.back(), "prediction:16");
    lobby_set_prediction(model.get(), 1);
    EXPECT_EQ(model->prediction_frames, 2);
}

TEST(RoomDialogs, KeepingTheSeatDeclinesRequestsForThirtySeconds) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    fake.swap_pending = 1;
    fake.swap_seat = 1;
    EXPECT_TRUE(netplay_swap_request_shows(model.get(), 100.0));
    netplay_keep_seat(model.get(), 100.0);
    EXPECT_TRUE(fake.called("answer_swap:0"));
    fake.calls.clear();
    fake.swap_pending = 1;
    EXPECT_FALSE(netplay_swap_request_shows(model.get(), 129.5)) << "still declining";
    EXPECT_TRUE(fake.called("answer_swap:0")) << "answered without a dialog";
    EXPECT_NEAR(netplay_swap_decline_seconds_left(120.0), 10.0, 1e-9);
    fake.calls.clear();
    fake.swap_pending = 1;
    EXPECT_TRUE(netplay_swap_request_shows(model.get(), 130.5));
    EXPECT_FALSE(fake.called("answer_swap:0"));
    fake.swap_pending = 0;
    EXPECT_FALSE(netplay_swap_request_shows(model.get(), 200.0));
}
