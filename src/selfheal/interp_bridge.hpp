#pragma once
// The bridge's ring of its newest control transfers, printed by its fatal paths.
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

    void record(uint32_t from, uint32_t to, uint64_t insn, char kind);
    // "  last N bridged control transfers (oldest first):" and one line each.
    std::string text() const;
};

// Test seam: the runaway budget (0 restores 200,000,000 instructions).
void bridge_set_instruction_budget_for_testing(uint64_t budget);
