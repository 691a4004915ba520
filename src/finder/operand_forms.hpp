#pragma once
// Small shared tests and reads over decoded instructions and image bytes.
#include <cstdint>

#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

// Operand 2 is a register with no shift (LSL #0).
inline bool unshifted_register(const Operand2& op2) {
    return op2.is_register && !op2.reg.by_register && op2.reg.shift == 0 && op2.reg.amount == 0;
}

// A word load from an unaligned address rotates the aligned word right.
inline uint32_t rotate_loaded_word(uint32_t word, uint32_t address) {
    const uint32_t rot = 8 * (address & 3u);
    return rot ? (word >> rot) | (word << (32 - rot)) : word;
}

inline uint32_t load_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline bool is_compare(InstructionKind kind) {
    return kind == InstructionKind::TST || kind == InstructionKind::TEQ || kind == InstructionKind::CMP ||
           kind == InstructionKind::CMN;
}

inline bool is_single_load(InstructionKind kind) {
    return kind == InstructionKind::LDR || kind == InstructionKind::LDRB || kind == InstructionKind::LDRH ||
           kind == InstructionKind::LDRSB || kind == InstructionKind::LDRSH;
}

inline bool is_single_store(InstructionKind kind) {
    return kind == InstructionKind::STR || kind == InstructionKind::STRB || kind == InstructionKind::STRH;
}

} // namespace armv4t
