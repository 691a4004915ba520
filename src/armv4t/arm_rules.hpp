#pragma once
// The ARM flag, shift and register-bank rules, in one place for the
// interpreter and for the runtime helpers that translated code calls.
#include <cstdint>

namespace armv4t {

// CPSR word: N Z C V at bits 31-28, I 7, F 6, T 5, mode 4-0.
constexpr uint32_t CPSR_N_BIT = 1u << 31;
constexpr uint32_t CPSR_Z_BIT = 1u << 30;
constexpr uint32_t CPSR_C_BIT = 1u << 29;
constexpr uint32_t CPSR_V_BIT = 1u << 28;
constexpr uint32_t CPSR_I_BIT = 1u << 7;
constexpr uint32_t CPSR_F_BIT = 1u << 6;
constexpr uint32_t CPSR_T_BIT = 1u << 5;
constexpr uint32_t CPSR_MODE_MASK = 0x1F;

// Processor modes (CPSR bits 4-0).
constexpr uint8_t MODE_USER = 0x10;
constexpr uint8_t MODE_FIQ = 0x11;
constexpr uint8_t MODE_IRQ = 0x12;
constexpr uint8_t MODE_SUPERVISOR = 0x13;
constexpr uint8_t MODE_ABORT = 0x17;
constexpr uint8_t MODE_UNDEFINED = 0x1B;
constexpr uint8_t MODE_SYSTEM = 0x1F;

// ---------------------------------------------------------------------------
// Barrel shifter. `n` is the whole shift amount, as a register supplies it
// (bits 7-0 of Rs): 0 leaves value and carry as they are. The immediate
// encodings LSR #32 and ASR #32 (written as 0) pass 32.

struct ShifterResult {
    uint32_t value;
    uint32_t carry; // 0 or 1
};

constexpr ShifterResult shift_lsl(uint32_t v, uint32_t n, uint32_t carry) {
    if (n == 0) return {v, carry};
    if (n < 32) return {v << n, (v >> (32 - n)) & 1u};
    if (n == 32) return {0, v & 1u};
    return {0, 0};
}

constexpr ShifterResult shift_lsr(uint32_t v, uint32_t n, uint32_t carry) {
    if (n == 0) return {v, carry};
    if (n < 32) return {v >> n, (v >> (n - 1)) & 1u};
    if (n == 32) return {0, v >> 31};
    return {0, 0};
}

// 32 and beyond fill every bit with the sign.
constexpr ShifterResult shift_asr(uint32_t v, uint32_t n, uint32_t carry) {
    if (n == 0) return {v, carry};
    if (n < 32) return {static_cast<uint32_t>(static_cast<int32_t>(v) >> n), (v >> (n - 1)) & 1u};
    return {(v & 0x80000000u) ? 0xFFFFFFFFu : 0u, v >> 31};
}

// A multiple of 32 leaves the value and takes bit 31 as the carry.
constexpr ShifterResult shift_ror(uint32_t v, uint32_t n, uint32_t carry) {
    if (n == 0) return {v, carry};
    const uint32_t k = n & 31;
    const uint32_t result = k ? (v >> k) | (v << (32 - k)) : v;
    return {result, result >> 31};
}

// ROR #0 of the immediate encoding: one bit through the carry.
constexpr ShifterResult shift_rrx(uint32_t v, uint32_t carry) { return {(carry << 31) | (v >> 1), v & 1u}; }

// ---------------------------------------------------------------------------
// Adder. Subtraction is x + NOT y + carry-in (SUB and CMP with 1, SBC with
// C): its carry is "no borrow".

struct AddResult {
    uint32_t value;
    bool carry;
    bool overflow;
};

constexpr AddResult add_with_carry(uint32_t x, uint32_t y, uint32_t carry_in) {
    const uint64_t wide = uint64_t{x} + uint64_t{y} + carry_in;
    const uint32_t result = static_cast<uint32_t>(wide);
    return {result, (wide >> 32) != 0, (((x ^ result) & (y ^ result)) >> 31) != 0};
}

constexpr AddResult subtract_with_carry(uint32_t x, uint32_t y, uint32_t carry_in) {
    return add_with_carry(x, ~y, carry_in);
}

// The same with a fixed carry-in, x + y (0) and x - y (1): the host's own
// carry and overflow of one addition or subtraction.
constexpr AddResult add_flags(uint32_t x, uint32_t y) {
    uint32_t result = 0;
    const bool carry = __builtin_add_overflow(x, y, &result);
    int32_t signed_result = 0;
    const bool overflow = __builtin_add_overflow(int32_t(x), int32_t(y), &signed_result);
    return {result, carry, overflow};
}
constexpr AddResult subtract_flags(uint32_t x, uint32_t y) {
    int32_t signed_result = 0;
    const bool overflow = __builtin_sub_overflow(int32_t(x), int32_t(y), &signed_result);
    return {x - y, x >= y, overflow};
}
static_assert(subtract_flags(0, 1).value == 0xFFFFFFFFu && !subtract_flags(0, 1).carry &&
              subtract_flags(0x80000000u, 1).overflow && subtract_flags(5, 5).carry &&
              add_flags(0xFFFFFFFFu, 1).carry && add_flags(0x7FFFFFFFu, 1).overflow &&
              !add_flags(0x7FFFFFFFu, 1).carry);

// N and Z of a result, as CPSR bits.
constexpr uint32_t nz_bits(uint32_t result) { return (result & CPSR_N_BIT) | (result == 0 ? CPSR_Z_BIT : 0); }

// ---------------------------------------------------------------------------
// Register banks: 0 User and System, 1 FIQ, 2 IRQ, 3 Supervisor, 4 Abort,
// 5 Undefined. Modes outside 0x11-0x1B use bank 0.

constexpr int bank_of_mode(uint32_t mode) {
    switch (mode & CPSR_MODE_MASK) {
    case MODE_FIQ: return 1;
    case MODE_IRQ: return 2;
    case MODE_SUPERVISOR: return 3;
    case MODE_ABORT: return 4;
    case MODE_UNDEFINED: return 5;
    default: return 0;
    }
}

constexpr bool is_user_or_system(uint32_t mode) {
    mode &= CPSR_MODE_MASK;
    return mode == MODE_USER || mode == MODE_SYSTEM;
}

// Moves the live R8-R14 of `old_mode` into its banks and loads those of
// `new_mode`: R13 and R14 by bank, R8-R12 by FIQ or not. `State` is a
// register file with the banks r13_bank, r14_bank, r8_r12_usr and
// r8_r12_fiq; `live` its sixteen current registers.
template <typename State> constexpr void rebank(State& state, uint32_t* live, uint32_t old_mode, uint32_t new_mode) {
    const int old_bank = bank_of_mode(old_mode), new_bank = bank_of_mode(new_mode);
    state.r13_bank[old_bank] = live[13];
    state.r14_bank[old_bank] = live[14];
    live[13] = state.r13_bank[new_bank];
    live[14] = state.r14_bank[new_bank];
    uint32_t* saved = (old_mode & CPSR_MODE_MASK) == MODE_FIQ ? state.r8_r12_fiq : state.r8_r12_usr;
    for (int i = 0; i < 5; ++i) saved[i] = live[8 + i];
    const uint32_t* loaded = (new_mode & CPSR_MODE_MASK) == MODE_FIQ ? state.r8_r12_fiq : state.r8_r12_usr;
    for (int i = 0; i < 5; ++i) live[8 + i] = loaded[i];
}

} // namespace armv4t
