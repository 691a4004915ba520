// ARM condition tests, barrel shifter and flag setters on g_cpu.cpsr, by the
// rules the interpreter uses (armv4t/arm_rules.hpp).
#include "runtime/runtime.hpp"

namespace {

constexpr uint32_t kNzcv = CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT;

inline uint32_t carry_in() { return (g_cpu.cpsr & CPSR_C_BIT) ? 1u : 0u; }

inline uint32_t shifted(armv4t::ShifterResult r, uint32_t set_carry) {
    if (set_carry) g_cpu.cpsr = r.carry ? (g_cpu.cpsr | CPSR_C_BIT) : (g_cpu.cpsr & ~CPSR_C_BIT);
    return r.value;
}

inline void set_nzcv(uint32_t result, armv4t::AddResult sum) {
    g_cpu.cpsr = (g_cpu.cpsr & ~kNzcv) | armv4t::nz_bits(result) | (sum.carry ? CPSR_C_BIT : 0) |
                 (sum.overflow ? CPSR_V_BIT : 0);
}

} // namespace

uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry) {
    return shifted(armv4t::shift_lsl(value, amount, carry_in()), set_carry);
}

uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry) {
    return shifted(armv4t::shift_lsr(value, amount, carry_in()), set_carry);
}

uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry) {
    return shifted(armv4t::shift_asr(value, amount, carry_in()), set_carry);
}

uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry) {
    return shifted(armv4t::shift_ror(value, amount, carry_in()), set_carry);
}

void arm_set_nz(uint32_t result) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | armv4t::nz_bits(result);
}

void arm_set_nzc_logic(uint32_t result, bool carry) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | armv4t::nz_bits(result) |
                 (carry ? CPSR_C_BIT : 0);
}

// N and Z come from the result the caller computed; C and V from the adder.
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
    set_nzcv(result, armv4t::add_with_carry(a, b, 0));
}

void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    set_nzcv(result, armv4t::add_with_carry(a, b, carry_in));
}

void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
    set_nzcv(result, armv4t::subtract_with_carry(a, b, 1));
}

void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    set_nzcv(result, armv4t::subtract_with_carry(a, b, carry_in));
}
