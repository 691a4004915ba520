// The barrel-shifter helpers on g_cpu.cpsr, by the rules the interpreter
// uses (armv4t/arm_rules.hpp).
#include "armv4t/arm_rules.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/flags.hpp"

namespace {

inline uint32_t carry_in() { return (g_cpu.cpsr & CPSR_C_BIT) ? 1u : 0u; }

inline uint32_t shifted(armv4t::ShifterResult r, uint32_t set_carry) {
    if (set_carry) g_cpu.cpsr = r.carry ? (g_cpu.cpsr | CPSR_C_BIT) : (g_cpu.cpsr & ~CPSR_C_BIT);
    return r.value;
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
