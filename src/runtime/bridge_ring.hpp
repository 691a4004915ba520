#pragma once
// The interpreter bridge's ring of its newest control transfers, printed by
// its fatal paths; its straight runs record their branches in it directly.
#include <cstdint>
#include <string>

struct BridgeTransfer {
    uint32_t from = 0;
    uint32_t to = 0;
    uint64_t insn = 0;  // the instruction count when it was recorded
    char kind = 0;      // 'S' SWI, 'I' IRQ taken, 'C' call, 'B' other branch
};

struct BridgeTransferRing {
    static constexpr uint32_t kSize = 32;
    BridgeTransfer entries[kSize];
    uint32_t write = 0;
    uint32_t fill = 0;

    void record(uint32_t from, uint32_t to, uint64_t insn, char kind) {
        entries[write] = {from, to, insn, kind};
        write = (write + 1) % kSize;
        if (fill < kSize) ++fill;
    }
    // "  last N bridged control transfers (oldest first):" and one line each.
    std::string text() const;
};
