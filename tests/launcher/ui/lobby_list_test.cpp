// The lobby-server connect step and this PC's address list.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/ui/lobby_list.hpp"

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

    fake.calls.clear();
    fake.connecting = 1;  // an attempt in progress is not doubled
    netplay_lobby_connect(model.get());
    EXPECT_FALSE(fake.called("connect"));

    fake.calls.clear();
    fake.connected = 1;
    model->netplay_status[0] = 0;
    netplay_lobby_connect(model.get());
    EXPECT_FALSE(fake.called("connect"));
    EXPECT_TRUE(fake.called("refresh"));
    EXPECT_STREQ(model->netplay_status, "");
}
