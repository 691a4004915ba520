#pragma once
// Local UDP port probes made before hosting or joining a lobby, and the
// "address:port" endpoint texts they go into. A probe binds a socket and
// closes it at once; the launcher opens no connection itself.
#include <cstddef>

namespace tolvane {

// 1 when an IPv4 datagram socket binds to any local address on the port.
int udp_port_free(int port);
// The first free port from start upward, at most count ports, never above
// 65535; -1 when none. A start outside 1..65535 means 7777, a count below 1 means 32.
int find_free_udp_port(int start, int count);
// Writes "0.0.0.0:<port>" with the first free port of 7778..7809 and returns
// true; false, with the buffer untouched, when no port is free or the buffer
// is null or smaller than 16 bytes.
bool pick_local_udp_endpoint(char* buffer, size_t size);
// The port after the last colon when it reads 1..65535, else 7777.
int endpoint_port(const char* endpoint);
// Rewrites the port of an endpoint in place; 0 when the result fits.
int endpoint_set_port(char* endpoint, size_t size, int port);

} // namespace tolvane
