// Reporting a chat line and handing the blocked ids to the lobby server.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/moderation_menu.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

// The reason is an index that is turned into a text key: 4 gives "spam". A zero result from the
// host closes the dialog and sets the status, while a nonzero one keeps it open with an error.
TEST(ModerationMenu, ReportSendsTheReasonKeyAndNote) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    LauncherNetplayPages& n = model->netplay_pages;
    n.report_open = 1;
    std::strcpy(n.report_message_id, "m-17");
    std::strcpy(n.report_note, "spam links");
    n.report_reason = 4;
    ASSERT_TRUE(send_report(model.get()));
    EXPECT_TRUE(fake.called("report:m-17:spam:spam links"));
    EXPECT_FALSE(n.report_open);
    EXPECT_STREQ(model->netplay_status, "Report sent to the moderation queue.");

    // Only the dialog flag is set again. The message id and note are still there from the first
    // send, as the second expected call shows.
    n.report_open = 1;
    n.report_reason = 99;  // out of range: the first reason
    fake.report_result = 1;
    EXPECT_FALSE(send_report(model.get()));
    EXPECT_TRUE(fake.called("report:m-17:harassment:spam links"));
    EXPECT_STREQ(n.report_error, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(n.report_open);
}

TEST(ModerationMenu, BlockedIdsArePushedOncePerConnection) {
    // moderation_set writes the list to disk, so the test works in its own folder.
    launcher_test::WorkingFolder folder("moderation_push");
    load_moderation_list("");
    moderation_set("acct-1", "A", kModerationBlocked);
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    netplay_push_blocked_ids(model.get());
    EXPECT_FALSE(fake.called("blocked_ids")) << "not connected";
    fake.connected = 1;
    netplay_push_blocked_ids(model.get());
    EXPECT_EQ(fake.blocked_ids, "acct-1");
    // Recorded calls are cleared so that the next check sees only what the following push does.
    fake.calls.clear();
    netplay_push_blocked_ids(model.get());
    EXPECT_FALSE(fake.called("blocked_ids")) << "same text, not sent again";
    moderation_set("acct-2", "B", kModerationBlocked);
    netplay_push_blocked_ids(model.get());
    EXPECT_EQ(fake.blocked_ids, "acct-1;acct-2");
    fake.calls.clear();
    fake.connected = 0;
    // The blocked ids have not changed, so only the lost connection can cause a resend. This push
    // while disconnected lets the code notice the loss before the connection returns.
    netplay_push_blocked_ids(model.get());
    fake.connected = 1;
    netplay_push_blocked_ids(model.get());
    EXPECT_TRUE(fake.called("blocked_ids")) << "sent again after a new connection";
}
