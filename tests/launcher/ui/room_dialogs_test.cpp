// The room's match settings, its "Lobby Settings" dialog and seat-swap
// answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_netplay.hpp"
#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/room_dialogs.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

// Checks that what a player does in a netplay room reaches the model and the table with the right
// values. Two tests call the functions directly and read the calls a FakeNetplay recorded. The
// dialog test draws draw_room_dialogs in a headless page, clicks by visible text and swaps some
// table entries for lambdas that log into the lobby_settings globals. The time until which swaps
// are declined is not kept in the model, so the steps of the swap test build on one another and
// run in time order.
TEST(RoomDialogs, MatchSettingsAreClampedBeforeTheHostSeesThem) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    struct Case {
        int typed, delay;
    } delays[] = {{1, 2}, {2, 2}, {12, 12}, {20, 20}, {25, 20}, {-3, 2}};
    for (const Case& c : delays) {
        lobby_set_input_delay(model.get(), c.typed);
        EXPECT_EQ(model->input_delay, c.delay) << c.typed;
        // The last recorded call must carry the clamped number: for a typed 25 both the model and
        // the table get 20, and for -3 both get 2.
        EXPECT_EQ(fake.calls.back(), "delay:" + std::to_string(c.delay));
    }
    // Prediction has its own range, 2 to 16, so 17 comes down by one and 1 goes up by one.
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
    // Declining at 100 holds until 130: 129.5 is still inside, 130.5 is past it, and at 120 there
    // are 10 seconds left.
    netplay_keep_seat(model.get(), 100.0);
    EXPECT_TRUE(fake.called("answer_swap:0"));
    // The answer just recorded has to go, or the check below would find it and pass without a new
    // one.
    fake.calls.clear();
    fake.swap_pending = 1;
    EXPECT_FALSE(netplay_swap_request_shows(model.get(), 129.5)) << "still declining";
    EXPECT_TRUE(fake.called("answer_swap:0")) << "answered without a dialog";
    EXPECT_NEAR(netplay_swap_decline_seconds_left(120.0), 10.0, 1e-9);
    fake.calls.clear();
    fake.swap_pending = 1;
    EXPECT_TRUE(netplay_swap_request_shows(model.get(), 130.5));
    EXPECT_FALSE(fake.called("answer_swap:0"));
    // With the declining period long over, it is the lack of a pending request alone that keeps
    // the dialog away.
    fake.swap_pending = 0;
    EXPECT_FALSE(netplay_swap_request_shows(model.get(), 200.0));
}

namespace lobby_settings {

int32_t g_current = 2;
int32_t g_analog = 0;
std::vector<std::string> g_calls;

// Fills in the table entries the dialog test needs. Without types the connection entries stay as
// FakeNetplay made them, which is how the case without a combo is set up; the multitap pair is
// there in both cases. The lambdas capture nothing, so their state lives in the globals above.
void offer(LauncherNetplayTable& t, bool types) {
    if (types) {
        t.connection_type_count = [](void*) { return int32_t(2); };
        t.get_connection_type = [](void*, int32_t i, int32_t* id, char* name, uint64_t cap) {
            *id = i == 0 ? 2 : 5;
            std::snprintf(name, cap, "%s", i == 0 ? "Direct UDP" : "Relay");
            return int32_t(1);
        };
        t.connection_type = [](void*) { return g_current; };
        t.set_connection_type = [](void*, int32_t id) { g_calls.push_back("type:" + std::to_string(id)); };
    }
    // The getter keeps answering 0, so a click on the switch is a request to turn it on.
    t.multitap_analog = [](void*) { return g_analog; };
    t.set_multitap_analog = [](void*, int32_t on) { g_calls.push_back("analog:" + std::to_string(on)); };
}

} // namespace lobby_settings

// "Lobby Settings" over the table: the connection type where the table lists
// them, the multitap analog switch on a multitap console, both the host's to
// change.
TEST(RoomDialogs, LobbySettingsOfferTheConnectionTypeAndTheMultitapSwitch) {
    launcher_test::WorkingFolder folder("lobby_settings");
    struct Case {
        const char* name;
        bool psx, types, host;
        int32_t current;
        const char* preview;  // null: no combo
        bool multitap;
        const char* calls;  // after choosing "Relay" and clicking the switch
    } cases[] = {
        {"gba host", false, true, true, 2, "Direct UDP", false, "type:5"},
        {"unknown type", false, true, true, 9, "Unsupported connection type", false, "type:5"},
        {"no type words", false, false, true, 2, nullptr, false, ""},
        {"psx host", true, true, true, 2, "Direct UDP", true, "type:5 analog:1"},
        {"psx guest", true, true, false, 2, "Direct UDP", true, ""},
    };
    for (const Case& c : cases) {
        FakeNetplay fake;
        lobby_settings::offer(fake.table, c.types);
        // The globals outlive each case. The current type must be set before the page draws, and
        // the log emptied so earlier clicks are not counted; 9 is in neither list entry and so
        // gives the "Unsupported" preview.
        lobby_settings::g_current = c.current;
        lobby_settings::g_calls.clear();
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(&fake.table);
        // Only the psx cases change the descriptor, and they do so before the model is built from
        // it.
        if (c.psx) {
            d.platform_name = "PLAYSTATION";
            d.platform_short_id = "psx";
            d.max_players = 4;
        }
        auto model = launcher_test::hosted_model(&fake.table, &d);
        model->netplay_pages.room_settings_open = 1;
        RoomSnapshot room;
        room.is_host = c.host;
        room.local_content_not_ready = false;
        const LauncherTheme theme = launcher_theme_for("gba");
        test_support::HeadlessPage page([&] { draw_room_dialogs(model.get(), theme, room); });
        EXPECT_EQ(page.shows("Connection type"), c.preview != nullptr) << c.name;
        if (c.preview) {
            EXPECT_TRUE(page.shows(c.preview)) << c.name;
        }
        EXPECT_EQ(page.shows("Multitap analog (hack)"), c.multitap) << c.name;
        // "Relay" is looked for only once the combo has taken its click. For the guest the clicks
        // are tried as well, and the empty log shows that they change nothing.
        if (c.preview && page.click(c.preview)) page.click("Relay");
        if (c.multitap) page.click("Multitap analog (hack)");
        std::string calls;
        // Joining the log into one text checks the order and number of calls together, so a
        // repeated call fails too.
        for (const std::string& call : lobby_settings::g_calls) calls += (calls.empty() ? "" : " ") + call;
        EXPECT_EQ(calls, c.calls) << c.name;
        if (c.multitap) {
            // The host's click must also be stored in the settings, while a guest's leaves them at
            // 0.
            EXPECT_EQ(model->settings.multitap_analog, c.host ? 1 : 0) << c.name;
        }
    }
}
