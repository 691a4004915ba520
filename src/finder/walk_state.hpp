#pragma once
// Working state of one body walk (FunctionFinder::analyze_function): the
// per-register facts, the slot cache and the two jump-table candidates.
#include <deque>

#include "finder/function_finder.hpp"

namespace armv4t {

struct RegisterBound {
    uint8_t known = 0;
    uint32_t bound = 0;
    uint64_t epoch = 0;
};

// register == index_reg << shift
struct ScaledIndex {
    uint8_t valid = 0;
    uint8_t shift = 0;
    uint8_t bound_known = 0;
    uint32_t bound = 0;
    uint8_t index_reg = 0;
    uint64_t epoch = 0;
    uint8_t tied = 0;
};

// register == base + index * scale
struct TableAddress {
    uint8_t valid = 0;
    uint32_t base = 0;
    uint32_t scale = 0;
    uint8_t bound_known = 0;
    uint32_t bound = 0;
};

// register == (byte read at origin) * multiplier
struct ByteMultiple {
    uint8_t valid = 0;
    uint32_t origin = 0;
    uint32_t multiplier = 0;
    uint8_t is_signed = 0;
};

// register == base + byte index * stride
struct RecordAddress {
    uint8_t valid = 0;
    uint32_t base = 0;
    uint32_t stride = 0;
    uint8_t is_signed = 0;
};

struct ByteLoad {
    uint8_t loaded = 0;
    uint8_t is_signed = 0;
};

struct CompareRecord {
    uint8_t valid = 0;
    uint8_t reg = 0;
    uint32_t imm = 0;
    uint32_t pc = 0;
};

struct ArmTableCandidate {
    uint8_t active = 0;
    uint32_t base = 0;
    uint32_t stride = 0;
    uint8_t reg = 0;
    uint8_t bounded = 0;
    uint32_t count = 0;
    uint8_t record_mode = 0;
    uint8_t window_mode = 0;
    uint8_t signed_index = 0;
};

struct ThumbTableCandidate {
    uint8_t active = 0;
    uint8_t stage = 0; // 0 after the load, 1 after the shift
    uint8_t reg = 0;
    uint32_t base = 0;
    uint32_t entry_size = 0;
    uint32_t count = 0;
    uint32_t expected_pc = 0;
};

struct HistoryEntry {
    uint32_t pc = 0;
    TrackedRegister registers[16];
};

// The register facts as they were before the instruction being tracked.
struct FactSnapshot {
    TrackedRegister regs[16];
    RegisterBound bound[16];
    ScaledIndex scaled[16];
    TableAddress table[16];
    ByteMultiple bytes[16];
    RecordAddress records[16];
};

struct WalkState {
    FoundFunction fn;
    bool thumb = false;
    uint32_t size = 4;
    bool tentative = false;

    uint32_t pc = 0;
    uint32_t run_start = 0;
    bool resumed = false;
    uint32_t steps = 0;
    uint64_t epoch = 1;
    bool walk_over = false; // a data range was reached: no further runs

    std::vector<uint32_t> pending;
    size_t pending_cursor = 0;
    std::unordered_set<uint32_t> pending_set;
    std::set<uint32_t> local_candidates;
    uint32_t after_control = 0;
    bool small_constant = false;
    std::deque<HistoryEntry> history;

    TrackedRegister regs[16];
    RegisterAlias alias[16];
    RegisterBound bound[16];
    uint64_t literal_epoch[16] = {};
    ScaledIndex scaled[16];
    TableAddress table[16];
    ByteMultiple bytes[16];
    RecordAddress records[16];
    ByteLoad byte_load[16];
    StackSlotMemo slots[8];
    CompareRecord compare;
    ArmTableCandidate arm_table;
    ThumbTableCandidate thumb_table;

    // R15 as an operand: pc + 8 in ARM, (pc + 4) rounded down to a word in Thumb.
    uint32_t pc_operand(uint32_t at) const { return thumb ? ((at + 4) & ~3u) : at + 8; }
    // R15 as a stored value: pc + 12 in ARM.
    uint32_t pc_stored(uint32_t at) const { return thumb ? ((at + 4) & ~3u) : at + 12; }

    void clear_facts() {
        for (int r = 0; r < 16; ++r) {
            regs[r] = {};
            alias[r] = {};
            bound[r] = {};
            scaled[r] = {};
            table[r] = {};
            bytes[r] = {};
            records[r] = {};
            byte_load[r] = {};
        }
        for (StackSlotMemo& slot : slots) slot = {};
        compare = {};
        arm_table = {};
        thumb_table = {};
    }

    void clear_slots() {
        for (StackSlotMemo& slot : slots) slot = {};
    }

    FactSnapshot snapshot() const {
        FactSnapshot s;
        for (int r = 0; r < 16; ++r) {
            s.regs[r] = regs[r];
            s.bound[r] = bound[r];
            s.scaled[r] = scaled[r];
            s.table[r] = table[r];
            s.bytes[r] = bytes[r];
            s.records[r] = records[r];
        }
        return s;
    }

    const StackSlotMemo* find_slot(uint8_t reg, int32_t offset) const {
        for (const StackSlotMemo& slot : slots)
            if (slot.valid && slot.reg == reg && slot.offset == offset) return &slot;
        return nullptr;
    }

    void erase_slot(uint8_t reg, int32_t offset) {
        for (StackSlotMemo& slot : slots)
            if (slot.valid && slot.reg == reg && slot.offset == offset) slot = {};
    }

    void erase_slots_based_on(uint8_t reg) {
        for (StackSlotMemo& slot : slots)
            if (slot.valid && slot.reg == reg) slot = {};
    }

    // The register's current bound if it was made in this epoch.
    bool current_bound(unsigned reg, uint32_t& out) const {
        if (!bound[reg].known || bound[reg].epoch != epoch) return false;
        out = bound[reg].bound;
        return true;
    }
};

} // namespace armv4t
