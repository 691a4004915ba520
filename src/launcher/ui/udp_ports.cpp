/*
 * Binding is the test here: a port counts as free if a datagram socket can take it at that moment,
 * so the result is a snapshot and reserves nothing. pick_local_udp_endpoint scans through
 * find_free_udp_port, which asks udp_port_free one port at a time. The two endpoint functions work
 * on text alone and split at the last colon.
 */
#include "launcher/ui/udp_ports.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvane {
namespace {

constexpr int kDefaultPort = 7777;
constexpr int kJoinFirstPort = 7778, kJoinPortCount = 32;

} // namespace

int udp_port_free(int port) {
    if (port < 1 || port > 65535) return 0;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;  // a probe that cannot even open a socket counts the port as taken
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return bound == 0 ? 1 : 0;
}

int find_free_udp_port(int start, int count) {
    if (start < 1 || start > 65535) start = kDefaultPort;
    if (count < 1) count = 32;
    // The second bound cuts a scan near the top: start 65530 with count 32 tries 65530 to 65535.
    for (int port = start; port < start + count && port <= 65535; ++port)
        if (udp_port_free(port)) return port;
    return -1;
}

bool pick_local_udp_endpoint(char* buffer, size_t size) {
    if (!buffer || size < 16) return false;
    int port = find_free_udp_port(kJoinFirstPort, kJoinPortCount);
    if (port < 0) return false;
    std::snprintf(buffer, size, "0.0.0.0:%d", port);  // at most 13 characters
    return true;
}

int endpoint_port(const char* endpoint) {
    if (!endpoint || !*endpoint) return kDefaultPort;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return kDefaultPort;
    long value = 0;
    const char* p = colon + 1;
    if (*p < '0' || *p > '9') return kDefaultPort;
    while (*p >= '0' && *p <= '9' && value <= 65535) value = value * 10 + (*p++ - '0');
    return value >= 1 && value <= 65535 ? int(value) : kDefaultPort;
}

int endpoint_set_port(char* endpoint, size_t size, int port) {
    if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
    char host[64];
    const char* colon = std::strrchr(endpoint, ':');
    size_t length = colon ? size_t(colon - endpoint) : std::strlen(endpoint);
    if (length > sizeof host - 1) length = sizeof host - 1;
    std::memcpy(host, endpoint, length);
    host[length] = 0;
    char result[96];
    int n = std::snprintf(result, sizeof result, "%s:%d", host[0] ? host : "0.0.0.0", port);
    // At most 63 + 1 + 5 characters were formatted, so n is the full length. The test precedes the
    // copy, leaving endpoint unchanged on failure.
    if (n < 0 || size_t(n) >= size) return -1;
    std::memcpy(endpoint, result, size_t(n) + 1);
    return 0;
}

} // namespace tolvane
