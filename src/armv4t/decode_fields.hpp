#pragma once
// Field extraction shared by the ARM and Thumb decoders (internal).
#include <cstdint>

#include "armv4t/decoded_instruction.hpp"

namespace armv4t::decode_fields {

constexpr uint32_t bits(uint32_t word, int high, int low) {
    return (word >> low) & ((1u << (high - low + 1)) - 1u);
}
constexpr uint8_t bit(uint32_t word, int n) { return static_cast<uint8_t>((word >> n) & 1u); }

// The pc as the destination of an ALU result or a load.
inline void mark_indirect_pc_write(DecodedInstruction& insn) {
    insn.is_branch = 1;
    insn.is_indirect = 1;
    insn.writes_pc = 1;
}

} // namespace armv4t::decode_fields
