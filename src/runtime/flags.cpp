// ARM condition tests, barrel shifter and flag setters on g_cpu.cpsr.
#include "runtime/runtime.hpp"

namespace {

constexpr uint32_t kNzcv = CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT;

inline void set_carry_flag(bool carry) {
    g_cpu.cpsr = carry ? (g_cpu.cpsr | CPSR_C_BIT) : (g_cpu.cpsr & ~CPSR_C_BIT);
}

inline uint32_t nz_bits(uint32_t result) {
    return (result & CPSR_N_BIT) | (result == 0 ? CPSR_Z_BIT : 0);
}

inline void set_nzcv(uint32_t result, bool carry, bool overflow) {
    g_cpu.cpsr = (g_cpu.cpsr & ~kNzcv) | nz_bits(result) | (carry ? CPSR_C_BIT : 0) |
                 (overflow ? CPSR_V_BIT : 0);
}

} // namespace

uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry) {
    if (amount == 0) return value;
    if (amount < 32) {
        if (set_carry) set_carry_flag((value >> (32 - amount)) & 1);
        return value << amount;
    }
    if (set_carry) set_carry_flag(amount == 32 ? (value & 1) : false);
    return 0;
}

uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry) {
    if (amount == 0) return value;
    if (amount < 32) {
        if (set_carry) set_carry_flag((value >> (amount - 1)) & 1);
        return value >> amount;
    }
    if (set_carry) set_carry_flag(amount == 32 ? (value >> 31) : false);
    return 0;
}

uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry) {
    if (amount == 0) return value;
    if (amount < 32) {
        if (set_carry) set_carry_flag((value >> (amount - 1)) & 1);
        return uint32_t(int32_t(value) >> amount);
    }
    // 32 and beyond fill every bit with the sign.
    if (set_carry) set_carry_flag(value >> 31);
    return (value & 0x80000000u) ? 0xFFFFFFFFu : 0;
}

uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry) {
    if (amount == 0) return value;
    uint32_t n = amount & 31;
    uint32_t result = n ? (value >> n) | (value << (32 - n)) : value;
    if (set_carry) set_carry_flag(result >> 31);
    return result;
}

void arm_set_nz(uint32_t result) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | nz_bits(result);
}

void arm_set_nzc_logic(uint32_t result, bool carry) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | nz_bits(result) |
                 (carry ? CPSR_C_BIT : 0);
}

void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
    set_nzcv(result, result < a, (~(a ^ b) & (a ^ result)) >> 31);
}

void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    uint64_t sum = uint64_t(a) + b + carry_in;
    set_nzcv(result, sum >> 32, (~(a ^ b) & (a ^ result)) >> 31);
}

void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
    set_nzcv(result, a >= b, ((a ^ b) & (a ^ result)) >> 31);
}

void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    uint64_t sum = uint64_t(a) + uint32_t(~b) + carry_in;
    set_nzcv(result, sum >> 32, ((a ^ b) & (a ^ result)) >> 31);
}
