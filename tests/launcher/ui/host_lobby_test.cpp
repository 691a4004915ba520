// Hosting a lobby with its dialog and local port choice, and joining the
// selected one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_netplay.hpp"
#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/host_lobby.hpp"
#include "launcher/ui/udp_ports.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

namespace {

// Holds a UDP port on all addresses for the test's lifetime.
struct HeldPort {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    bool held = false;
    // The initializer of fd has already opened the socket when this body runs. The zeroed address
    // means every local interface, and htons puts the port in network byte order. A constructor
    // cannot report failure to the test, so held does: it stays false when the socket or the bind
    // failed, and tests assert it before relying on a busy port.
    explicit HeldPort(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        held = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    ~HeldPort() { ::close(fd); }
};

// A free port with a free neighbour above it.
int free_pair() {
    // Steps by two so the pairs do not overlap: 40000 and 40001, then 40002 and 40003, up to 40198
    // and 40199. The ports are only probed, not kept, so another process can still take one before
    // the test binds it.
    for (int port = 40000; port < 40200; port += 2)
        if (udp_port_free(port) && udp_port_free(port + 1)) return port;
    return -1;
}

// fake comes before model because the model is built with a pointer to fake.table; members are
// destroyed in reverse order, so the table outlives the model.
struct HostLobby : ::testing::Test {
    launcher_test::WorkingFolder folder{"host_lobby"};
    FakeNetplay fake;
    std::unique_ptr<LauncherModel> model = launcher_test::hosted_model(&fake.table);
    void SetUp() override {
        std::strcpy(model->settings.player_name, "Ana");
        std::strcpy(model->netplay_pages.advertised_address, "10.0.0.5");
    }
};

} // namespace

TEST_F(HostLobby, PortFieldMustHoldOneTo65535) {
    // The whole text has to be digits and in range. The last entry is too large for a 32-bit int,
    // so it must not wrap round to a valid port; leading zeros are fine, and 0080 is 80.
    for (const char* bad : {"", "0", "65536", "77a7", "-1", "99999999999"}) EXPECT_FALSE(port_text_valid(bad)) << bad;
    for (const char* good : {"1", "7777", "65535", "0080"}) EXPECT_TRUE(port_text_valid(good)) << good;
}

TEST_F(HostLobby, OnlineHostingMovesPastABusyPortAndRewritesTheEndpoint) {
    int port = free_pair();
    ASSERT_GT(port, 0);
    HeldPort busy(port);
    ASSERT_TRUE(busy.held);
    std::snprintf(model->host_port, sizeof model->host_port, "%d", port);
    model->netplay_pages.netplay_mode = 2;
    ASSERT_TRUE(netplay_create_lobby(model.get())) << host_dialog_error();
    // Tests running beside this one may take the neighbour too, so the port
    // is the first free one above the busy port, not always port + 1.
    const int moved = std::atoi(model->host_port);
    // The search goes upwards and stops within 31 ports of the start: from 40000 the result lies
    // between 40001 and 40031.
    EXPECT_GT(moved, port);
    EXPECT_LT(moved, port + 32);
    // The new port has to reach three places: the host_port text, the endpoint given to the table
    // and the room address. One left at the old port would send players to the program already
    // holding it.
    EXPECT_EQ(fake.created_endpoint, "10.0.0.5:" + std::to_string(moved));
    EXPECT_STREQ(model->netplay_pages.room_address, fake.created_endpoint.c_str());
    EXPECT_EQ(fake.created_lan, 0);
    EXPECT_EQ(fake.created_name, "Netplay Lobby");  // no lobby name was set
}

TEST_F(HostLobby, LanHostingNeverMovesOffItsPort) {
    int port = free_pair();
    ASSERT_GT(port, 0);
    HeldPort busy(port);
    ASSERT_TRUE(busy.held);
    std::snprintf(model->host_port, sizeof model->host_port, "%d", port);
    // With this set a busy port is an error and not a reason to search. The refusal comes before
    // the table is asked, so created_endpoint stays empty.
    model->netplay_pages.host_lan_only = 1;
    EXPECT_FALSE(netplay_create_lobby(model.get()));
    EXPECT_EQ(host_dialog_error(),
              "Port " + std::to_string(port) + " is already in use. Choose a different port for this LAN lobby.");
    EXPECT_TRUE(fake.created_endpoint.empty());
}

TEST_F(HostLobby, TheHostTablesAnswersBecomeTheErrorLine) {
    int port = free_pair();
    std::snprintf(model->host_port, sizeof model->host_port, "%d", port);
    std::strcpy(model->lobby_name, "Ana's Lobby");
    // This result has its own message naming the port, while the 5 below falls through to the
    // general text.
    fake.create_result = -4;
    EXPECT_FALSE(netplay_create_lobby(model.get()));
    EXPECT_EQ(host_dialog_error(), "No free UDP port near " + std::to_string(port) + ". Try again.");
    fake.create_result = 5;
    EXPECT_FALSE(netplay_create_lobby(model.get()));
    EXPECT_EQ(host_dialog_error(), "Could not create lobby.");
    fake.rejected_name = "Ana's Lobby";
    EXPECT_FALSE(netplay_create_lobby(model.get()));
    // A refused name is reported in the page's own lobby_name_error field, not through
    // host_dialog_error.
    EXPECT_STREQ(model->netplay_pages.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
}

TEST_F(HostLobby, JoiningTheSelectedLobby) {
    NetplayLobbyRecord lan{};
    std::strcpy(lan.address, "lan:192.168.1.20:7777");
    lan.max_players = 0;
    NetplayLobbyRecord locked{};
    locked.password_required = 1;
    fake.lobbies = {lan, locked};

    model->netplay_pages.selected_lobby = -1;
    netplay_join_selected_lobby(model.get());
    EXPECT_STREQ(model->netplay_status, "Select a lobby from the server list.");
    // The list has two entries, so index 5 is past its end, as when a refresh shortens the list
    // under a selection. It gets a different message from -1, which means nothing is selected.
    model->netplay_pages.selected_lobby = 5;
    netplay_join_selected_lobby(model.get());
    EXPECT_STREQ(model->netplay_status, "Selected lobby is no longer available.");

    model->netplay_pages.selected_lobby = 1;
    netplay_join_selected_lobby(model.get());
    EXPECT_TRUE(model->netplay_pages.join_password_open);
    EXPECT_TRUE(fake.joined_endpoint.empty()) << "a password is asked for first";

    model->netplay_pages.selected_lobby = 0;
    fake.join_result = -3;
    netplay_join_selected_lobby(model.get());
    EXPECT_STREQ(model->netplay_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    fake.join_result = 0;
    netplay_join_selected_lobby(model.get());
    // rfind with position 0 is a prefix test. The table is given a local any-address endpoint,
    // whose port is not checked here, while the host's own address goes to room_address without
    // its "lan:" prefix.
    EXPECT_EQ(fake.joined_endpoint.rfind("0.0.0.0:", 0), 0u) << fake.joined_endpoint;
    EXPECT_TRUE(model->netplay_pages.lan_room);
    EXPECT_STREQ(model->netplay_pages.room_address, "192.168.1.20:7777");
    // A lobby that reports no seat count gets the lobby limit for its mode.
    EXPECT_EQ(model->netplay_pages.room_seats, 2);
}

// The dialog's type, player-count and spectator rows for what the table
// offers: a plain two-player game, the link type both ways, a LAN room
// smaller than the online one.
TEST_F(HostLobby, DialogRowsFollowTheLobbyTypeTheModeAndTheTable) {
    const LauncherTheme theme = launcher_theme_for("gba");
    struct Case {
        const char* name;
        int link_mode, lobby_type, lan_only, lan_limit, online_limit;
        std::vector<const char*> shown, hidden;
        int players;
    } cases[] = {
        {"2-player game", 0, 0, 0, 0, 0, {"Max Players", "(this game is 2-player)", "Allow Spectators"},
         {"Lobby Type"}, 2},
        {"standard type", 1, 0, 0, 0, 4, {"Lobby Type", "Standard", "(one console seats 2)"},
         {"P1/P2 on console A"}, 2},
        {"link type", 1, 1, 0, 0, 2, {"Lobby Type", "P1/P2 on console A, P3/P4 on console B", "(set by lobby type)"},
         {"(one console seats 2)"}, 4},
        {"LAN room", 0, 0, 1, 2, 4, {"(LAN / Direct IP rooms are 2-player)", "Host online for up to 4 players."},
         {"Allow Spectators", "(this game is 2-player)"}, 2},
    };
    // All rounds share one model and one fake, so every field that a case depends on is set again
    // before its page is drawn.
    for (const Case& c : cases) {
        fake.link_mode = c.link_mode;
        fake.lobby_type = c.lobby_type;
        fake.lan_max_players = c.lan_limit;
        fake.online_max_players = c.online_limit;
        model->netplay_pages.host_lan_only = uint8_t(c.lan_only);
        model->netplay_pages.host_dialog_open = 1;
        // Three fits none of the cases, so drawing the dialog has to correct it: to 4 for the link
        // type, whose two consoles seat two each, and to 2 for the others. The standard type stays
        // at 2 even with an online limit of 4.
        model->lobby_max_players = 3;
        test_support::HeadlessPage page([&] { draw_host_lobby_modal(model.get(), theme); });
        for (const char* text : c.shown) EXPECT_TRUE(page.shows(text)) << c.name << ": " << text;
        for (const char* text : c.hidden) EXPECT_FALSE(page.shows(text)) << c.name << ": " << text;
        // Read after the shows calls, because those draw the frames in which the count is
        // corrected.
        EXPECT_EQ(model->lobby_max_players, c.players) << c.name;
    }
}

TEST_F(HostLobby, TypeAndSpectatorChoicesGoToTheTable) {
    const LauncherTheme theme = launcher_theme_for("gba");
    fake.link_mode = 1;
    model->netplay_pages.host_dialog_open = 1;
    test_support::HeadlessPage page([&] { draw_host_lobby_modal(model.get(), theme); });
    ASSERT_TRUE(page.click("Allow Spectators"));
    EXPECT_TRUE(fake.called("spectators:1"));
    ASSERT_TRUE(page.click("Standard"));  // opens the type combo
    // The Link entry can be clicked only while the combo is open, so the click on the current
    // choice, Standard, must come first.
    ASSERT_TRUE(page.click("Link"));
    EXPECT_TRUE(fake.called("lobby_type:1"));
    EXPECT_TRUE(page.shows("(set by lobby type)"));
    // Nothing here edits the player count; choosing the link type alone brings it to 4.
    EXPECT_EQ(model->lobby_max_players, 4);
}
