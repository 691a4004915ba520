// The lobby-server connect step, this PC's address list and the players
// online.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_netplay.hpp"
#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/automatch.hpp"
#include "launcher/ui/lobby_list.hpp"
#include "launcher/ui/moderation_list.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;
using launcher_test::address;

TEST(LobbyList, LocalAddressesSkipEmptiesAndRepeatsAndAskAtMostEight) {
    FakeNetplay fake;
    fake.addresses = {address("10.0.0.1", "a"), address("", "empty"), address("10.0.0.1", "again")};
    for (int i = 2; i < 12; ++i) fake.addresses.push_back(address(("10.0.0." + std::to_string(i)).c_str(), "n"));
    auto model = launcher_test::hosted_model(&fake.table);
    netplay_refresh_local_addresses(model.get());
    EXPECT_EQ(model->netplay_pages.local_address_count, 6);  // of the first eight records, two are dropped
    // Indexes count from 0, so 7 is the eighth record and a request for 8 would pass the limit.
    // The limit is on records asked for, not on addresses kept.
    EXPECT_TRUE(fake.called("get_local_address:7"));
    EXPECT_FALSE(fake.called("get_local_address:8"));
    EXPECT_STREQ(model->netplay_pages.advertised_address, "10.0.0.1");
}

TEST(LobbyList, SingleAddressWordIsTheFallback) {
    FakeNetplay fake;
    fake.single_address = "192.168.0.7";
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->netplay_pages.preferred_address, "192.168.0.7");
    netplay_refresh_local_addresses(model.get());
    ASSERT_EQ(model->netplay_pages.local_address_count, 1);
    EXPECT_STREQ(model->netplay_pages.local_addresses[0].label, "Local network");
    EXPECT_STREQ(model->netplay_pages.advertised_address, "192.168.0.7");
    // The preferred address is still set at this point, yet the page must say "Unavailable": a
    // preference only picks among addresses that were found and never stands in for one.
    fake.single_address.clear();
    netplay_refresh_local_addresses(model.get());
    EXPECT_STREQ(model->netplay_pages.advertised_address, "Unavailable");
}

TEST(LobbyList, ConnectStartsOneAttemptAndSaysSo) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->settings.player_name, "Ana");
    netplay_lobby_connect(model.get());
    EXPECT_TRUE(fake.called("name:Ana"));
    EXPECT_TRUE(fake.called("connect"));
    EXPECT_TRUE(fake.called("refresh"));
    EXPECT_STREQ(model->netplay_status, "Connecting to lobby server…");
    EXPECT_TRUE(model->netplay_pages.lobby_list_started);

    // Recorded calls pile up in the fake, so they are emptied before each step; otherwise the
    // "connect" of the first step would still be found.
    fake.calls.clear();
    fake.connecting = 1;  // an attempt in progress is not doubled
    netplay_lobby_connect(model.get());
    EXPECT_FALSE(fake.called("connect"));

    fake.calls.clear();
    fake.connected = 1;
    // Emptying the status shows that a connect request on a live connection writes no "Connecting"
    // text, though it still refreshes the list.
    model->netplay_status[0] = 0;
    netplay_lobby_connect(model.get());
    EXPECT_FALSE(fake.called("connect"));
    EXPECT_TRUE(fake.called("refresh"));
    EXPECT_STREQ(model->netplay_status, "");
}

TEST(LobbyList, JoiningAQueueReportsTheServersReason) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    // The table entry is a plain function pointer, so the lambda cannot capture anything, and a
    // static local is the one kind it can read without a capture. The value is assigned on its own
    // line because a static initialiser runs once, while the test ends with 0 and may be repeated
    // in one process.
    static int join_result;
    join_result = 1;
    fake.table.join_queue = [](void*, const char*) { return int32_t(join_result); };
    netplay_join_automatch(model.get(), "ranked");
    EXPECT_STREQ(model->netplay_status, "Could not join the automatch queue.");
    fake.automatch_error = "Queue closed for maintenance";
    netplay_join_automatch(model.get(), "");
    EXPECT_STREQ(model->netplay_status, "Queue closed for maintenance");
    // A result of 0 means joined. The fake's reason is still set, so the empty status shows that
    // the result decides whether the reason is displayed.
    join_result = 0;
    netplay_join_automatch(model.get(), "");
    EXPECT_STREQ(model->netplay_status, "");
}

namespace lobby_list_page {

// The record starts zeroed and the texts are cut to their fields' sizes. Each record gets the same
// lobby name, even for a player in no lobby, so the flags alone must decide what the page shows.
NetplayOnlinePlayerRecord online(const char* name, const char* account, int in_lobby, int hosting, int self) {
    NetplayOnlinePlayerRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.account_id, sizeof r.account_id, "%s", account);
    std::snprintf(r.lobby_name, sizeof r.lobby_name, "Friday games");
    r.in_lobby = in_lobby;
    r.hosting = hosting;
    r.is_self = self;
    return r;
}

} // namespace lobby_list_page

// Players online: one row each in the "Player" and "Where" columns, this
// player marked, an ignored one marked, a blocked one left out.
TEST(LobbyList, PlayersOnlineAreRowsOfTheirTable) {
    using lobby_list_page::online;
    launcher_test::WorkingFolder folder("lobby_online");
    // The moderation functions take no model, so their list is shared by the whole process. It is
    // loaded again before the marks are set and once more at the end of the test, to keep them
    // apart from other tests.
    load_moderation_list("");
    moderation_set("acct-cy", "Cy", kModerationIgnored);
    moderation_set("acct-di", "Di", kModerationBlocked);
    FakeNetplay fake;
    fake.connected = 1;
    // The two flags give three states: 0,0 is "Browsing", 1,0 is "In lobby" and 1,1 is "Hosting",
    // so hosting wins over merely being in a lobby.
    fake.online = {online("Ana", "acct-ana", 0, 0, 1), online("Bo", "acct-bo", 1, 1, 0), online("Cy", "acct-cy", 1, 0, 0),
                   online("Di", "acct-di", 0, 0, 0)};
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->settings.player_name, "Ana");
    model->netplay_pages.netplay_mode = 2;
    const LauncherTheme theme = launcher_theme_for("gba");
    // The lambda holds references to the model and the theme, so both must be declared before the
    // page and outlive it.
    test_support::HeadlessPage page([&] { draw_lobby_list_page(model.get(), theme); });
    const std::vector<test_support::DrawnLine> lines = page.frames(3);
    // Gives the first drawn line containing the text, or null. The pointer goes into the lines
    // vector, which must therefore stay unchanged while the rows are examined.
    auto line_with = [&](const std::string& text) -> const test_support::DrawnLine* {
        for (const auto& l : lines)
            if (l.text.find(text) != std::string::npos) return &l;
        return nullptr;
    };
    const test_support::DrawnLine* ana = line_with("Ana (you)");
    const test_support::DrawnLine* bo = line_with("Bo Hosting");
    const test_support::DrawnLine* cy = line_with("Cy (ignored) In lobby");
    ASSERT_TRUE(ana && bo && cy) << "missing rows";
    // The heading counts the four records received, including the blocked player who has no row.
    EXPECT_TRUE(line_with("PLAYERS ONLINE 4"));
    EXPECT_TRUE(ana->text.ends_with("Browsing"));
    // The search covers every line drawn on the page and minds the case, so a new label containing
    // "Di", such as "Direct", would fail this check.
    EXPECT_FALSE(line_with("Di"));
    // The "Where" column starts at one place; rows are 26 units high.
    auto left_of = [](const test_support::DrawnLine* l, const std::string& part) {
        // Each entry pairs an offset in the line's text with the x position where that piece was
        // drawn. The match is on the offset, so the part must begin a drawn piece, and -1 is
        // returned if it does not.
        for (const auto& s : l->starts)
            if (s.first == l->text.find(part)) return s.second;
        return -1.0f;
    };
    EXPECT_NEAR(left_of(ana, "Browsing"), left_of(bo, "Hosting"), 2.0f);  // glyph bearings differ
    EXPECT_NEAR(left_of(bo, "Hosting"), left_of(cy, "In lobby"), 2.0f);
    // Ana and Bo are neighbouring records, so the distance between the tops of their lines is the
    // height of one row.
    EXPECT_GE(bo->y0 - ana->y0, 26.0f);  // a line of text alone is shorter
    load_moderation_list("");
}
