#pragma once
// Decode caches: every distinct opcode is decoded once for the whole run.
// Records are decoded at pc 0, so only what does not depend on the pc is
// meaningful (the kind and the operand fields, not `target`).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "armv4t/decoded_instruction.hpp"

namespace tolvane {

// One slot per Thumb halfword, filled on first use and never emptied.
class ThumbDecodeTable {
public:
    const armv4t::DecodedInstruction& get(uint16_t halfword) {
        if (const armv4t::DecodedInstruction* hit = slots_[halfword].get()) return *hit;
        return fill(halfword);
    }

private:
    const armv4t::DecodedInstruction& fill(uint16_t halfword);
    std::unique_ptr<armv4t::DecodedInstruction> slots_[65536];
};

// ARM words by value (hashed as themselves). A miss while more than
// kFlushAbove words are held empties the whole map first, which bounds it.
class ArmDecodeCache {
public:
    static constexpr size_t kFlushAbove = 16384;

    const armv4t::DecodedInstruction& get(uint32_t word) {
        auto hit = map_.find(word);
        if (hit != map_.end()) return hit->second;
        return fill(word);
    }
    size_t size() const { return map_.size(); }

private:
    const armv4t::DecodedInstruction& fill(uint32_t word);
    std::unordered_map<uint64_t, armv4t::DecodedInstruction> map_;
};

} // namespace tolvane

// Process-wide; guest thread only (no lock).
extern tolvane::ThumbDecodeTable g_thumb_decode_table;
extern tolvane::ArmDecodeCache g_arm_decode_cache;
