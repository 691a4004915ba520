// The runtime helpers that translated code calls and the interpreter give the
// same shifts, flags and register banks: each case runs as an instruction on
// the interpreter and through the helpers on g_cpu.
#include <gtest/gtest.h>

#include <cstring>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "runtime/runtime.hpp"
#include "support/flat_bus.hpp"

namespace {

constexpr uint32_t kPc = 0x08000000;
constexpr uint32_t kSystem = 0x1F;

struct Interpreted {
    uint32_t r0;
    uint32_t cpsr;
};

// Runs one ARM word on the interpreter in System mode with r1, r2 and the
// given NZCV; returns r0 and the CPSR.
Interpreted interpret(uint32_t word, uint32_t r1, uint32_t r2, uint32_t nzcv) {
    test_support::FlatBus bus;
    bus.map(kPc, 0x1000);
    armv4t::CpuState state{};
    armv4t::unpack_cpsr(state, nzcv | kSystem);
    state.r[1] = r1;
    state.r[2] = r2;
    state.r[15] = kPc;
    armv4t::execute_instruction(state, bus, armv4t::decode_arm(word, kPc), nullptr);
    return {state.r[0], armv4t::packed_cpsr(state)};
}

const uint32_t kValues[] = {0x80000001u, 0x7FFFFFFEu, 0xFFFFFFFFu, 0x00000000u, 0x12345678u};

enum Shift { LSL, LSR, ASR, ROR };
using Helper = uint32_t (*)(uint32_t, uint32_t, uint32_t);
const Helper kHelpers[] = {arm_shift_lsl, arm_shift_lsr, arm_shift_asr, arm_shift_ror};
const char* const kShiftNames[] = {"LSL", "LSR", "ASR", "ROR"};

// MOVS r0, r1, <shift> r2: the amount is bits 7-0 of r2, so 256 is a shift
// by 0 and 0x121 a shift by 33.
TEST(SharedRules, RegisterShiftsGiveTheSameValueAndCarry) {
    const uint32_t amounts[] = {0, 1, 31, 32, 33, 64, 255, 256, 0x121};
    for (int shift = LSL; shift <= ROR; ++shift)
        for (uint32_t amount : amounts)
            for (uint32_t value : kValues)
                for (uint32_t carry : {0u, CPSR_C_BIT}) {
                    SCOPED_TRACE(testing::Message() << kShiftNames[shift] << " by " << amount << " of 0x" << std::hex
                                                    << value << " carry " << (carry != 0));
                    const Interpreted i = interpret(0xE1B00011u | uint32_t(shift) << 5 | 2u << 8, value, amount, carry);
                    g_cpu.cpsr = carry | kSystem;
                    const uint32_t result = kHelpers[shift](value, amount & 0xFF, 1);
                    EXPECT_EQ(i.r0, result);
                    EXPECT_EQ(i.cpsr & CPSR_C_BIT, g_cpu.cpsr & CPSR_C_BIT);
                }
}

// MOVS r0, r1, <shift> #n: LSR #0 and ASR #0 encode a shift by 32, which the
// translated code passes as 32; LSL #0 leaves the carry.
TEST(SharedRules, ImmediateShiftsGiveTheSameValueAndCarry) {
    for (int shift = LSL; shift <= ASR; ++shift)
        for (uint32_t encoded : {0u, 1u, 2u, 31u})
            for (uint32_t value : kValues)
                for (uint32_t carry : {0u, CPSR_C_BIT}) {
                    SCOPED_TRACE(testing::Message() << kShiftNames[shift] << " #" << encoded << " of 0x" << std::hex
                                                    << value << " carry " << (carry != 0));
                    const Interpreted i = interpret(0xE1B00001u | uint32_t(shift) << 5 | encoded << 7, value, 0, carry);
                    const uint32_t amount = encoded == 0 && shift != LSL ? 32 : encoded;
                    g_cpu.cpsr = carry | kSystem;
                    EXPECT_EQ(i.r0, kHelpers[shift](value, amount, 1));
                    EXPECT_EQ(i.cpsr & CPSR_C_BIT, g_cpu.cpsr & CPSR_C_BIT);
                }
}

// ADDS, ADCS, SUBS and SBCS r0, r1, r2 against the result the translated code
// computes and the flag setter it calls, at the carry and overflow corners.
TEST(SharedRules, AddAndSubtractSetTheSameFlags) {
    const std::pair<uint32_t, uint32_t> operands[] = {
        {0x7FFFFFFF, 1}, {0x80000000, 0x80000000}, {0xFFFFFFFF, 1}, {0, 0}, {0, 1}, {0x80000000, 1},
        {1, 0xFFFFFFFF}, {0x7FFFFFFF, 0xFFFFFFFF}, {0x80000000, 0x7FFFFFFF}, {5, 5}, {0xFFFFFFFF, 0xFFFFFFFF}};
    struct Op {
        const char* name;
        uint32_t opcode;  // bits 24-21
        void (*set)(uint32_t a, uint32_t b, uint32_t c, uint32_t result);
        uint32_t (*result)(uint32_t a, uint32_t b, uint32_t c);
    };
    const Op ops[] = {
        {"ADDS", 0x4, [](uint32_t a, uint32_t b, uint32_t, uint32_t r) { arm_set_nzcv_add(a, b, r); },
         [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
        {"ADCS", 0x5, [](uint32_t a, uint32_t b, uint32_t c, uint32_t r) { arm_set_nzcv_adc(a, b, c, r); },
         [](uint32_t a, uint32_t b, uint32_t c) { return a + b + c; }},
        {"SUBS", 0x2, [](uint32_t a, uint32_t b, uint32_t, uint32_t r) { arm_set_nzcv_sub(a, b, r); },
         [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
        {"SBCS", 0x6, [](uint32_t a, uint32_t b, uint32_t c, uint32_t r) { arm_set_nzcv_sbc(a, b, c, r); },
         [](uint32_t a, uint32_t b, uint32_t c) { return a - b - (1 - c); }},
    };
    for (const Op& op : ops)
        for (const auto& [a, b] : operands)
            for (uint32_t carry : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << op.name << " 0x" << std::hex << a << ", 0x" << b << " carry "
                                                << carry);
                const uint32_t nzcv = CPSR_V_BIT | (carry ? CPSR_C_BIT : 0);
                const Interpreted i = interpret(0xE0110002u | op.opcode << 21, a, b, nzcv);
                g_cpu.cpsr = nzcv | kSystem;
                const uint32_t result = op.result(a, b, carry);
                op.set(a, b, carry, result);
                EXPECT_EQ(i.r0, result);
                EXPECT_EQ(i.cpsr, g_cpu.cpsr);
            }
}

const uint32_t kModes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};

// Every live and banked register gets its own value; the SPSR of each bank
// names `spsr_mode`.
GbaCpuState distinct_registers(uint32_t mode, uint32_t spsr_mode) {
    GbaCpuState s{};
    for (uint32_t i = 0; i < 16; ++i) s.R[i] = 0x100 + i;
    for (uint32_t b = 0; b < 6; ++b) {
        s.r13_bank[b] = 0x1300 + b;
        s.r14_bank[b] = 0x1400 + b;
        s.spsr_bank[b] = 0x20000000u | spsr_mode;
    }
    for (uint32_t i = 0; i < 5; ++i) {
        s.r8_r12_usr[i] = 0x800 + i;
        s.r8_r12_fiq[i] = 0xF800 + i;
    }
    s.cpsr = 0xC0000000u | mode;
    return s;
}

void expect_same_registers(const GbaCpuState& runtime, const armv4t::CpuState& interpreter) {
    GbaCpuState converted{};
    interp_state_to_runtime(interpreter, converted);
    EXPECT_EQ(0, std::memcmp(converted.R, runtime.R, sizeof runtime.R));
    EXPECT_EQ(converted.cpsr, runtime.cpsr);
    EXPECT_EQ(0, std::memcmp(converted.r13_bank, runtime.r13_bank, sizeof runtime.r13_bank));
    EXPECT_EQ(0, std::memcmp(converted.r14_bank, runtime.r14_bank, sizeof runtime.r14_bank));
    EXPECT_EQ(0, std::memcmp(converted.spsr_bank, runtime.spsr_bank, sizeof runtime.spsr_bank));
    EXPECT_EQ(0, std::memcmp(converted.r8_r12_usr, runtime.r8_r12_usr, sizeof runtime.r8_r12_usr));
    EXPECT_EQ(0, std::memcmp(converted.r8_r12_fiq, runtime.r8_r12_fiq, sizeof runtime.r8_r12_fiq));
}

// A mode change by MSR CPSR_c, r0 and a return through the SPSR, between
// every pair of modes (User cannot leave by MSR and has no SPSR to return by).
TEST(SharedRules, ModeChangesMoveTheSameBankedRegisters) {
    test_support::FlatBus bus;
    bus.map(kPc, 0x1000);
    for (uint32_t from : kModes)
        for (uint32_t to : kModes) {
            SCOPED_TRACE(testing::Message() << std::hex << "0x" << from << " to 0x" << to);
            {
                g_cpu = distinct_registers(from, to);
                g_cpu.R[0] = to;
                armv4t::CpuState state{};
                interp_state_from_runtime(g_cpu, state);
                state.r[15] = kPc;
                armv4t::execute_instruction(state, bus, armv4t::decode_arm(0xE121F000u, kPc), nullptr);  // MSR CPSR_c, r0
                state.r[15] = g_cpu.R[15];
                runtime_msr_cpsr(to, 0x1);
                expect_same_registers(g_cpu, state);
            }
            {
                g_cpu = distinct_registers(from, to);
                armv4t::CpuState state{};
                interp_state_from_runtime(g_cpu, state);
                armv4t::restore_cpsr_from_spsr(state);
                runtime_restore_cpsr_from_spsr();
                expect_same_registers(g_cpu, state);
            }
        }
}

} // namespace
