// The reference interpreter on a flat bus: single instructions with their
// results, flags, banking and cycle counts.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "armv4t/cycle_model.hpp"
#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "armv4t/interpreter/transfer_handlers.hpp"
#include "support/flat_bus.hpp"

namespace {

using namespace armv4t;
using test_support::FlatBus;
using test_support::TimedFlatBus;

constexpr uint32_t ROM = 0x08000000;
constexpr uint32_t EWRAM = 0x02000000;
constexpr uint32_t IWRAM = 0x03000000;

template <typename BusType>
class CpuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bus.map(EWRAM, 0x40000);
        bus.map(IWRAM, 0x8000);
        bus.map(ROM, 0x10000);
        state = test_support::system_mode_state();
    }

    ExecStatus arm(uint32_t word, uint32_t pc = ROM) {
        state.r[15] = pc;
        cycles = -1;
        return execute_instruction(state, bus, decode_arm(word, pc), &cycles);
    }
    ExecStatus thumb(uint16_t halfword, uint32_t pc = ROM) {
        state.r[15] = pc;
        state.thumb = 1;
        state.flags |= FLAG_T;
        cycles = -1;
        return execute_instruction(state, bus, decode_thumb(halfword, pc), &cycles);
    }
    void enter_mode(uint8_t mode) { state.mode = mode; }

    BusType bus;
    CpuState state{};
    int32_t cycles = 0;
};

using Interpreter = CpuFixture<FlatBus>;
using InterpreterTiming = CpuFixture<TimedFlatBus>;

TEST_F(Interpreter, MovsPcLrFromIrqReturnsToThumbWithUserBank) {
    enter_mode(MODE_IRQ);
    state.r[13] = 0x03007FA0;
    state.r[14] = 0x08000123;
    state.r13_bank[0] = 0x03007F00;
    state.r14_bank[0] = 0x08001000;
    state.spsr_bank[2] = 0x6000003F; // Z C, T, System mode
    EXPECT_EQ(arm(0xE1B0F00E), ExecStatus::ModeRestored);
    EXPECT_EQ(state.r[15], 0x08000123u); // exactly LR
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(state.thumb, 1);
    EXPECT_EQ(state.flags, FLAG_Z | FLAG_C | FLAG_T);
    EXPECT_EQ(state.r[13], 0x03007F00u);
    EXPECT_EQ(state.r[14], 0x08001000u);
    EXPECT_EQ(state.r13_bank[2], 0x03007FA0u);
    EXPECT_EQ(state.r14_bank[2], 0x08000123u);
}

TEST_F(Interpreter, MovsPcLrInSystemModeOnlyBranchesAndSetsFlags) {
    state.r[14] = 0x80000007;
    state.flags = FLAG_C | FLAG_V;
    EXPECT_EQ(arm(0xE1B0F00E), ExecStatus::Branch);
    EXPECT_EQ(state.r[15], 0x80000004u);
    EXPECT_EQ(state.flags, FLAG_N | FLAG_C | FLAG_V); // an unshifted register keeps C
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(cycles, 3);
}

TEST_F(Interpreter, MisalignedLoadsRotateOrSignExtend) {
    bus.write32(EWRAM, 0x11223344);
    bus.write32(EWRAM + 4, 0x8899AABB);
    state.r[1] = EWRAM + 1;
    arm(0xE5910000); // LDR r0,[r1]
    EXPECT_EQ(state.r[0], 0x44112233u);
    EXPECT_EQ(cycles, 3);
    state.r[1] = EWRAM + 5;
    arm(0xE1D100F0); // LDRSH r0,[r1]
    EXPECT_EQ(state.r[0], 0xFFFFFFAAu);
    arm(0xE1D100B0); // LDRH r0,[r1]
    EXPECT_EQ(state.r[0], 0xBB0000AAu);
    state.r[1] = EWRAM + 6;
    arm(0xE1D100F0);
    EXPECT_EQ(state.r[0], 0xFFFF8899u);
    arm(0xE1D100D0); // LDRSB r0,[r1]
    EXPECT_EQ(state.r[0], 0xFFFFFF99u);
    arm(0xE5D10000); // LDRB r0,[r1]
    EXPECT_EQ(state.r[0], 0x99u);
}

TEST_F(Interpreter, LoadIntoBaseKeepsLoadedValueStoreWritesOldBase) {
    bus.write32(EWRAM, 0xCAFEF00D);
    state.r[1] = EWRAM;
    arm(0xE4911004); // LDR r1,[r1],#4
    EXPECT_EQ(state.r[1], 0xCAFEF00Du);
    state.r[1] = EWRAM + 8;
    arm(0xE4811004); // STR r1,[r1],#4
    EXPECT_EQ(bus.read32(EWRAM + 8), EWRAM + 8);
    EXPECT_EQ(state.r[1], EWRAM + 12);
    state.r[1] = EWRAM + 0x20;
    state.r[2] = 3;
    arm(0xE7A10102); // STR r0,[r1,r2,LSL #2]!
    EXPECT_EQ(state.r[1], EWRAM + 0x2C);
    arm(0xE581F000); // STR pc,[r1] stores pc + 12
    EXPECT_EQ(bus.read32(EWRAM + 0x2C), ROM + 12);
}

TEST(BlockTransfer, RegisterCountOfEveryList) {
    for (uint32_t list = 0; list <= 0xFFFF; ++list)
        ASSERT_EQ(exec::registers_in_list(uint16_t(list)), uint32_t(std::popcount(list))) << std::hex << list;
}

TEST_F(Interpreter, StoreMultipleWithBaseInList) {
    state.r[0] = EWRAM;
    state.r[1] = 0x1111;
    arm(0xE8A00003); // STMIA r0!,{r0,r1}
    EXPECT_EQ(bus.read32(EWRAM), EWRAM);
    EXPECT_EQ(state.r[0], EWRAM + 8);
    state.r[0] = 0x2222;
    state.r[1] = EWRAM + 0x10;
    arm(0xE8A10003); // STMIA r1!,{r0,r1}
    EXPECT_EQ(bus.read32(EWRAM + 0x10), 0x2222u);
    EXPECT_EQ(bus.read32(EWRAM + 0x14), EWRAM + 0x18); // the final base
    EXPECT_EQ(state.r[1], EWRAM + 0x18);
}

TEST_F(Interpreter, LoadMultipleWithBaseInListSkipsWriteback) {
    bus.load_words(EWRAM, {0xA, 0xB, 0xC});
    state.r[1] = EWRAM;
    arm(0xE8B1000E); // LDMIA r1!,{r1,r2,r3}
    EXPECT_EQ(state.r[1], 0xAu);
    EXPECT_EQ(state.r[3], 0xCu);
    state.r[4] = EWRAM + 12;
    arm(0xE934000E); // LDMDB r4!,{r1,r2,r3}
    EXPECT_EQ(state.r[1], 0xAu);
    EXPECT_EQ(state.r[2], 0xBu);
    EXPECT_EQ(state.r[4], EWRAM);
    EXPECT_EQ(cycles, 2 + 3);
}

TEST_F(Interpreter, EmptyListTransfersPcAndMovesBaseBy64) {
    bus.write32(EWRAM, ROM + 0x201);
    state.r[0] = EWRAM;
    EXPECT_EQ(arm(0xE8B00000), ExecStatus::Branch); // LDMIA r0!,{}
    EXPECT_EQ(state.r[15], ROM + 0x200);
    EXPECT_EQ(state.r[0], EWRAM + 0x40);
    EXPECT_EQ(cycles, 2 + 1 + 2);

    state.r[0] = EWRAM + 0x100;
    arm(0xE9200000, ROM + 0x40); // STMDB r0!,{}
    EXPECT_EQ(bus.read32(EWRAM + 0xC0), ROM + 0x40 + 12);
    EXPECT_EQ(state.r[0], EWRAM + 0xC0);
    state.r[0] = EWRAM + 0x100;
    arm(0xE8200000, ROM + 0x40); // STMDA r0!,{}
    EXPECT_EQ(bus.read32(EWRAM + 0xC4), ROM + 0x40 + 12);
    EXPECT_EQ(state.r[0], EWRAM + 0xC0);
    state.r[0] = EWRAM + 0x100;
    arm(0xE9A00000, ROM + 0x40); // STMIB r0!,{}
    EXPECT_EQ(bus.read32(EWRAM + 0x104), ROM + 0x40 + 12);
    EXPECT_EQ(state.r[0], EWRAM + 0x140);

    // Thumb STMIA with an empty list stores the aligned pc + 4 + 4.
    state.r[2] = EWRAM + 0x200;
    thumb(0xC200, ROM + 0x102);
    EXPECT_EQ(bus.read32(EWRAM + 0x200), ROM + 0x108);
    EXPECT_EQ(state.r[2], EWRAM + 0x240);
}

TEST_F(Interpreter, LoadMultipleIntoPcAlignsByState) {
    // An ARM pop of an odd or half-aligned address keeps the pc word aligned.
    bus.load_words(EWRAM, {7, ROM + 0x102});
    state.r[13] = EWRAM;
    EXPECT_EQ(arm(0xE8BD8001), ExecStatus::Branch); // LDMIA sp!,{r0,pc}
    EXPECT_EQ(state.r[15], ROM + 0x100);
    EXPECT_EQ(state.r[0], 7u);
    EXPECT_EQ(state.r[13], EWRAM + 8);
    // Thumb POP {pc} clears bit 0 only and stays in Thumb state.
    state.r[13] = EWRAM + 4;
    EXPECT_EQ(thumb(0xBD00), ExecStatus::Branch);
    EXPECT_EQ(state.r[15], ROM + 0x102);
    EXPECT_EQ(state.thumb, 1);
}

TEST_F(Interpreter, LoadMultipleWithUserBankAndPcRestoresMode) {
    enter_mode(MODE_IRQ);
    state.spsr_bank[2] = 0x0000001F; // ARM, System
    state.r[13] = EWRAM;
    state.r13_bank[0] = 0x03007F00;
    bus.load_words(EWRAM, {0x55, ROM + 0x81});
    EXPECT_EQ(arm(0xE8FD8001), ExecStatus::ModeRestored); // LDMIA sp!,{r0,pc}^
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(state.r[15], ROM + 0x80);
    EXPECT_EQ(state.r[0], 0x55u);
    // The IRQ stack pointer is popped; the System one is left alone.
    EXPECT_EQ(state.r13_bank[2], EWRAM + 8);
    EXPECT_EQ(state.r[13], 0x03007F00u);

    // Without the pc the S bit loads the User registers.
    enter_mode(MODE_IRQ);
    state.r[13] = EWRAM;
    state.r[14] = 0x1234;
    bus.load_words(EWRAM, {0xAAAA, 0xBBBB});
    arm(0xE8DD6000); // LDMIA sp,{sp,lr}^
    EXPECT_EQ(state.r13_bank[0], 0xAAAAu);
    EXPECT_EQ(state.r14_bank[0], 0xBBBBu);
    EXPECT_EQ(state.r[13], EWRAM);
    EXPECT_EQ(state.r[14], 0x1234u);
}

TEST_F(Interpreter, StoreMultipleWithUserBankReadsUserRegisters) {
    enter_mode(MODE_FIQ);
    state.r[8] = 0xF8;
    state.r8_r12_usr[0] = 0x08;
    state.r[13] = 0xF13;
    state.r13_bank[0] = 0x013;
    state.r[0] = EWRAM;
    arm(0xE8C02100); // STMIA r0,{r8,r13}^
    EXPECT_EQ(bus.read32(EWRAM), 0x08u);
    EXPECT_EQ(bus.read32(EWRAM + 4), 0x013u);
}

TEST_F(Interpreter, ThumbPcRelativeOperandsUseTheAlignedPc) {
    thumb(0xA001, ROM + 0x102); // ADD r0,pc,#4
    EXPECT_EQ(state.r[0], ROM + 0x108);
    EXPECT_EQ(state.r[15], ROM + 0x104);
    bus.write32(ROM + 0x104, 0x5A5A5A5A);
    thumb(0x4800, ROM + 0x102); // LDR r0,[pc,#0]
    EXPECT_EQ(state.r[0], 0x5A5A5A5Au);
    thumb(0x4478, ROM + 0x102); // ADD r0,pc (hi register): pc + 4 unaligned
    EXPECT_EQ(state.r[0], 0x5A5A5A5Au + ROM + 0x106);
}

TEST_F(Interpreter, ArmPcOperandsReadAhead) {
    arm(0xE1A0000F, ROM + 0x10); // MOV r0,pc
    EXPECT_EQ(state.r[0], ROM + 0x18);
    state.r[1] = 0;
    arm(0xE1A0011F, ROM + 0x10); // MOV r0,pc,LSL r1
    EXPECT_EQ(state.r[0], ROM + 0x1C);
    arm(0xE28F0004, ROM + 0x10); // ADD r0,pc,#4
    EXPECT_EQ(state.r[0], ROM + 0x1C);
    arm(0xE08F0110, ROM + 0x10); // ADD r0,pc,r0,LSL r1
    EXPECT_EQ(state.r[0], ROM + 0x1C + ROM + 0x1C);
}

TEST_F(Interpreter, ConditionsSkipAndUndefinedChangesNothing) {
    state.r[0] = 5;
    EXPECT_EQ(arm(0xF3A00001), ExecStatus::Next); // MOVNV r0,#1
    EXPECT_EQ(state.r[0], 5u);
    EXPECT_EQ(state.r[15], ROM + 4);
    EXPECT_EQ(cycles, 1);
    state.flags = FLAG_Z;
    arm(0x13A00001); // MOVNE
    EXPECT_EQ(state.r[0], 5u);
    arm(0x03A00001); // MOVEQ
    EXPECT_EQ(state.r[0], 1u);

    const CpuState before = state;
    EXPECT_EQ(arm(0xE7F000F0), ExecStatus::Undefined);
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(state.r[15], ROM);
    EXPECT_EQ(state.r[0], before.r[0]);
    EXPECT_EQ(arm(0x17F000F0), ExecStatus::Next); // condition fails first

    DecodedInstruction blx = decode_arm(0xE12FFF10, ROM);
    blx.kind = kind_value(InstructionKind::BLX);
    state.r[15] = ROM;
    cycles = 0;
    EXPECT_EQ(execute_instruction(state, bus, blx, &cycles), ExecStatus::NotImplemented);
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(state.r[15], ROM);
}

TEST(ConditionPassed, EveryConditionAgainstEveryFlagCombination) {
    for (uint8_t nzcv = 0; nzcv < 16; ++nzcv) {
        const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
        const uint8_t flags = (n ? FLAG_N : 0) | (z ? FLAG_Z : 0) | (c ? FLAG_C : 0) | (v ? FLAG_V : 0);
        const bool expected[16] = {z, !z, c, !c, n, !n, v, !v, c && !z, !c || z,
                                   n == v, n != v, !z && n == v, z || n != v, true, false};
        for (uint8_t cond = 0; cond < 16; ++cond)
            EXPECT_EQ(condition_passed(cond, flags), expected[cond]) << int(cond) << " " << int(nzcv);
    }
    EXPECT_FALSE(condition_passed(16, 0));
}

TEST_F(Interpreter, StatusRegisterTransfersRebank) {
    enter_mode(MODE_IRQ);
    state.r[13] = 0x1113;
    state.r[14] = 0x1114;
    state.r13_bank[0] = 0x0013;
    state.r14_bank[0] = 0x0014;
    EXPECT_EQ(arm(0xE321F01F), ExecStatus::Next); // MSR CPSR_c,#0x1F
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(state.r13_bank[2], 0x1113u);
    EXPECT_EQ(state.r14_bank[2], 0x1114u);
    EXPECT_EQ(state.r[13], 0x0013u);
    EXPECT_EQ(state.r[14], 0x0014u);

    enter_mode(MODE_USER);
    state.r[0] = 0xF00000D3;
    arm(0xE169F000); // MSR SPSR_fc,r0
    EXPECT_EQ(state.spsr_bank[0], 0xF00000D3u);
    arm(0xE129F000); // MSR CPSR_fc,r0: only the flags change in User mode
    EXPECT_EQ(state.mode, MODE_USER);
    EXPECT_EQ(state.flags, FLAG_N | FLAG_Z | FLAG_C | FLAG_V);
    arm(0xE10F1000); // MRS r1,CPSR
    EXPECT_EQ(state.r[1], 0xF0000010u);

    // Entering FIQ swaps R8-R12 too.
    enter_mode(MODE_SYSTEM);
    for (int i = 0; i < 5; ++i) { state.r[8 + i] = 0x80 + i; state.r8_r12_fiq[i] = 0xF0 + i; }
    arm(0xE321F011); // MSR CPSR_c,#0x11
    EXPECT_EQ(state.r[8], 0xF0u);
    EXPECT_EQ(state.r8_r12_usr[4], 0x84u);
    arm(0xE14F2000); // MRS r2,SPSR reads the FIQ bank
    EXPECT_EQ(state.r[2], state.spsr_bank[1]);
    // Setting T through the c field switches the state record as well.
    arm(0xE321F031); // MSR CPSR_c,#0x31
    EXPECT_EQ(state.thumb, 1);
    EXPECT_EQ(state.r[15], ROM + 4);
}

struct ShiftCase {
    uint32_t word; // MOVS r0, r1, <shift> r2 or an immediate form
    uint32_t r1, r2;
    bool carry_in;
    uint32_t result;
    bool carry_out;
};

TEST_F(Interpreter, ShifterValuesAndCarries) {
    const ShiftCase cases[] = {
        {0xE1B00231, 0x80000001, 32, false, 0, true},          // LSR r2=32: carry bit 31
        {0xE1B00231, 0x80000001, 0, true, 0x80000001, true},   // LSR r2=0: unchanged, C kept
        {0xE1B00231, 0x80000001, 0, false, 0x80000001, false},
        {0xE1B00231, 0x80000001, 33, true, 0, false},          // above 32: 0, carry 0
        {0xE1B00211, 0x00000003, 32, false, 0, true},          // LSL 32: carry bit 0
        {0xE1B00211, 0x00000003, 31, false, 0x80000000, true}, // LSL 31: carry bit 1
        {0xE1B00211, 0x00000003, 0x120, false, 0, true},       // only Rs's low byte counts: LSL 32
        {0xE1B00251, 0x80000000, 40, false, 0xFFFFFFFF, true}, // ASR >= 32: sign fill
        {0xE1B00271, 0x00000001, 32, false, 1, false},         // ROR 32: value, carry bit 31
        {0xE1B00271, 0x00000001, 1, false, 0x80000000, true},
        {0xE1B00061, 0x00000001, 0, true, 0x80000000, true},   // RRX
        {0xE1B00021, 0x80000000, 0, false, 0, true},           // LSR #32
        {0xE1B00041, 0x80000000, 0, false, 0xFFFFFFFF, true},  // ASR #32
        {0xE1B00001, 0x00000000, 0, true, 0, true},            // LSL #0 keeps C
        {0xE3B004FF, 0, 0, false, 0xFF000000, true},           // rotated immediate carries bit 31
        {0xE3B000FF, 0, 0, true, 0xFF, true},                  // unrotated immediate keeps C
    };
    for (const ShiftCase& c : cases) {
        state.r[1] = c.r1;
        state.r[2] = c.r2;
        state.flags = c.carry_in ? FLAG_C : 0;
        arm(c.word);
        EXPECT_EQ(state.r[0], c.result) << std::hex << c.word << " r2=" << c.r2;
        EXPECT_EQ((state.flags & FLAG_C) != 0, c.carry_out) << std::hex << c.word << " r2=" << c.r2;
    }
}

struct AluCase {
    uint32_t word; // op r0, r1, r2 with S
    uint32_t a, b;
    bool carry_in;
    uint32_t result;
    uint8_t nzcv; // N Z C V as bits 3..0
};

TEST_F(Interpreter, ArithmeticFlags) {
    const AluCase cases[] = {
        {0xE0910002, 0xFFFFFFFF, 1, false, 0, 0b0110},          // ADDS carry, zero
        {0xE0910002, 0x7FFFFFFF, 1, false, 0x80000000, 0b1001}, // ADDS overflow
        {0xE0510002, 5, 5, false, 0, 0b0110},                   // SUBS equal: no borrow
        {0xE0510002, 4, 5, false, 0xFFFFFFFF, 0b1000},          // SUBS borrow
        {0xE0510002, 0x80000000, 1, false, 0x7FFFFFFF, 0b0011}, // SUBS overflow
        {0xE0710002, 1, 3, false, 2, 0b0010},                   // RSBS 3-1
        {0xE0B10002, 1, 1, true, 3, 0b0000},                    // ADCS with carry
        {0xE0D10002, 5, 3, false, 1, 0b0010},                   // SBCS 5-3-1
        {0xE0D10002, 0, 0, false, 0xFFFFFFFF, 0b1000},          // SBCS 0-0-1 borrows
        {0xE0F10002, 3, 5, true, 2, 0b0010},                    // RSCS 5-3
        {0xE1510002, 1, 2, false, 0xDEAD, 0b1000},              // CMP writes no result
        {0xE1710002, 0xFFFFFFFF, 1, false, 0xDEAD, 0b0110},     // CMN
        {0xE0110002, 0xF0, 0x0F, true, 0, 0b0110},              // ANDS: C from shifter (kept)
        {0xE1F00002, 0, 0, false, 0xFFFFFFFF, 0b1000},          // MVNS
    };
    for (const AluCase& c : cases) {
        state.r[0] = 0xDEAD;
        state.r[1] = c.a;
        state.r[2] = c.b;
        state.flags = c.carry_in ? FLAG_C : 0;
        arm(c.word);
        const uint8_t nzcv = ((state.flags & FLAG_N) ? 8 : 0) | ((state.flags & FLAG_Z) ? 4 : 0) |
                             ((state.flags & FLAG_C) ? 2 : 0) | ((state.flags & FLAG_V) ? 1 : 0);
        EXPECT_EQ(state.r[0], c.result) << std::hex << c.word;
        EXPECT_EQ(nzcv, c.nzcv) << std::hex << c.word << " a=" << c.a << " b=" << c.b;
    }
}

TEST_F(Interpreter, CompareWithPcDestination) {
    // ARM compare forms naming r15 set the flags in User/System mode; in a
    // privileged mode the SPSR then replaces the CPSR, with rebanking, and
    // the next instruction follows (no pipeline flush).
    state.r[1] = 1;
    arm(0xE351F001); // CMP r1,#1 with Rd 15
    EXPECT_TRUE(state.flags & FLAG_Z);
    EXPECT_EQ(state.r[15], ROM + 4);
    enter_mode(MODE_IRQ);
    state.flags = 0;
    state.r[13] = 0x03007FA0;
    state.r13_bank[0] = 0x03007F00;
    state.spsr_bank[2] = 0x8000001F; // N, System mode
    EXPECT_EQ(arm(0xE351F001), ExecStatus::Next);
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(state.flags, FLAG_N);
    EXPECT_EQ(state.r[13], 0x03007F00u);
    EXPECT_EQ(state.r13_bank[2], 0x03007FA0u);
    EXPECT_EQ(state.r[15], ROM + 4);
    // The Thumb hi-register CMP with r15 as first operand always compares.
    state.r[0] = ROM + 4;
    thumb(0x4587); // CMP pc,r0
    EXPECT_TRUE(state.flags & FLAG_Z);
    EXPECT_EQ(state.r[15], ROM + 2);
}

TEST_F(Interpreter, MultipliesAndLongMultiplies) {
    state.r[2] = static_cast<uint32_t>(-2);
    state.r[3] = 3;
    arm(0xE0D10392); // SMULLS r0,r1,r2,r3
    EXPECT_EQ(state.r[0], 0xFFFFFFFAu);
    EXPECT_EQ(state.r[1], 0xFFFFFFFFu);
    EXPECT_EQ(state.flags & (FLAG_N | FLAG_Z), FLAG_N);
    EXPECT_EQ(cycles, 1 + multiply_cycles(3, true, 1));

    state.r[0] = 0xFFFFFFFF;
    state.r[1] = 0;
    state.r[2] = 1;
    state.r[3] = 1;
    state.flags = FLAG_C | FLAG_V;
    arm(0xE0B10392); // UMLALS: 0x00000000FFFFFFFF + 1 = 0x100000000
    EXPECT_EQ(state.r[0], 0u);
    EXPECT_EQ(state.r[1], 1u);
    EXPECT_EQ(state.flags, FLAG_C | FLAG_V); // N, Z clear; C, V untouched

    state.r[0] = 1;
    state.r[1] = 0xFFFFFFFF;
    state.r[2] = 0xFFFFFFFF;
    state.r[3] = 1;
    arm(0xE0F10392); // SMLALS: 0xFFFFFFFF'00000001 + (-1 * 1)
    EXPECT_EQ(state.r[0], 0u);
    EXPECT_EQ(state.r[1], 0xFFFFFFFFu);

    state.r[2] = 0x10000;
    state.r[3] = 0x10000;
    state.r[4] = 7;
    state.flags = 0;
    arm(0xE0314392); // MLAS r1,r2,r3,r4: 2^32 + 7 truncated
    EXPECT_EQ(state.r[1], 7u);
    EXPECT_EQ(cycles, 1 + multiply_cycles(0x10000, true, 1));

    // Thumb MUL: Rd = Rd * Rs; the multiplier for timing is Rd's old value.
    state.r[0] = 0x123;
    state.r[1] = 0x1000000;
    thumb(0x4348); // MUL r0,r1
    EXPECT_EQ(state.r[0], 0x23000000u);
    EXPECT_EQ(cycles, 1 + 2);
}

TEST_F(Interpreter, SwapReadsThenWritesThenSetsRd) {
    bus.write32(EWRAM + 4, 0x11223344);
    state.r[2] = EWRAM + 5;
    state.r[1] = 0xAABBCCDD;
    arm(0xE1021091); // SWP r1,r1,[r2]
    EXPECT_EQ(state.r[1], 0x44112233u);
    EXPECT_EQ(bus.read32(EWRAM + 4), 0xAABBCCDDu);
    EXPECT_EQ(cycles, 4);
    state.r[1] = 0x77;
    arm(0xE1421091); // SWPB r1,r1,[r2]
    EXPECT_EQ(state.r[1], 0xCCu);
    EXPECT_EQ(bus.read8(EWRAM + 5), 0x77u);
}

TEST_F(Interpreter, BranchesAndInterworking) {
    state.r[0] = ROM + 0x201;
    EXPECT_EQ(arm(0xE12FFF10), ExecStatus::Branch); // BX r0
    EXPECT_EQ(state.r[15], ROM + 0x200);
    EXPECT_EQ(state.thumb, 1);
    EXPECT_TRUE(state.flags & FLAG_T);
    EXPECT_EQ(cycles, 3);

    // Thumb BL pair at ROM+0x100 calling ROM+0x100+4-4096+0xFFC = ROM+0x100.
    EXPECT_EQ(thumb(0xF7FF, ROM + 0x100), ExecStatus::Next);
    EXPECT_EQ(state.r[14], ROM + 0x104 - 0x1000);
    EXPECT_EQ(cycles, 1);
    state.r[15] = ROM + 0x102;
    EXPECT_EQ(execute_instruction(state, bus, decode_thumb(0xFFFE, ROM + 0x102), &cycles),
              ExecStatus::Branch);
    EXPECT_EQ(state.r[15], ROM + 0x100);
    EXPECT_EQ(state.r[14], ROM + 0x105);
    EXPECT_EQ(cycles, 3);

    thumb(0x4770); // BX lr: back to Thumb at the return address
    EXPECT_EQ(state.r[15], ROM + 0x104);
    EXPECT_EQ(state.thumb, 1);
    state.r[3] = ROM + 0x400;
    thumb(0x4718); // BX r3: to ARM
    EXPECT_EQ(state.thumb, 0);
    EXPECT_EQ(state.flags & FLAG_T, 0);
    EXPECT_EQ(state.r[15], ROM + 0x400);

    arm(0xEB000010, ROM + 0x40); // BL
    EXPECT_EQ(state.r[14], ROM + 0x44);
    EXPECT_EQ(state.r[15], ROM + 0x40 + 8 + 0x40);
    thumb(0xE7FE, ROM + 0x10); // B to itself
    EXPECT_EQ(state.r[15], ROM + 0x10);
    thumb(0xDF05, ROM + 0x10); // SWI returns untouched
    EXPECT_EQ(state.r[15], ROM + 0x10);
}

TEST_F(Interpreter, ExceptionEntriesAndRestore) {
    state.flags = FLAG_Z | FLAG_T | FLAG_F;
    state.thumb = 1;
    state.r[13] = 0x3007F00;
    state.r[14] = 0x5;
    state.r13_bank[2] = 0x3007FA0;
    enter_irq(state, ROM + 0x10);
    EXPECT_EQ(state.mode, MODE_IRQ);
    EXPECT_EQ(state.r[15], 0x18u);
    EXPECT_EQ(state.r[14], ROM + 0x14);
    EXPECT_EQ(state.r[13], 0x3007FA0u);
    EXPECT_EQ(state.thumb, 0);
    EXPECT_EQ(state.flags, FLAG_Z | FLAG_F | FLAG_I);
    EXPECT_EQ(state.spsr_bank[2], 0x4000007Fu);
    EXPECT_EQ(state.r13_bank[0], 0x3007F00u);

    restore_cpsr_from_spsr(state);
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(state.thumb, 1);
    EXPECT_EQ(state.r[13], 0x3007F00u);
    EXPECT_EQ(state.r[15], 0x18u);

    enter_swi(state, ROM + 0x22);
    EXPECT_EQ(state.mode, MODE_SUPERVISOR);
    EXPECT_EQ(state.r[14], ROM + 0x22);
    EXPECT_EQ(state.r[15], 0x08u);
    exception_return(state, ROM + 0x22);
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(state.r[15], ROM + 0x22);

    DecodedInstruction arm_insn = decode_arm(0xE1A00000, 0x100);
    DecodedInstruction thumb_insn = decode_thumb(0x46C0, 0x102);
    EXPECT_EQ(read_register(state, 15, arm_insn), 0x108u);
    EXPECT_EQ(read_register(state, 15, thumb_insn), 0x106u);
    EXPECT_EQ(stored_pc_value(arm_insn), 0x10Cu);
    EXPECT_EQ(stored_pc_value(thumb_insn), 0x108u);
}

// Every value next to a byte-group boundary, as a magnitude and negated,
// against the rule: one cycle per byte from the lowest up to the highest
// group that is not all zero (or, signed, all one).
TEST(CycleModel, MultiplierCyclesAtEveryByteBoundary) {
    const auto by_groups = [](uint32_t value, bool is_signed) {
        int32_t bytes = 4;
        for (uint32_t mask : {0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u}) {
            const uint32_t high = value & mask;
            if (high != 0 && !(is_signed && high == mask)) break;
            --bytes;
        }
        return bytes;
    };
    std::vector<uint32_t> values;
    for (uint32_t bit = 0; bit < 32; ++bit)
        for (const uint32_t v : {1u << bit, (1u << bit) - 1, (1u << bit) + 1, 0xFFFFFFFFu << bit})
            for (const uint32_t w : {v, ~v, 0u - v, v ^ 0x80808080u}) values.push_back(w);
    for (const uint32_t v : values)
        for (const bool is_signed : {false, true})
            for (const int32_t base : {0, 1, 2}) {
                EXPECT_EQ(multiply_cycles(v, is_signed, base), base + by_groups(v, is_signed))
                    << std::hex << v << (is_signed ? " signed" : " unsigned") << " base " << base;
            }
}

TEST(CycleModel, MultiplierAndBaseCycles) {
    EXPECT_EQ(multiply_cycles(0xFFFFFF80, true, 0), 1);
    EXPECT_EQ(multiply_cycles(0xFFFFFF80, false, 0), 4);
    EXPECT_EQ(multiply_cycles(0x00012345, true, 1), 4);
    EXPECT_EQ(multiply_cycles(0, false, 2), 3);
    EXPECT_EQ(multiply_cycles(0xFFFF8000, true, 0), 2);
    EXPECT_EQ(multiply_cycles(0xFF800000, true, 0), 3);
    EXPECT_EQ(multiply_cycles(0xFFFFFF, false, 0), 3);
    EXPECT_EQ(base_cycles(21), 1);
    EXPECT_EQ(base_cycles(22), 3);
    EXPECT_EQ(base_cycles(41), 3);
    EXPECT_EQ(base_cycles(31), 2);
    EXPECT_EQ(base_cycles(32), 1);
    EXPECT_EQ(base_cycles(200), 1);
    EXPECT_TRUE(has_operand_cycles(23));
    EXPECT_TRUE(has_operand_cycles(32));
    EXPECT_FALSE(has_operand_cycles(33));
    EXPECT_TRUE(has_operand_cycles(40));
    EXPECT_FALSE(has_operand_cycles(42));
    for (uint16_t kind = 0; kind < 64; ++kind) {
        const bool branch = (kind >= 17 && kind <= 20) || kind == 22 || kind == 41;
        const bool load = kind == 23 || kind == 25 || kind == 27 || kind == 29 || kind == 30 ||
                          kind == 31 || kind == 33 || kind == 34;
        EXPECT_EQ(base_cycles(kind), branch ? 3 : load ? 2 : 1) << kind;
        EXPECT_EQ(has_operand_cycles(kind), (kind >= 23 && kind <= 32) || (kind >= 35 && kind <= 40)) << kind;
    }
}

TEST_F(Interpreter, DefaultTimingCosts) {
    struct Cost { uint32_t word; int32_t cycles; } costs[] = {
        {0xE0810002, 1}, // ADD r0,r1,r2
        {0xE1A0F00E, 3}, // MOV pc,lr
        {0xE5910000, 3}, // LDR r0,[r1]
        {0xE591F000, 5}, // LDR pc,[r1]
        {0xE881000E, 4}, // STMIA r1,{r1-r3}
        {0xE1020091, 4}, // SWP r0,r1,[r2]
        {0xE0810312, 2}, // ADD r0,r1,r2,LSL r3: one internal cycle
        {0x03A00001, 1}, // skipped MOVEQ
        {0xEAFFFFFE, 3}, // B
    };
    for (const Cost& c : costs) {
        state.r[1] = EWRAM;
        state.r[2] = EWRAM + 0x10;
        state.r[14] = ROM;
        state.flags = 0;
        arm(c.word);
        EXPECT_EQ(cycles, c.cycles) << std::hex << c.word;
    }
}

TEST_F(InterpreterTiming, WaitStatesRefillAndPrefetch) {
    bus.waits[8] = {4, 2, 4, 2, 7, 5};   // cartridge
    bus.waits[2] = {2, 2, 2, 2, 5, 5};   // EWRAM
    state.r[1] = EWRAM;
    arm(0xE5910000); // LDR r0,[r1] from ROM: 2 + (1+2) + N fetch 7
    EXPECT_EQ(cycles, 2 + 3 + 7);
    bus.prefetch_delta = -2;
    arm(0xE5910000); // a load below the cartridge gets P(X + 1)
    EXPECT_EQ(cycles, 2 + 3 + 7 - 2);
    state.r[1] = ROM + 0x100;
    arm(0xE5910000); // a load from the cartridge gets none
    EXPECT_EQ(cycles, 2 + 5 + 7);
    bus.prefetch_delta = 0;

    arm(0xE0810002); // ADD: sequential fetch
    EXPECT_EQ(cycles, 1 + 5);
    state.r[14] = EWRAM + 0x100;
    arm(0xE1A0F00E); // MOV pc,lr: refill N + S at the EWRAM target
    EXPECT_EQ(cycles, 1 + 2 + 5 + 5 + 5);
    state.flags = FLAG_Z;
    arm(0x13A00001); // skipped: sequential fetch
    EXPECT_EQ(cycles, 1 + 5);

    state.r[1] = EWRAM;
    arm(0xE891000E); // LDMIA r1,{r1-r3}: N then S accesses
    EXPECT_EQ(cycles, 2 + (3 + 3 + 3) + 7);
    state.r[0] = ROM + 0x201;
    arm(0xE12FFF10); // BX into Thumb: 16-bit refill waits
    EXPECT_EQ(cycles, 3 + 5 + 4 + 2);
    state.r[3] = 0x10;
    state.r[2] = 0x100;
    arm(0xE0010392); // MUL r1,r2,r3: m = 1, N fetch
    EXPECT_EQ(cycles, 1 + 1 + 7);
    arm(0xEF000000); // SWI: 3 + S fetch
    EXPECT_EQ(cycles, 3 + 5);
}

// Records the data-access queries of one instruction.
class AccessLogBus : public FlatBus {
public:
    struct Query { uint32_t address; uint8_t width; bool sequential; };
    std::vector<Query> queries;
    int32_t prefetch_delta = 0;
    int32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
        queries.push_back({address, width, sequential});
        return 1;
    }
    int32_t fetch_cycles(int32_t cycles, uint32_t, bool) override { return cycles + prefetch_delta; }
};

using InterpreterAccessLog = CpuFixture<AccessLogBus>;

TEST_F(InterpreterAccessLog, DataAccessQueriesUseEffectiveAddressAndWidth) {
    state.r[1] = EWRAM + 3;
    arm(0xE1D100B0); // LDRH r0,[r1]: the unaligned address, width 2
    ASSERT_EQ(bus.queries.size(), 1u);
    EXPECT_EQ(bus.queries[0].address, EWRAM + 3);
    EXPECT_EQ(bus.queries[0].width, 2);
    EXPECT_FALSE(bus.queries[0].sequential);

    bus.queries.clear();
    arm(0xE5C10000); // STRB r0,[r1]
    ASSERT_EQ(bus.queries.size(), 1u);
    EXPECT_EQ(bus.queries[0].width, 1);

    bus.queries.clear();
    arm(0xE891000C); // LDMIA r1,{r2,r3}: aligned words, N then S
    ASSERT_EQ(bus.queries.size(), 2u);
    EXPECT_EQ(bus.queries[0].address, EWRAM);
    EXPECT_FALSE(bus.queries[0].sequential);
    EXPECT_EQ(bus.queries[1].address, EWRAM + 4);
    EXPECT_TRUE(bus.queries[1].sequential);

    bus.queries.clear();
    state.r[2] = EWRAM + 2;
    arm(0xE1020091); // SWP r0,r1,[r2]: one aligned word query, counted twice
    ASSERT_EQ(bus.queries.size(), 1u);
    EXPECT_EQ(bus.queries[0].address, EWRAM);
    EXPECT_EQ(cycles, 2 + 2);
}

TEST_F(InterpreterAccessLog, PrefetchAdjustmentByClass) {
    bus.prefetch_delta = -1;
    state.r[1] = EWRAM;
    state.r[2] = EWRAM;
    arm(0xE1020091); // SWP below the cartridge: P(a + 1) + P(a)
    EXPECT_EQ(cycles, 2 + 2 - 2);
    arm(0xE5810000); // STR below the cartridge: P(X)
    EXPECT_EQ(cycles, 1 + 1 - 1);
    state.r[3] = 0x7F;
    arm(0xE0010392); // MUL r1,r2,r3: P(X) always
    EXPECT_EQ(cycles, 1 + 1 - 1);
    arm(0xE0810002); // ADD: no adjustment
    EXPECT_EQ(cycles, 1);
    state.r[2] = ROM;
    arm(0xE1020091); // SWP in the cartridge: none
    EXPECT_EQ(cycles, 4);
}

TEST_F(Interpreter, ExceptionReturnFromFiqExchangesHighRegisters) {
    enter_mode(MODE_FIQ);
    for (int i = 0; i < 5; ++i) { state.r[8 + i] = 0xF8 + i; state.r8_r12_usr[i] = 0x08 + i; }
    state.spsr_bank[1] = MODE_SYSTEM;
    state.r[14] = ROM + 0x40;
    EXPECT_EQ(arm(0xE1B0F00E), ExecStatus::ModeRestored); // MOVS pc,lr
    EXPECT_EQ(state.mode, MODE_SYSTEM);
    EXPECT_EQ(state.r[8], 0x08u);
    EXPECT_EQ(state.r[12], 0x0Cu);
    EXPECT_EQ(state.r8_r12_fiq[0], 0xF8u);
    EXPECT_EQ(state.r[15], ROM + 0x40);

    // Between two non-FIQ modes R8-R12 pass through the User copies unchanged.
    enter_mode(MODE_IRQ);
    state.spsr_bank[2] = MODE_SUPERVISOR;
    state.r[9] = 0x99;
    state.r[14] = ROM;
    arm(0xE1B0F00E);
    EXPECT_EQ(state.mode, MODE_SUPERVISOR);
    EXPECT_EQ(state.r[9], 0x99u);
}

// A bus whose timing queries must never be reached.
class NoTimingBus : public FlatBus {
public:
    int32_t access_cycles(uint32_t, uint8_t, bool) override { ADD_FAILURE(); return 1; }
    int32_t wait_states(uint32_t, bool, bool) override { ADD_FAILURE(); return 0; }
    int32_t fetch_cycles(int32_t c, uint32_t, bool) override { ADD_FAILURE(); return c; }
};

TEST(InterpreterNoCycles, NullCycleCountMakesNoTimingQuery) {
    NoTimingBus bus;
    bus.map(EWRAM, 0x1000);
    CpuState state = test_support::system_mode_state();
    state.r[1] = EWRAM;
    for (uint32_t word : {0xE5910000u, 0xE891000Eu, 0xE0010392u, 0xE1020091u, 0x03A00001u,
                          0xEF000000u, 0xEAFFFFFEu}) {
        state.r[15] = ROM;
        state.r[1] = EWRAM;
        state.r[2] = EWRAM;
        execute_instruction(state, bus, decode_arm(word, ROM), nullptr);
    }
}

}  // namespace

// Every flag byte and every CPSR flag/control pattern against the bit-by-bit rule.
TEST(CpsrWord, PackAndUnpackMoveEachFlagToItsOwnBit) {
    constexpr struct { uint8_t flag; uint32_t bit; } kBits[] = {
        {FLAG_N, 1u << 31}, {FLAG_Z, 1u << 30}, {FLAG_C, 1u << 29}, {FLAG_V, 1u << 28},
        {FLAG_I, 1u << 7},  {FLAG_F, 1u << 6},  {FLAG_T, 1u << 5},
    };
    for (uint32_t f = 0; f < 128; ++f) {
        CpuState state{};
        state.flags = uint8_t(f);
        state.mode = MODE_IRQ;
        uint32_t expected = MODE_IRQ;
        for (const auto& b : kBits)
            if (f & b.flag) expected |= b.bit;
        ASSERT_EQ(packed_cpsr(state), expected) << "flags " << f;

        CpuState back{};
        unpack_cpsr(back, expected | 0x0FFFFF00u); // reserved bits are dropped
        EXPECT_EQ(back.flags, f);
        EXPECT_EQ(back.mode, MODE_IRQ);
        EXPECT_EQ(back.thumb, (f & FLAG_T) ? 1 : 0);
    }
}
