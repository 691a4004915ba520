// The action bar on the lobby list: the automatch button's label, tooltip
// and action, Refresh, and the "Actions" menu below 708 units.
#include <gtest/gtest.h>

#include <imgui.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/ui/netplay_footer.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

namespace {

// The callbacks are lambdas without captures, since the table needs plain function pointers, so
// their answers come from static members. These values outlive a test, and a test that relies on
// one should set it first.
struct Automatch {
    static inline int offered = 1, state = 0, waiting = 0, seconds = 0, queues = 1;
    static void install(LauncherNetplayTable& t) {
        t.automatch_offered = [](void*) { return int32_t(offered); };
        t.automatch_state = [](void*) { return int32_t(state); };
        t.queue_waiting = [](void*) { return int32_t(waiting); };
        t.queue_seconds = [](void*) { return int32_t(seconds); };
        t.queue_count = [](void*) { return int32_t(queues); };
        // The context pointer leads back to the FakeNetplay, so queue calls land in the same call
        // list that the tests inspect.
        t.leave_queue = [](void* c) { FakeNetplay::of(c).calls.push_back("leave_queue"); };
        t.join_queue = [](void* c, const char* id) {
            FakeNetplay::of(c).calls.push_back(std::string("join_queue:") + id);
            return int32_t(0);
        };
    }
};

} // namespace

// The order of the checks is what is tested. Missing support comes first, then a server without
// automatch, even when state is 1. A pending match offer, state 2 or 3, wins over the number
// waiting, and that number only changes the text while queued: state 0 with 5 waiting still shows
// the plain invitation.
TEST(NetplayFooter, AutomatchTooltipNamesTheFirstReasonThatApplies) {
    struct Case {
        bool supported, offered;
        int state, waiting;
        const char* tooltip;
    } cases[] = {
        {false, false, 0, 0, "This build has no automatch support yet"},
        {true, false, 1, 0, "This lobby server does not offer automatch"},
        {true, true, 2, 0, "Answer the match offer to continue"},
        {true, true, 3, 4, "Answer the match offer to continue"},
        {true, true, 1, 0, "Nobody else is waiting yet - click to leave"},
        {true, true, 1, 1, "Others are waiting in this queue - click to leave"},
        {true, true, 0, 5, "Queue for a match against anyone else waiting"},
    };
    for (const Case& c : cases) {
        AutomatchFrame a;
        a.supported = c.supported;
        a.offered = c.offered;
        a.state = c.state;
        a.waiting = c.waiting;
        EXPECT_STREQ(automatch_tooltip(a), c.tooltip) << c.state << " " << c.waiting;
    }
}

TEST(NetplayFooter, TheLabelShowsTheQueueTimeWhileQueued) {
    AutomatchFrame a;
    char label[80];
    automatch_label(a, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x9A\xA1 Automatch");
    a.state = 1;
    // 125 seconds is 2 minutes and 5 seconds, and the seconds are padded to two digits, giving
    // "2:05".
    a.seconds = 125;
    automatch_label(a, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x9A\xA1 Queued 2:05");
    // The 125 seconds are still set here, so the plain label depends on the state and not on the
    // time.
    a.state = 2;
    automatch_label(a, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x9A\xA1 Automatch") << "a match offer is not a queue";
}

TEST(NetplayFooter, TheActionLeavesTheQueueOpensThePickerOrLetsTheServerChoose) {
    FakeNetplay fake;
    Automatch::install(fake.table);
    auto model = launcher_test::hosted_model(&fake.table);
    Automatch::state = 1;
    // automatch_frame is called anew for each action, so it picks up the static values changed
    // just before.
    automatch_action(model.get(), automatch_frame(model.get()));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"leave_queue"});
    Automatch::state = 0;
    // With several queues the player has to choose, so the picker opens and nothing is sent to the
    // host yet.
    Automatch::queues = 3;
    fake.calls.clear();
    automatch_action(model.get(), automatch_frame(model.get()));
    EXPECT_TRUE(model->netplay_pages.automatch_open);
    EXPECT_TRUE(fake.calls.empty());
    // The flag is reset so the last check shows that joining a single queue does not open the
    // picker.
    model->netplay_pages.automatch_open = 0;
    Automatch::queues = 1;
    automatch_action(model.get(), automatch_frame(model.get()));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"join_queue:"}) << "one queue: joined at once with an empty id";
    EXPECT_FALSE(model->netplay_pages.automatch_open);
}

// A click at Refresh: with 708 units it reloads the list (LAN: without the
// lobby server); with 707 only the "Actions" button is there.
TEST(NetplayFooter, RefreshAndTheNarrowMenu) {
    // A width of 708 is the smallest that shows Refresh, and 707 is one unit below it. Mode 2 is
    // the case that must also connect to the lobby server.
    struct Case {
        float width;
        int mode;
        bool refreshed, connected;
    } cases[] = {{708, 1, true, false}, {708, 2, true, true}, {707, 1, false, false}};
    for (const Case& c : cases) {
        FakeNetplay fake;
        auto model = launcher_test::hosted_model(&fake.table);
        model->netplay_pages.netplay_mode = uint8_t(c.mode);
        model->netplay_pages.selected_lobby = 2;
        test_support::ImGuiFrame frame;
        ImGuiIO& io = ImGui::GetIO();
        // A click takes several frames: the mouse hovers in the first, is pressed in the second
        // and released in the third, and an ImGui button acts on release by default. The mouse
        // stays in one place throughout.
        for (int i = 0; i < 4; ++i) {
            io.MousePos = ImVec2(8 + 380 + 60, 8 + 23);
            io.MouseDown[0] = i == 1;
            // The window is pinned to the corner so the fixed mouse position meets the same spot
            // in each frame and case.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            // The window is wider than any tested width, so the width argument alone decides which
            // layout is drawn.
            ImGui::SetNextWindowSize(ImVec2(1100, 200));
            ImGui::Begin("band", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            draw_netplay_footer(model.get(), launcher_theme_for("gba"), 0, 0, c.width);
            ImGui::End();
            frame.next();
        }
        EXPECT_EQ(fake.called("refresh"), c.refreshed) << c.width << " mode " << c.mode;
        EXPECT_EQ(fake.called("connect"), c.connected) << c.width << " mode " << c.mode;
        // Refreshing drops the selection to -1, since an index into the old list may not fit the
        // new one. Without a refresh it keeps its value of 2.
        EXPECT_EQ(model->netplay_pages.selected_lobby, c.refreshed ? -1 : 2);
    }
}
