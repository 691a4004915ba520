// The transport with real sockets: a stop ends the server wherever it waits
// without touching a descriptor it finds published, and one client at a time
// is served, a silent one giving way to a client that waits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "debugserver/tcp_debug_server.hpp"
#include "support/free_port.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

using test_support::free_port;

// A client whose every receive gives up after `timeout`.
class Client {
public:
    Client(int port, std::chrono::milliseconds timeout) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval tv{long(timeout.count() / 1000), long(timeout.count() % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool has_reply() const {
        pollfd p{fd_, POLLIN, 0};
        return !buffer_.empty() || ::poll(&p, 1, 0) > 0;
    }
    void send_line(const std::string& line) { send_raw(line + "\n"); }
    void send_raw(const std::string& text) {
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // The next reply line; "<timeout>" or "<closed>" when there is none.
    std::string line() {
        for (;;) {
            const size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string out = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return out;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return "<timeout>";
            if (n <= 0) return "<closed>";  // an end or a reset
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    int fd_;
    bool connected_ = false;
    std::string buffer_;
};

const std::string kPong = "{\"ok\":true,\"who\":\"tolvane_native\"}";

class TcpDebugServer : public ::testing::Test {
protected:
    void start(const DebugServerCallbacks& callbacks = {}) {
        tcp_server_control_init(control_);
        port_ = free_port();
        server_ = std::thread([this, callbacks] { served_ = tcp_debug_server(control_, port_, callbacks); });
        for (int i = 0; i < 400 && control_.listen_socket.load() < 0; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_GE(control_.listen_socket.load(), 0);
    }
    // Stops the server; how long it took to end.
    std::chrono::milliseconds stop_and_join() {
        const auto begin = std::chrono::steady_clock::now();
        tcp_server_stop(control_);
        server_.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    }
    void TearDown() override {
        if (server_.joinable()) stop_and_join();
    }
    TcpServerControl control_;
    int port_ = 0;
    bool served_ = false;
    std::thread server_;
};

TEST_F(TcpDebugServer, AStopEndsTheServerWhereverItWaits) {
    enum Where { for_a_client, on_an_idle_client, with_a_request_half_sent };
    for (Where where : {for_a_client, on_an_idle_client, with_a_request_half_sent}) {
        SCOPED_TRACE(int(where));
        start();
        std::unique_ptr<Client> client;
        if (where != for_a_client) {
            client = std::make_unique<Client>(port_, 2000ms);
            ASSERT_TRUE(client->connected());
            client->send_line("ping");
            EXPECT_EQ(client->line(), kPong);
            if (where == with_a_request_half_sent) client->send_raw("{\"cmd\":");
        }
        EXPECT_LT(stop_and_join(), 1000ms);
        EXPECT_TRUE(served_);
        EXPECT_EQ(control_.listen_socket.load(), -1);
        EXPECT_EQ(control_.client_socket.load(), -1);
        if (client) {
            EXPECT_EQ(client->line(), "<closed>");
        }
    }
}

TEST_F(TcpDebugServer, AStopTouchesNoPublishedDescriptor) {
    // Published numbers may already belong to something else when the stop
    // comes: it only wakes the server, which closes its own sockets.
    int pipe_fds[2], pair[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    control_.listen_socket.store(pipe_fds[0]);
    control_.client_socket.store(pair[0]);
    tcp_server_stop(control_);
    EXPECT_NE(::fcntl(pipe_fds[0], F_GETFD), -1) << "still open";
    EXPECT_EQ(::send(pair[0], "a", 1, MSG_NOSIGNAL), 1) << "not shut down";
    char c = 0;
    EXPECT_EQ(::recv(pair[1], &c, 1, 0), 1);
    for (int fd : {pipe_fds[0], pipe_fds[1], pair[0], pair[1]}) ::close(fd);
    control_.listen_socket.store(-1);
    control_.client_socket.store(-1);
}

TEST_F(TcpDebugServer, ASilentClientGivesWayToOneThatWaits) {
    // Ten times the pause between the first client's requests below.
    control_.idle_drop_ms = 1000;
    start();
    Client first(port_, 30000ms);
    ASSERT_TRUE(first.connected());
    first.send_line("ping");
    EXPECT_EQ(first.line(), kPong);
    // Silent with nobody waiting: kept.
    std::this_thread::sleep_for(1500ms);
    first.send_line("ping");
    EXPECT_EQ(first.line(), kPong);

    // A second client waits while the first keeps talking...
    Client second(port_, 30000ms);
    ASSERT_TRUE(second.connected());
    second.send_line("ping");
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(100ms);
        first.send_line("ping");
        EXPECT_EQ(first.line(), kPong);
    }
    EXPECT_FALSE(second.has_reply()) << "one client at a time";
    // ...and is served once the first has said nothing for the bound.
    EXPECT_EQ(first.line(), "{\"ok\":false,\"error\":\"idle client dropped: another client is waiting\"}");
    EXPECT_EQ(first.line(), "<closed>");
    EXPECT_EQ(second.line(), kPong);
}

TEST_F(TcpDebugServer, AWaitingClientIsServedWhenTheOneBeforeItLeaves) {
    // No idle drop within the test's time: only the first client's leaving
    // (a close, or a quit that ends the server) decides what the second gets.
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "first quits" : "first closes");
        control_.idle_drop_ms = 600000;
        start();
        auto first = std::make_unique<Client>(port_, 30000ms);
        ASSERT_TRUE(first->connected());
        first->send_line("ping");
        EXPECT_EQ(first->line(), kPong);
        Client second(port_, 30000ms);
        ASSERT_TRUE(second.connected());
        second.send_line("ping");
        first->send_line("ping");
        EXPECT_EQ(first->line(), kPong);
        EXPECT_FALSE(second.has_reply()) << "one client at a time";
        if (quit) {
            first->send_line(R"({"cmd":"quit"})");
            EXPECT_EQ(first->line(), R"({"ok":true,"bye":true})");
            server_.join();
            // The server has ended: the waiting client is closed, not left hanging.
            EXPECT_EQ(second.line(), "<closed>");
        } else {
            first.reset();
            EXPECT_EQ(second.line(), kPong);
            stop_and_join();
        }
    }
}

TEST_F(TcpDebugServer, AClientThatTakesNoneOfItsReplyGivesWayToo) {
    // 64 MiB for "big": far more than the sockets hold, so the send waits on
    // a client that never reads.
    DebugServerCallbacks callbacks;
    callbacks.command_hook = [](const std::string& line, std::string& reply) {
        if (line != "big") return false;
        reply.assign(size_t(64) << 20, 'x');
        return true;
    };
    control_.idle_drop_ms = 300;
    start(callbacks);
    Client stuck(port_, 3000ms);
    ASSERT_TRUE(stuck.connected());
    stuck.send_raw("big\n");
    std::this_thread::sleep_for(200ms);
    // Served at all is the point (it never was): the wait allows for a
    // loaded machine.
    Client second(port_, 30000ms);
    ASSERT_TRUE(second.connected());
    second.send_line("ping");
    EXPECT_EQ(second.line(), kPong);
}

} // namespace
} // namespace tolvane
