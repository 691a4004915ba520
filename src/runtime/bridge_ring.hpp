#pragma once
// The interpreter bridge's ring of its newest control transfers, printed by
// its fatal paths; its straight runs record their branches in it directly.
#include <cstdint>
#include <string>

// Left uninitialised: a ring is made at every bridge entry, and only the
// entries recorded since are read. The fields lie in arrays of their own, so
// that a record is four indexed stores.
struct BridgeTransferRing {
    static constexpr uint32_t kSize = 32;
    uint32_t from[kSize];
    uint32_t to[kSize];
    uint64_t insn[kSize];  // the instruction count when it was recorded
    char kind[kSize];      // 'S' SWI, 'I' IRQ taken, 'C' call, 'B' other branch
    uint64_t count = 0;    // recorded in all; the newest kSize are kept

    void record(uint32_t from_pc, uint32_t to_pc, uint64_t at_insn, char transfer_kind) {
        const uint64_t at = count;
        const uint32_t i = uint32_t(at) % kSize;
        from[i] = from_pc;
        to[i] = to_pc;
        insn[i] = at_insn;
        kind[i] = transfer_kind;
        count = at + 1;
    }
    uint32_t fill() const { return count < kSize ? uint32_t(count) : kSize; }
    // "  last N bridged control transfers (oldest first):" and one line each.
    std::string text() const;
};
