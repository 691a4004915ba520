// Transport: an IPv4 stream socket on 127.0.0.1, one client at a time, lines
// cut at line feeds, each reply handed over whole.
#include "debugserver/tcp_debug_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tolvane {

namespace {

constexpr size_t kReceiveChunk = 4096;
constexpr size_t kMaxLineBytes = 0x40000;
constexpr char kLineTooLong[] = "{\"ok\":false,\"error\":\"line too long\"}\n";

void close_socket(int64_t handle) {
    if (handle >= 0) ::close(int(handle));
}

// A reply can be tens of megabytes: keep sending until all of it is out.
// MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE.
bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

enum class ConnectionEnd { closed, quit };

ConnectionEnd serve_connection(int fd, const DebugServerCallbacks& callbacks) {
    std::string buffer;
    std::string reply;
    char chunk[kReceiveChunk];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return ConnectionEnd::closed;
        buffer.append(chunk, size_t(n));
        size_t consumed = 0;
        for (size_t lf; (lf = buffer.find('\n', consumed)) != std::string::npos; consumed = lf + 1) {
            size_t end = lf;
            if (end > consumed && buffer[end - 1] == '\r') --end;
            const bool quit =
                tcp_dispatch_line(std::string_view(buffer).substr(consumed, end - consumed), callbacks, reply);
            reply += '\n';
            if (!send_all(fd, reply.data(), reply.size())) return ConnectionEnd::closed;
            if (quit) return ConnectionEnd::quit;
        }
        buffer.erase(0, consumed);
        if (buffer.size() > kMaxLineBytes) {
            send_all(fd, kLineTooLong, sizeof kLineTooLong - 1);
            return ConnectionEnd::closed;
        }
    }
}

} // namespace

void tcp_server_control_init(TcpServerControl& control) {
    control.stop.store(false);
    control.listen_socket.store(-1);
    control.client_socket.store(-1);
}

bool tcp_debug_server(TcpServerControl& control, int port, const DebugServerCallbacks& callbacks) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
    std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    control.listen_socket.exchange(fd);
    if (control.stop.load()) close_socket(control.listen_socket.exchange(-1));

    while (!control.stop.load()) {
        sockaddr_in peer{};
        socklen_t peer_size = sizeof peer;
        const int64_t listening = control.listen_socket.load();
        const int client = listening < 0 ? -1
                                         : ::accept(int(listening), reinterpret_cast<sockaddr*>(&peer), &peer_size);
        if (client < 0) {
            if (control.stop.load() || control.listen_socket.load() < 0) break;
            continue;
        }
        control.client_socket.exchange(client);
        // A stop that came between the accept and the publication.
        const ConnectionEnd end =
            control.stop.load() ? ConnectionEnd::closed : serve_connection(client, callbacks);
        close_socket(control.client_socket.exchange(-1));
        if (end == ConnectionEnd::quit) break;
    }
    close_socket(control.listen_socket.exchange(-1));
    return true;
}

void tcp_server_stop(TcpServerControl& control) {
    control.stop.exchange(true);
    const int64_t client = control.client_socket.load();
    if (client >= 0) ::shutdown(int(client), SHUT_RDWR);
    const int64_t listening = control.listen_socket.exchange(-1);
    if (listening >= 0) {
        // Closing alone does not wake an accept blocked in another thread on Linux.
        ::shutdown(int(listening), SHUT_RDWR);
        ::close(int(listening));
    }
}

} // namespace tolvane
