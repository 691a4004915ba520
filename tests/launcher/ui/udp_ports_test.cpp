// Local UDP port probes and endpoint texts, on the loopback interface.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "launcher/ui/udp_ports.hpp"

using namespace tolvane;

namespace {

// Holds a UDP port on 127.0.0.1 for the test's lifetime.
class HeldPort {
public:
    // A failed socket or bind is not reported here but leaves held() false, so a test must ask
    // before relying on the port. The socket stays bound until the destructor closes it.
    explicit HeldPort(int port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    ~HeldPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace

TEST(UdpPorts, ProbeSkipsAPortHeldOnLoopbackAndStopsAtTheTopPort) {
    HeldPort low(65534);
    if (!low.held()) GTEST_SKIP() << "port 65534 is in use on this machine";
    EXPECT_EQ(udp_port_free(65534), 0);
    if (!udp_port_free(65535)) GTEST_SKIP() << "port 65535 is in use on this machine";
    // The search goes upwards from the held 65534 and takes the next port.
    EXPECT_EQ(find_free_udp_port(65534, 32), 65535);
    // With both top ports held only those two are probed: nothing past 65535 is tried.
    HeldPort high(65535);
    // Binding here works only if the probes above have let go of 65535 again.
    ASSERT_TRUE(high.held());
    EXPECT_EQ(find_free_udp_port(65534, 32), -1);
    EXPECT_EQ(find_free_udp_port(65534, 1), -1);
}

// Cut to 16 bits, these would become usable numbers: 65536 turns into 0, which asks the system for
// any port, and 100000 into 34464. The range must be tested before that.
TEST(UdpPorts, OutOfRangePortsAreNeverFree) {
    for (int port : {0, -1, 65536, 100000}) EXPECT_EQ(udp_port_free(port), 0) << port;
}

TEST(UdpPorts, JoinEndpointNeedsSixteenBytes) {
    char small[15];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(pick_local_udp_endpoint(small, sizeof small));
    EXPECT_EQ(small[0], 'x') << "a refused buffer is left alone";
    EXPECT_FALSE(pick_local_udp_endpoint(nullptr, 64));
    char endpoint[16];
    ASSERT_TRUE(pick_local_udp_endpoint(endpoint, sizeof endpoint));
    EXPECT_EQ(std::strncmp(endpoint, "0.0.0.0:", 8), 0) << endpoint;
    int port = endpoint_port(endpoint);
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
}

// Picking does not reserve the port, so the test can bind it itself. If the first pick is 7778,
// the second must be 7779 or higher.
TEST(UdpPorts, JoinEndpointMovesPastAHeldPort) {
    char first[32];
    ASSERT_TRUE(pick_local_udp_endpoint(first, sizeof first));
    HeldPort hold(endpoint_port(first));
    ASSERT_TRUE(hold.held());
    char second[32];
    ASSERT_TRUE(pick_local_udp_endpoint(second, sizeof second));
    EXPECT_GT(endpoint_port(second), endpoint_port(first));
}

// A missing, zero or too large port gives 7777. Digits are read up to the first other character,
// so "77a7" gives 77.
TEST(UdpPorts, EndpointPortReadsTheNumberAfterTheLastColon) {
    struct Case {
        const char* text;
        int port;
    } cases[] = {
        {nullptr, 7777},          {"", 7777},           {"10.0.0.2", 7777},   {"10.0.0.2:", 7777},
        {"10.0.0.2:9000", 9000},  {"lan:1.2.3.4:80", 80}, {"h:0", 7777},      {"h:65536", 7777},
        {"h:65535", 65535},       {"h:77a7", 77},       {"h:x1", 7777},
    };
    for (const Case& c : cases) EXPECT_EQ(endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(UdpPorts, EndpointSetPortKeepsTheHostPart) {
    struct Case {
        const char* before;
        size_t size;
        int port;
        int result;
        const char* after;
    } cases[] = {
        {"lan:10.0.0.2:7777", 96, 7790, 0, "lan:10.0.0.2:7790"},
        {":7777", 96, 7001, 0, "0.0.0.0:7001"},
        {"hostonly", 96, 42, 0, "hostonly:42"},
        {"1.2.3.4:7777", 12, 7778, -1, "1.2.3.4:7777"},  // "1.2.3.4:7778" needs 13 bytes
        {"1.2.3.4:7777", 13, 7778, 0, "1.2.3.4:7778"},
        {"1.2.3.4:7777", 96, 0, -1, "1.2.3.4:7777"},
        {"1.2.3.4:7777", 96, 65536, -1, "1.2.3.4:7777"},
        {"a:1", 3, 5, -1, "a:1"},
    };
    for (const Case& c : cases) {
        // The buffer always has 96 bytes and c.size is only the size claimed, so the short cases
        // can still be compared as whole strings. For "a:1" with 3, the terminator already lies
        // beyond the claimed size.
        char text[96];
        std::strcpy(text, c.before);
        EXPECT_EQ(endpoint_set_port(text, c.size, c.port), c.result) << c.before << " " << c.port;
        EXPECT_STREQ(text, c.after) << c.before << " " << c.port;
    }
    EXPECT_EQ(endpoint_set_port(nullptr, 96, 80), -1);
}
