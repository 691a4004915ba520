/*
 * Formats the transfers a ring still holds as text, header line first.
 */
#include "runtime/bridge_ring.hpp"

#include <cstdio>

std::string BridgeTransferRing::text() const {
    std::string out;
    char line[96];
    const uint32_t kept = fill();
    std::snprintf(line, sizeof line, "  last %u bridged control transfers (oldest first):\n", kept);
    out += line;
    // With 40 recorded, i runs from 8 to 39, so slots 8 to 31 are printed before slots 0 to 7.
    for (uint64_t i = count - kept; i != count; ++i) {
        const uint32_t at = uint32_t(i % kSize);
        std::snprintf(line, sizeof line, "    #%llu %c 0x%08X -> 0x%08X\n", (unsigned long long)insn[at], kind[at],
                      from[at], to[at]);
        out += line;
    }
    return out;
}
