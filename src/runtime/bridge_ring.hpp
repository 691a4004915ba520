#pragma once
// The interpreter bridge's ring of its newest control transfers, printed by
// its fatal paths; its straight runs record their branches in it directly.
#include <cstdint>
#include <string>

// Left uninitialised: a ring is made at every bridge entry, and only the
// entries recorded since are read.
struct BridgeTransfer {
    uint32_t from;
    uint32_t to;
    uint64_t insn;  // the instruction count when it was recorded
    char kind;      // 'S' SWI, 'I' IRQ taken, 'C' call, 'B' other branch
};

struct BridgeTransferRing {
    static constexpr uint32_t kSize = 32;
    BridgeTransfer entries[kSize];
    uint64_t count = 0;  // recorded in all; the newest kSize are kept

    void record(uint32_t from, uint32_t to, uint64_t insn, char kind) {
        const uint64_t at = count;
        entries[at % kSize] = {from, to, insn, kind};
        count = at + 1;
    }
    uint32_t fill() const { return count < kSize ? uint32_t(count) : kSize; }
    // "  last N bridged control transfers (oldest first):" and one line each.
    std::string text() const;
};
