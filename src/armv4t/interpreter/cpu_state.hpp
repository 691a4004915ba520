#pragma once
#include <cstdint>

#include "armv4t/arm_rules.hpp"

namespace armv4t {

// One-bit flags of CpuState::flags (the CPSR bits are in arm_rules.hpp).
constexpr uint8_t FLAG_N = 1u << 0;
constexpr uint8_t FLAG_Z = 1u << 1;
constexpr uint8_t FLAG_C = 1u << 2;
constexpr uint8_t FLAG_V = 1u << 3;
constexpr uint8_t FLAG_I = 1u << 4;
constexpr uint8_t FLAG_F = 1u << 5;
constexpr uint8_t FLAG_T = 1u << 6;

// The interpreter's copy of the guest register file. Banks: 0 User and
// System, 1 FIQ, 2 IRQ, 3 Supervisor, 4 Abort, 5 Undefined.
struct CpuState {
    uint32_t r[16];      // current mode's R0-R15; R15 = address of the instruction
    uint8_t flags;       // FLAG_N ... FLAG_T
    uint8_t mode;        // five-bit mode number
    uint32_t r13_bank[6];
    uint32_t r14_bank[6];
    uint32_t spsr_bank[6]; // slot 0 is what User, System and invalid modes see
    uint32_t r8_r12_usr[5]; // valid while FIQ is the current mode
    uint32_t r8_r12_fiq[5]; // valid while FIQ is not the current mode
    uint8_t thumb;          // always equal to the T bit of `flags`
};

// The flag bits run in the opposite order to their CPSR bits: N Z C V (flags
// bits 0-3) are CPSR bits 31-28, I F T (flags bits 4-6) are CPSR bits 7-5.
constexpr uint8_t reversed_nibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
constexpr uint8_t reversed_triple[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// CPSR word: N Z C V at bits 31-28, I 7, F 6, T 5, mode 4-0.
constexpr uint32_t packed_cpsr(const CpuState& state) {
    const uint32_t f = state.flags;
    return (uint32_t(reversed_nibble[f & 0xFu]) << 28) | (uint32_t(reversed_triple[(f >> 4) & 7u]) << 5) |
           (state.mode & 0x1Fu);
}

// Sets flags, mode and thumb from a CPSR word (no rebanking).
constexpr void unpack_cpsr(CpuState& state, uint32_t cpsr) {
    state.flags = static_cast<uint8_t>(reversed_nibble[cpsr >> 28] | (reversed_triple[(cpsr >> 5) & 7u] << 4));
    state.mode = static_cast<uint8_t>(cpsr & 0x1F);
    state.thumb = (cpsr & (1u << 5)) ? 1 : 0;
}

} // namespace armv4t
