#include "runtime/bridge_ring.hpp"

#include <cstdio>

std::string BridgeTransferRing::text() const {
    std::string out;
    char line[96];
    std::snprintf(line, sizeof line, "  last %u bridged control transfers (oldest first):\n", fill);
    out += line;
    for (uint32_t i = 0; i < fill; ++i) {
        const BridgeTransfer& t = entries[(write + kSize - fill + i) % kSize];
        std::snprintf(line, sizeof line, "    #%llu %c 0x%08X -> 0x%08X\n", (unsigned long long)t.insn, t.kind, t.from,
                      t.to);
        out += line;
    }
    return out;
}
