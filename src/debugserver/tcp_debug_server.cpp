// Transport: an IPv4 stream socket on 127.0.0.1, one client at a time, lines
// cut at line feeds, each reply handed over whole. Every wait is a poll over
// the server's sockets and its wake-up descriptors, so a stop (or a stop
// signal of a headless run) ends it wherever it waits.
#include "debugserver/tcp_debug_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/stop_signal.hpp"

namespace tolvane {

namespace {

constexpr size_t kReceiveChunk = 4096;
constexpr size_t kMaxLineBytes = 0x40000;
constexpr char kLineTooLong[] = "{\"ok\":false,\"error\":\"line too long\"}\n";
constexpr char kIdleDropped[] = "{\"ok\":false,\"error\":\"idle client dropped: another client is waiting\"}\n";

using Clock = std::chrono::steady_clock;

void close_socket(int64_t handle) {
    if (handle >= 0) ::close(int(handle));
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What the server waits for besides its sockets: the control's wake-up and,
// in a headless run, the stop signals.
struct Waker {
    TcpServerControl& control;
    bool stopping() const { return control.stop.load() || stop_signal_received(); }
    // Appends the wake-up descriptors to fds; returns how many.
    size_t add(pollfd* fds) const {
        size_t n = 0;
        fds[n++] = {control.wake_fd, POLLIN, 0};
        if (stop_signal_fd() >= 0) fds[n++] = {stop_signal_fd(), POLLIN, 0};
        return n;
    }
};

enum class Wait { ready, stopped, idle, failed };
enum class ConnectionEnd { closed, quit, stopped };

// Waits until the listening socket has a client, or a stop.
Wait wait_for_client(const Waker& waker, int listening) {
    pollfd fds[3] = {{listening, POLLIN, 0}};
    const nfds_t n = nfds_t(1 + waker.add(fds + 1));
    for (;;) {
        if (waker.stopping()) return Wait::stopped;
        const int got = ::poll(fds, n, -1);
        if (got < 0 && errno != EINTR) return Wait::failed;
        if (waker.stopping()) return Wait::stopped;
        if (got > 0 && fds[0].revents) return Wait::ready;
    }
}

// Whether a client waits in the listening socket's queue.
bool client_waiting(int listening) {
    pollfd p{listening, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// The connected client and the one that may wait behind it.
struct Connection {
    const Waker& waker;
    int fd;
    int listening;

    // Waits until the client's socket is ready for events, or a stop. While
    // another client waits to connect, one that has got nowhere (sent
    // nothing, or taken none of a reply) for idle_drop_ms since `progress`
    // gives way: idle.
    Wait wait(short events, Clock::time_point progress) const {
        const int limit = waker.control.idle_drop_ms;
        for (;;) {
            const bool other = client_waiting(listening);
            int timeout = -1;
            if (other) {
                const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - progress);
                if (idle.count() >= limit) return Wait::idle;
                timeout = int(limit - idle.count());
            }
            // The listening socket only until a second client is seen.
            pollfd fds[4] = {{fd, events, 0}, {other ? -1 : listening, POLLIN, 0}};
            const nfds_t n = nfds_t(2 + waker.add(fds + 2));
            const int got = ::poll(fds, n, timeout);
            if (got < 0 && errno != EINTR) return Wait::failed;
            if (waker.stopping()) return Wait::stopped;
            if (got > 0 && fds[0].revents) return Wait::ready;
        }
    }

    // A reply can be tens of megabytes: keep sending until all of it is out.
    // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE.
    bool send_all(const char* data, size_t size) const {
        Clock::time_point progress = Clock::now();
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= size_t(n);
                progress = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT, progress) == Wait::ready)
                continue;
            return false;
        }
        return true;
    }

    // Receives into chunk: > 0 bytes, or 0 when the connection ends (end
    // says whether by a stop).
    ssize_t receive(char* chunk, size_t size, ConnectionEnd& end) const {
        const Clock::time_point progress = Clock::now();
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
            switch (wait(POLLIN, progress)) {
            case Wait::ready: continue;
            case Wait::stopped: end = ConnectionEnd::stopped; return 0;
            case Wait::idle:
                // Said once, if the socket takes it at once: the client is gone either way.
                (void)::send(fd, kIdleDropped, sizeof kIdleDropped - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                return 0;
            case Wait::failed: return 0;
            }
        }
    }
};

ConnectionEnd serve_connection(const Connection& client, const DebugServerCallbacks& callbacks) {
    std::string buffer;
    std::string reply;
    char chunk[kReceiveChunk];
    for (;;) {
        ConnectionEnd end = ConnectionEnd::closed;
        const ssize_t n = client.receive(chunk, sizeof chunk, end);
        if (n <= 0) return end;
        buffer.append(chunk, size_t(n));
        size_t consumed = 0;
        for (size_t lf; (lf = buffer.find('\n', consumed)) != std::string::npos; consumed = lf + 1) {
            size_t line_end = lf;
            if (line_end > consumed && buffer[line_end - 1] == '\r') --line_end;
            const bool quit = tcp_dispatch_line(std::string_view(buffer).substr(consumed, line_end - consumed),
                                                callbacks, reply);
            reply += '\n';
            if (!client.send_all(reply.data(), reply.size()))
                return client.waker.stopping() ? ConnectionEnd::stopped : ConnectionEnd::closed;
            if (quit) return ConnectionEnd::quit;
            if (client.waker.stopping()) return ConnectionEnd::stopped;
        }
        buffer.erase(0, consumed);
        if (buffer.size() > kMaxLineBytes) {
            client.send_all(kLineTooLong, sizeof kLineTooLong - 1);
            return ConnectionEnd::closed;
        }
    }
}

} // namespace

TcpServerControl::TcpServerControl() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TcpServerControl::~TcpServerControl() {
    if (wake_fd >= 0) ::close(wake_fd);
}

void tcp_server_control_init(TcpServerControl& control) {
    control.stop.store(false);
    control.listen_socket.store(-1);
    control.client_socket.store(-1);
    // A stop of an earlier run is not one of this run.
    uint64_t pending = 0;
    if (control.wake_fd >= 0 && ::read(control.wake_fd, &pending, sizeof pending) < 0) pending = 0;
}

bool tcp_debug_server(TcpServerControl& control, int port, const DebugServerCallbacks& callbacks) {
    if (control.wake_fd < 0) {
        std::fputs("tcp_debug_server: eventfd() failed\n", stderr);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fputs("tcp_debug_server: socket() failed\n", stderr);
        return false;
    }
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", port);
        ::close(fd);
        return false;
    }
    if (::listen(fd, 1) != 0) {
        std::fputs("tcp_debug_server: listen failed\n", stderr);
        ::close(fd);
        return false;
    }
    // A connection that is gone again before the accept must not block it.
    set_nonblocking(fd);
    std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    control.listen_socket.exchange(fd);

    const Waker waker{control};
    for (;;) {
        if (wait_for_client(waker, fd) != Wait::ready) break;
        sockaddr_in peer{};
        socklen_t peer_size = sizeof peer;
        const int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) continue;
        control.client_socket.exchange(client);
        const ConnectionEnd end = serve_connection(Connection{waker, client, fd}, callbacks);
        close_socket(control.client_socket.exchange(-1));
        if (end != ConnectionEnd::closed) break;
    }
    close_socket(control.listen_socket.exchange(-1));
    return true;
}

void tcp_server_stop(TcpServerControl& control) {
    control.stop.exchange(true);
    const uint64_t one = 1;
    if (control.wake_fd >= 0 && ::write(control.wake_fd, &one, sizeof one) < 0) {
        // The counter is full: a wake-up is pending already.
    }
}

} // namespace tolvane
