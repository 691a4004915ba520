// Register banking, MSR/MRS, exception return, conditions, shifts and flags.
#include <gtest/gtest.h>

#include "runtime/cpu_state.hpp"
#include "runtime/flags.hpp"
#include "runtime/registers.hpp"
#include "runtime/wait_states.hpp"

namespace {

// Checks how the emulated CPU's registers, status word, conditions, shifts and flag setters
// behave, all through the global g_cpu. The fixture starts each banking test from a zeroed CPU and
// a reset wait table, while the plain tests write the status register themselves before a check. R
// holds the registers of the current mode, and a mode change stores R13 and R14 in the old mode's
// slot before loading the new one. The current mode's own slot is therefore stale until that mode
// is left, which several expected values depend on.
constexpr uint32_t N = CPSR_N_BIT, Z = CPSR_Z_BIT, C = CPSR_C_BIT, V = CPSR_V_BIT;

class Registers : public ::testing::Test {
protected:
    void SetUp() override {
        g_cpu = GbaCpuState{};
        wait_table_reset(g_runtime_waits);
    }
    // Every banked slot and live register gets a distinct value.
    void fill_distinct(uint32_t mode) {
        // The value tells where it came from: 0x10D is the live R13 and 0x1302 is slot 2 of the
        // R13 bank, so a wrong swap shows up in the failure message.
        for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 + i;
        for (uint32_t b = 0; b < 6; ++b) {
            g_cpu.r13_bank[b] = 0x1300 + b;
            g_cpu.r14_bank[b] = 0x1400 + b;
            g_cpu.spsr_bank[b] = 0x10 | (b << 28);
        }
        for (uint32_t i = 0; i < 5; ++i) {
            g_cpu.r8_r12_usr[i] = 0x800 + i;
            g_cpu.r8_r12_fiq[i] = 0xF800 + i;
        }
        // Written directly, not through runtime_msr_cpsr, so nothing is swapped and the live
        // registers simply count as belonging to this mode.
        g_cpu.cpsr = mode;
    }
};

// User (0x10) and System (0x1F) share bank 0, and values that name no mode fall back to it as
// well.
TEST(ModeBank, TableCoversEveryModeValue) {
    EXPECT_EQ(runtime_mode_bank(0x10), 0u);
    EXPECT_EQ(runtime_mode_bank(0x1F), 0u);
    EXPECT_EQ(runtime_mode_bank(0x11), 1u);
    EXPECT_EQ(runtime_mode_bank(0x12), 2u);
    EXPECT_EQ(runtime_mode_bank(0x13), 3u);
    EXPECT_EQ(runtime_mode_bank(0x17), 4u);
    EXPECT_EQ(runtime_mode_bank(0x1B), 5u);
    for (uint32_t invalid : {0x00u, 0x0Fu, 0x14u, 0x15u, 0x16u, 0x18u, 0x1Au, 0x1Cu})
        EXPECT_EQ(runtime_mode_bank(invalid), 0u) << std::hex << invalid;
}

TEST_F(Registers, MsrFromUserModeChangesOnlyTheFlagsByte) {
    g_cpu.cpsr = 0x10;
    // In User mode the control, extension and status fields are dropped, so the mode cannot be
    // raised to 0x13 by this write.
    runtime_msr_cpsr(0x000F00D3, 0x7);  // c, x, s
    EXPECT_EQ(g_cpu.cpsr, 0x10u);
    runtime_msr_cpsr(0xF00F00D3, 0x8);  // f
    EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);
}

TEST_F(Registers, MsrFieldMaskSelectsBytesInPrivilegedModes) {
    struct Case { uint32_t fields; uint32_t expected; };
    const Case cases[] = {
        {0x1, 0x000000D3u}, {0x2, 0x0000AB1Fu}, {0x4, 0x00CD001Fu}, {0x8, 0xEF00001Fu}, {0x9, 0xEF0000D3u},
    };
    for (const Case& c : cases) {
        // Refilled for each case because a write of the control byte 0xD3 changes the mode to 0x13
        // and swaps registers. The bytes not selected keep the starting 0x0000001F.
        fill_distinct(0x1F);
        runtime_msr_cpsr(0xEFCDABD3, c.fields);
        EXPECT_EQ(g_cpu.cpsr, c.expected) << "fields " << c.fields;
    }
}

TEST_F(Registers, SystemToIrqSwitchesR13R14AndKeepsR8ToR12) {
    fill_distinct(0x1F);
    runtime_msr_cpsr(0x92, 0x1);
    EXPECT_EQ(g_cpu.r13_bank[0], 0x10Du);
    EXPECT_EQ(g_cpu.r14_bank[0], 0x10Eu);
    EXPECT_EQ(g_cpu.R[13], 0x1302u);
    EXPECT_EQ(g_cpu.R[14], 0x1402u);
    for (uint32_t i = 8; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0x100 + i);
}

TEST_F(Registers, IrqToFiqAndBackKeepsEveryBankedRegister) {
    fill_distinct(0x12);
    GbaCpuState before = g_cpu;
    // 0xD1 enters FIQ (0x11), the mode that also banks R8 to R12: the live 0x108 to 0x10C go to
    // the user copy and 0xF800 onwards come in.
    runtime_msr_cpsr(0xD1, 0x1);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_cpu.r8_r12_usr[i], 0x108 + i);
        EXPECT_EQ(g_cpu.R[8 + i], 0xF800 + i);
    }
    EXPECT_EQ(g_cpu.R[13], 0x1301u);
    runtime_msr_cpsr(0x92, 0x1);
    // Back in IRQ mode with the same live registers; the stale FIQ slots now hold FIQ's values.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(g_cpu.R[i], before.R[i]) << "R" << i;
    // Slot 2 got 0x10D when IRQ mode was left, where the earlier copy still has 0x1302, so it
    // cannot be compared.
    for (uint32_t b = 0; b < 6; ++b) {
        if (b == 2) continue;  // the current bank's slot is stale by design
        EXPECT_EQ(g_cpu.r13_bank[b], before.r13_bank[b]) << "bank " << b;
        EXPECT_EQ(g_cpu.r14_bank[b], before.r14_bank[b]) << "bank " << b;
    }
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(g_cpu.r8_r12_fiq[i], 0xF800 + i);
}

TEST_F(Registers, EveryBankSurvivesATourOfAllModes) {
    fill_distinct(0x1F);
    const GbaCpuState start = g_cpu;
    // User mode is left out of the tour because its MSR could not change the mode again. The tour
    // ends in System mode, where it began.
    for (uint32_t mode : {0x11u, 0x12u, 0x13u, 0x17u, 0x1Bu, 0x1Fu}) {
        runtime_msr_cpsr(mode, 0x1);
        uint32_t b = runtime_mode_bank(mode);
        // Bank 0 expects 0x10D rather than the filled 0x1300, because leaving System mode first
        // stored the live R13 over that slot.
        EXPECT_EQ(g_cpu.R[13], b ? 0x1300 + b : 0x10Du) << std::hex << mode;
        EXPECT_EQ(g_cpu.R[14], b ? 0x1400 + b : 0x10Eu) << std::hex << mode;
        EXPECT_EQ(g_cpu.R[8], mode == 0x11 ? 0xF800u : 0x108u) << std::hex << mode;
    }
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(g_cpu.R[i], start.R[i]) << "R" << i;
    for (uint32_t b = 1; b < 6; ++b) {
        EXPECT_EQ(g_cpu.r13_bank[b], start.r13_bank[b]) << "bank " << b;
        EXPECT_EQ(g_cpu.r14_bank[b], start.r14_bank[b]) << "bank " << b;
    }
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(g_cpu.r8_r12_fiq[i], start.r8_r12_fiq[i]);
}

TEST_F(Registers, SpsrAccessInUserAndSystemModeUsesSlotZero) {
    fill_distinct(0x1F);
    g_cpu.spsr_bank[0] = 0x1234;
    EXPECT_EQ(runtime_mrs_spsr(), 0x1234u);
    // System mode has no SPSR of its own: the read returns slot 0, but a write with all four
    // fields selected is ignored.
    runtime_msr_spsr(0xFFFFFFFF, 0xF);
    EXPECT_EQ(g_cpu.spsr_bank[0], 0x1234u);
    g_cpu.cpsr = 0x13;
    runtime_msr_spsr(0xA0000000, 0x8);
    EXPECT_EQ(g_cpu.spsr_bank[3], 0xA0000000u | (g_cpu.spsr_bank[3] & 0x00FFFFFFu));
}

TEST_F(Registers, UserBankAccessFromPrivilegedModes) {
    fill_distinct(0x10);
    EXPECT_EQ(runtime_read_user_reg(13), 0x10Du);
    // Now the user R13 is no longer the live one, so the read comes from slot 0 and the write to
    // R14 must leave the live 0x10E alone.
    g_cpu.cpsr = 0x12;
    EXPECT_EQ(runtime_read_user_reg(13), 0x1300u);
    runtime_write_user_reg(14, 0xCAFE);
    EXPECT_EQ(g_cpu.r14_bank[0], 0xCAFEu);
    EXPECT_EQ(g_cpu.R[14], 0x10Eu);
    g_cpu.cpsr = 0x11;
    EXPECT_EQ(runtime_read_user_reg(9), 0x801u);
    EXPECT_EQ(runtime_read_user_reg(0x13), 0x103u);  // only reg & 15 counts
}

TEST_F(Registers, ExceptionReturnFromIrqToUserRestoresUserBank) {
    fill_distinct(0x12);
    g_cpu.spsr_bank[2] = 0x20000010;
    // The return first stores IRQ's live R13 in slot 2, then loads slot 0 for User mode, so the
    // old 0x10D ends up in r13_bank[2].
    runtime_exception_return(0x08000124);
    EXPECT_EQ(g_cpu.cpsr, 0x20000010u);
    EXPECT_EQ(g_cpu.R[13], 0x1300u);
    EXPECT_EQ(g_cpu.R[14], 0x1400u);
    EXPECT_EQ(g_cpu.R[15], 0x08000124u);
    EXPECT_EQ(g_cpu.r13_bank[2], 0x10Du);
}

TEST_F(Registers, RestoreCpsrFromSpsrLeavesR15) {
    fill_distinct(0x13);
    g_cpu.spsr_bank[3] = 0x1F;
    runtime_restore_cpsr_from_spsr();
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.R[15], 0x10Fu);
}

TEST_F(Registers, ExceptionReturnRefillUsesRestoredStateAndRegion) {
    g_cpu.cpsr = 0x12;
    // The refill cost follows the T bit in the SPSR, not the current one. The query leaves the
    // CPSR in mode 0x12, so changing slot 2 is enough to get the ARM figure next.
    g_cpu.spsr_bank[2] = CPSR_T_BIT | 0x1F;
    EXPECT_EQ(runtime_exception_return_refill(0x08000000), 6u);  // n16 4 + s16 2
    g_cpu.spsr_bank[2] = 0x1F;
    EXPECT_EQ(runtime_exception_return_refill(0x08000000), 12u);  // n32 7 + s32 5
    EXPECT_EQ(runtime_exception_return_refill(0x10000000), 0u);
    // In System mode the T bit is set in the CPSR alone, as the fixture zeroed SPSR slot 0.
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    EXPECT_EQ(runtime_exception_return_refill(0x02000000), 4u);
}

TEST(Conditions, TableOfFlagsAndCodes) {
    struct Case { uint32_t flags; uint32_t passing; };  // bit c set when cond c passes
    // Flags 0 give 0x56AA, with bit 0 (EQ) clear and bit 1 (NE) set. With Z the low digit becomes
    // 9, which swaps the two.
    const Case cases[] = {
        {0, 0x56AA}, {Z, 0x66A9}, {C, 0x55A6}, {N, 0x6A9A}, {V, 0x6A6A}, {N | V, 0x565A}, {C | Z, 0x66A5},
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = c.flags;
        for (uint32_t cond = 0; cond < 16; ++cond)
            EXPECT_EQ(arm_cond_passes(cond), bool((c.passing >> cond) & 1))
                << "flags " << std::hex << c.flags << " cond " << cond;
    }
    g_cpu.cpsr = 0;
    // Only the low four bits count: 0x1E acts as condition 14, which passes, and 0x1F as 15, which
    // does not.
    EXPECT_TRUE(arm_cond_passes(0x1E));
    EXPECT_FALSE(arm_cond_passes(0x1F));
}

TEST(Shifts, EdgeAmountsAndCarries) {
    struct Case {
        uint32_t (*fn)(uint32_t, uint32_t, uint32_t);
        const char* name;
        uint32_t value, amount, carry_before;
        uint32_t result;
        bool carry_after;
    };
    // Amounts of 32 and more need their own handling, as C++ leaves such shifts undefined. LSL and
    // LSR by 32 give 0 with the last bit out in C, and by 33 clear C too. ASR fills result and C
    // with the sign. ROR #36 turns by 4, so 0x1F becomes 0xF0000001. Amount 0 changes neither
    // value nor C.
    const Case cases[] = {
        {arm_shift_lsl, "LSL #0", 0x80000001, 0, 1, 0x80000001, true},
        {arm_shift_lsl, "LSL #1", 0x80000001, 1, 0, 0x00000002, true},
        {arm_shift_lsl, "LSL #32", 0x00000001, 32, 0, 0, true},
        {arm_shift_lsl, "LSL #33", 0xFFFFFFFF, 33, 1, 0, false},
        {arm_shift_lsr, "LSR #0", 0x80000000, 0, 0, 0x80000000, false},
        {arm_shift_lsr, "LSR #1", 0x00000003, 1, 0, 0x00000001, true},
        {arm_shift_lsr, "LSR #32", 0x80000000, 32, 0, 0, true},
        {arm_shift_lsr, "LSR #33", 0xFFFFFFFF, 33, 1, 0, false},
        {arm_shift_asr, "ASR #31", 0x80000000, 31, 1, 0xFFFFFFFF, false},
        {arm_shift_asr, "ASR #32", 0x7FFFFFFF, 32, 1, 0, false},
        {arm_shift_asr, "ASR #40 neg", 0x80000000, 40, 0, 0xFFFFFFFF, true},
        {arm_shift_asr, "ASR #40 pos", 0x7FFFFFFF, 40, 1, 0, false},
        {arm_shift_ror, "ROR #4", 0x0000000F, 4, 0, 0xF0000000, true},
        {arm_shift_ror, "ROR #32", 0x80000001, 32, 0, 0x80000001, true},
        {arm_shift_ror, "ROR #36", 0x0000001F, 36, 0, 0xF0000001, true},
        {arm_shift_ror, "ROR #0", 0x00000001, 0, 1, 0x00000001, true},
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = c.carry_before ? C : 0;
        EXPECT_EQ(c.fn(c.value, c.amount, 1), c.result) << c.name;
        EXPECT_EQ((g_cpu.cpsr & C) != 0, c.carry_after) << c.name;
        // Without set_carry C is never touched.
        g_cpu.cpsr = c.carry_before ? C : 0;
        EXPECT_EQ(c.fn(c.value, c.amount, 0), c.result) << c.name;
        EXPECT_EQ(g_cpu.cpsr, c.carry_before ? C : 0u) << c.name;
    }
}

TEST(Flags, ArithmeticEdgeValues) {
    struct Case { const char* name; int op; uint32_t a, b, carry_in; uint32_t expected; };
    // op: 0 add, 1 adc, 2 sub, 3 sbc
    const Case cases[] = {
        {"add 0x80000000+0x80000000", 0, 0x80000000, 0x80000000, 0, Z | C | V},
        {"add 0x7FFFFFFF+1", 0, 0x7FFFFFFF, 1, 0, N | V},
        {"add 0xFFFFFFFF+1", 0, 0xFFFFFFFF, 1, 0, Z | C},
        {"add 1+1", 0, 1, 1, 0, 0},
        {"adc 0xFFFFFFFF+0+1", 1, 0xFFFFFFFF, 0, 1, Z | C},
        {"adc 0x7FFFFFFF+0+1", 1, 0x7FFFFFFF, 0, 1, N | V},
        {"adc 0xFFFFFFFF+0xFFFFFFFF+1", 1, 0xFFFFFFFF, 0xFFFFFFFF, 1, N | C},
        {"sub 0-1", 2, 0, 1, 0, N},
        {"sub 5-5", 2, 5, 5, 0, Z | C},
        {"sub 0x80000000-1", 2, 0x80000000, 1, 0, C | V},
        {"sub 0x7FFFFFFF-0xFFFFFFFF", 2, 0x7FFFFFFF, 0xFFFFFFFF, 0, N | V},
        {"sbc 5-5-borrow", 3, 5, 5, 0, N},
        {"sbc 5-5-noborrow", 3, 5, 5, 1, Z | C},
        {"sbc 0-0-borrow", 3, 0, 0, 0, N},
        {"sbc 0x80000000-0-borrow", 3, 0x80000000, 0, 0, C | V},
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = 0x0000001F;
        switch (c.op) {
        case 0: arm_set_nzcv_add(c.a, c.b, c.a + c.b); break;
        case 1: arm_set_nzcv_adc(c.a, c.b, c.carry_in, c.a + c.b + c.carry_in); break;
        case 2: arm_set_nzcv_sub(c.a, c.b, c.a - c.b); break;
        // C works as "no borrow": carry_in 0 takes one more away, so 5 - 5 wraps to 0xFFFFFFFF and
        // sets N with C clear.
        default: arm_set_nzcv_sbc(c.a, c.b, c.carry_in, c.a - c.b - (1 - c.carry_in)); break;
        }
        EXPECT_EQ(g_cpu.cpsr, c.expected | 0x1Fu) << c.name;
    }
}

TEST(Flags, LogicSettersKeepWhatTheyDoNotName) {
    g_cpu.cpsr = V | C | 0x13;
    arm_set_nz(0);
    EXPECT_EQ(g_cpu.cpsr, Z | C | V | 0x13u);
    // V survives both setters. This one replaces C with its argument, while arm_set_nz above left
    // C set.
    arm_set_nzc_logic(0x80000000, false);
    EXPECT_EQ(g_cpu.cpsr, N | V | 0x13u);
}

}  // namespace
