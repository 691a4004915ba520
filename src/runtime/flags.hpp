#pragma once
// Condition tests, barrel shifter and flag setters on g_cpu.cpsr.
#include <cstddef>
#include <cstdint>

#include "armv4t/arm_rules.hpp"
#include "runtime/cpu_state.hpp"

// Inline: translated code tests a constant condition at every conditional
// instruction, which then folds to a test of one or two flags.
inline bool arm_cond_passes(uint32_t cond) {
    const uint32_t c = g_cpu.cpsr;
    const bool n = c & CPSR_N_BIT, z = c & CPSR_Z_BIT, cf = c & CPSR_C_BIT, v = c & CPSR_V_BIT;
    switch (cond & 15) {
    case 0: return z;
    case 1: return !z;
    case 2: return cf;
    case 3: return !cf;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return cf && !z;
    case 9: return !cf || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;  // NV
    }
}
uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry);

// The flag setters, inline: translated code sets flags at every S
// instruction, and a call there would also keep the guest registers from
// staying in host registers across it.
[[gnu::always_inline]] inline void arm_set_nz(uint32_t result) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | armv4t::nz_bits(result);
}

[[gnu::always_inline]] inline void arm_set_nzc_logic(uint32_t result, bool carry) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | armv4t::nz_bits(result) |
                 (carry ? CPSR_C_BIT : 0);
}

// N and Z come from the result the caller computed; C and V from the adder
// (without a carry-in, the host's own carry and overflow of the operation).
[[gnu::always_inline]] inline void arm_set_nzcv_from(uint32_t result, armv4t::AddResult sum) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT)) | armv4t::nz_bits(result) |
                 (sum.carry ? CPSR_C_BIT : 0) | (sum.overflow ? CPSR_V_BIT : 0);
}

[[gnu::always_inline]] inline void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
    arm_set_nzcv_from(result, armv4t::add_flags(a, b));
}

[[gnu::always_inline]] inline void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    arm_set_nzcv_from(result, armv4t::add_with_carry(a, b, carry_in));
}

[[gnu::always_inline]] inline void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
    arm_set_nzcv_from(result, armv4t::subtract_flags(a, b));
}

[[gnu::always_inline]] inline void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    arm_set_nzcv_from(result, armv4t::subtract_with_carry(a, b, carry_in));
}
