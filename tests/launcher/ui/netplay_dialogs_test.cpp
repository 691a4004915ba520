// Joining a lobby from the "Join Lobby" and "Join Direct" dialogs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/ui/netplay_dialogs.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "launcher/ui/udp_ports.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

// The host must not be empty, and the port must be digits only with a value from 1 to 65535.
// Leading zeros are accepted, so "0080" is port 80, and a number too long for an integer is
// refused and not wrapped into range.
TEST(NetplayDialogs, JoinDirectNeedsAHostAndAPortInRange) {
    struct Case {
        const char* host;
        const char* port;
        bool enabled;
    } cases[] = {
        {"192.168.1.20", "0", false},     {"192.168.1.20", "65536", false}, {"192.168.1.20", "12a", false},
        {"192.168.1.20", "", false},      {"192.168.1.20", "0080", true},   {"192.168.1.20", "65535", true},
        {"192.168.1.20", "1", true},      {"", "7778", false},              {"host", "99999999999999999999", false},
        {"host", "-1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(join_direct_enabled(c.host, c.port), c.enabled) << c.host << ":" << c.port;
}

namespace {

// Holds every free port of the join range, so no endpoint can be picked.
struct AllJoinPortsHeld {
    std::vector<int> fds;
    AllJoinPortsHeld() {
        // The range covers 32 ports, the same bounds the join test checks on the chosen endpoint.
        for (int port = 7778; port <= 7809; ++port) {
            int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            // A port that cannot be bound is normally in use by another process, so it is
            // unavailable anyway. Its descriptor is closed at once and is not kept for the
            // destructor.
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) fds.push_back(fd);
            else if (fd >= 0) ::close(fd);
        }
    }
    ~AllJoinPortsHeld() {
        for (int fd : fds) ::close(fd);
    }
};

struct JoinDialogs : ::testing::Test {
    test_support::ImGuiFrame frame;  // a join closes its dialog's popup
    launcher_test::WorkingFolder folder{"join_dialogs"};
    FakeNetplay fake;
    // The model is given the address of the fake's table, so the fake is declared first and is
    // destroyed after the model.
    std::unique_ptr<LauncherModel> model = launcher_test::hosted_model(&fake.table);
};

} // namespace

// A free local port lets both joins reach the host table with it; with no
// port free they stop with the message and never call the host.
TEST_F(JoinDialogs, BothJoinsUseAFreeLocalPortOrSayThereIsNone) {
    NetplayLobbyRecord locked{};
    std::strcpy(locked.address, "lan:10.0.0.9:7777");
    locked.password_required = 1;
    locked.max_players = 4;
    fake.lobbies = {locked};
    LauncherNetplayPages& n = model->netplay_pages;
    n.selected_lobby = 0;
    std::strcpy(n.join_password, "hunter2");
    n.join_password_open = 1;
    netplay_join_locked_lobby(model.get());
    EXPECT_EQ(fake.joins, 1) << model->netplay_status;
    // Finding the prefix at position 0 is a starts-with test; the port after it is checked
    // separately.
    EXPECT_EQ(fake.joined_endpoint.rfind("0.0.0.0:", 0), 0u) << fake.joined_endpoint;
    EXPECT_GE(endpoint_port(fake.joined_endpoint.c_str()), 7778);
    EXPECT_LE(endpoint_port(fake.joined_endpoint.c_str()), 7809);
    EXPECT_EQ(fake.joined_password, "hunter2");
    // The "lan:" prefix of the lobby address marks the room as a LAN room and is removed from the
    // room address. The seat count comes from the lobby's max_players.
    EXPECT_TRUE(n.lan_room);
    EXPECT_STREQ(n.room_address, "10.0.0.9:7777");
    EXPECT_EQ(n.room_seats, 4);
    EXPECT_FALSE(n.join_password_open);

    std::strcpy(model->join_host, "192.168.1.20");
    std::strcpy(model->join_port, "7777");
    n.join_password[0] = 0;
    n.join_direct_open = 1;
    // A failed join shows its reason and leaves the dialog open for another try. The retry with
    // result 0 clears that message and closes the dialog.
    fake.join_result = -3;
    netplay_join_direct(model.get());
    EXPECT_EQ(fake.joins, 2);
    // The direct join builds its address from the two text fields and adds the "lan:" prefix
    // itself.
    EXPECT_EQ(fake.joined_address, "lan:192.168.1.20:7777");
    EXPECT_STREQ(model->netplay_status,
                 "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
                 "firewall allows the game port.");
    EXPECT_TRUE(n.join_direct_open);
    fake.join_result = 0;
    netplay_join_direct(model.get());
    EXPECT_STREQ(n.room_address, "192.168.1.20:7777");
    EXPECT_STREQ(model->netplay_status, "");
    EXPECT_FALSE(n.join_direct_open);

    // The ports are taken only now because the joins above need a free one. They are released when
    // the test ends.
    AllJoinPortsHeld held;
    char probe[32];
    // A port that was busy during the binding loop may have been freed since. A join could then
    // succeed, so the test is skipped.
    if (pick_local_udp_endpoint(probe, sizeof probe)) GTEST_SKIP() << "another process freed a join port";
    // With the counter back at 0, one check covers both joins below.
    fake.joins = 0;
    netplay_join_direct(model.get());
    netplay_join_locked_lobby(model.get());
    EXPECT_EQ(fake.joins, 0);
    EXPECT_STREQ(model->netplay_status, "No free UDP port near 7778. Try again.");
}
