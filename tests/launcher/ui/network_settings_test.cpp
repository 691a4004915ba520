// The network settings file and the first read of the lobby list page.
#include <gtest/gtest.h>

#include <fstream>

#include "support/text_lines.hpp"

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/ui/network_settings.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;
using launcher_test::WorkingFolder;

namespace {

// Checks how the lobby URL, address and port travel between the model and the text file
// "saves/netplay/network settings". Each test opens a WorkingFolder first because that path is
// relative, then builds a model over a FakeNetplay whose address list or missing calls decide
// which address is shown. Loading does more than parse: it also activates netplay and its list and
// reads the local addresses. write_file makes the folders itself and writes in binary, so a \r\n
// in a test's text reaches the parser unchanged.
void write_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories("saves/netplay");
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(NetworkSettings, SaveWritesExactlyThreeLinesAndMakesTheFolders) {
    WorkingFolder folder("netsettings_save");
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->netplay_pages.lobby_server_url, "https://lobby.example");
    std::strcpy(model->host_port, "7790");
    save_network_settings(model.get());
    // No address picked yet: the advertised one is written.
    EXPECT_EQ(test_support::read_bytes("saves/netplay/network settings"),
              "lobby_url=https://lobby.example\npreferred_ip=Detecting...\npreferred_port=7790\n");
    // A picked address takes the place of the advertised one. The second save must also replace
    // the file, not add to it, or six lines would be read back.
    std::strcpy(model->netplay_pages.preferred_address, "192.168.5.9");
    save_network_settings(model.get());
    EXPECT_EQ(test_support::read_bytes("saves/netplay/network settings"),
              "lobby_url=https://lobby.example\npreferred_ip=192.168.5.9\npreferred_port=7790\n");
}

TEST(NetworkSettings, LoadTakesExactKeysAndNonEmptyValues) {
    WorkingFolder folder("netsettings_load");
    FakeNetplay fake;
    // Two addresses are offered and the file names the second, so a load that simply took the
    // first would fail.
    fake.addresses = {launcher_test::address("10.1.1.4", "eth0"), launcher_test::address("10.1.1.5", "wlan0")};
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->netplay_pages.lobby_server_url, "https://kept.example");
    write_file("saves/netplay/network settings",
               "lobby_url=\r\n"                 // an empty value keeps the URL
               "lobby_url =https://blank.example\n"  // a blank before "=" is another key
               "no equals here\n"
               "preferred_ip=10.1.1.5\r\n"
               "preferred_port=8123\n"
               "other=1\n");
    load_network_settings(model.get());
    EXPECT_STREQ(model->netplay_pages.lobby_server_url, "https://kept.example");
    EXPECT_STREQ(model->host_port, "8123");
    EXPECT_STREQ(model->netplay_pages.advertised_address, "10.1.1.5");
    EXPECT_STREQ(model->netplay_pages.preferred_address, "10.1.1.5");
    // The file supplied no usable URL, yet the one already in the model is still handed to the
    // table.
    EXPECT_TRUE(fake.called("set_url:https://kept.example"));
    // Activation, then the list, then the addresses: in that order.
    auto at = [&](const std::string& call) { return std::find(fake.calls.begin(), fake.calls.end(), call); };
    // find gives end() for a call that was not recorded, so this settles that the activation
    // happened before its position is compared.
    ASSERT_NE(at("activate:1"), fake.calls.end());
    EXPECT_LT(at("activate:1"), at("activate_list:1"));
    EXPECT_LT(at("activate_list:1"), at("get_local_address:0"));
}

TEST(NetworkSettings, AGonePreferredAddressGivesWayToTheFirstLocalOne) {
    WorkingFolder folder("netsettings_gone");
    FakeNetplay fake;
    fake.addresses = {launcher_test::address("10.1.1.4", "eth0")};
    auto model = launcher_test::hosted_model(&fake.table);
    write_file("saves/netplay/network settings", "preferred_ip=172.16.0.3\n");
    load_network_settings(model.get());
    EXPECT_STREQ(model->netplay_pages.advertised_address, "10.1.1.4");
    EXPECT_STREQ(model->netplay_pages.preferred_address, "10.1.1.4");
}

TEST(NetworkSettings, MissingFileKeepsDefaultsAndStillActivates) {
    WorkingFolder folder("netsettings_missing");
    FakeNetplay fake;
    // With both address calls null there is no source for an address, and the load has to report
    // "Unavailable" instead of calling through them.
    fake.table.get_local_address = nullptr;
    fake.table.local_address = nullptr;
    auto model = launcher_test::hosted_model(&fake.table);
    load_network_settings(model.get());
    EXPECT_STREQ(model->host_port, "7777");
    EXPECT_STREQ(model->netplay_pages.advertised_address, "Unavailable");
    EXPECT_FALSE(fake.called("set_url:"));
    // Activation does not depend on the file: both calls are expected although there was nothing
    // to read.
    EXPECT_TRUE(fake.called("activate:1"));
    EXPECT_TRUE(fake.called("activate_list:1"));
}
