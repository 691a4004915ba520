// Disassembly lines of decoded ARM and Thumb instructions.

#include <gtest/gtest.h>

#include <string>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/disassembler.hpp"

namespace {

using namespace armv4t;

// Pins the exact text the disassembler prints. Each table row pairs an encoded word with its whole
// expected line; the word goes through the ARM or Thumb decoder and the result through
// disassemble, so a change in either stage fails the row. The other tests bypass the decoders: one
// fills DecodedInstruction by hand to reach values such as an unknown kind, the other calls the
// text helpers directly.
struct Line {
    bool thumb;
    uint32_t word;
    // Printed as the eight hex digits that open the line, and also the base of branch targets: the
    // ARM bl at 0x08000000 with offset 0 prints 0x08000008, pc plus 8.
    uint32_t pc;
    const char* text; // whole line
};

TEST(Disassembler, SampleLines) {
    // Operands appear decoded: msr word 0xE368F20F holds 0x0F rotated right by 4, hence
    // #0xf0000000. Thumb bl.hi gives 0x08000104 - 0x1000 = 0x07fff104, while bl.lo prints zero
    // because its target also needs r14. An lsr with amount 0 prints as encoded, although it
    // executes as a shift by 32.
    const Line lines[] = {
        {false, 0xE3A00001, 0x08000100, "08000100 A mov r0,#0x1"},
        {false, 0x00910102, 0, "00000000 A addeqs r0,r1,r2,lsl #2"},
        {true, 0x00C8, 0, "00000000 T movs r0,r1,lsl #3"},
        {true, 0x2005, 0, "00000000 T movs r0,#0x5"},
        {false, 0xE5310004, 0, "00000000 A ldr r0,[r1,#-0x4]!"},
        {false, 0xE4910004, 0, "00000000 A ldr r0,[r1],#0x4"},
        {false, 0xE5910000, 0, "00000000 A ldr r0,[r1]"},
        {false, 0xE7110102, 0, "00000000 A ldr r0,[r1,-r2]"},
        {false, 0xE6910002, 0, "00000000 A ldr r0,[r1],+r2"},
        {false, 0xE92D4070, 0, "00000000 A stm r13!,{r4,r5,r6,r14}"},
        {false, 0xE8D00000, 0, "00000000 A ldm r0^,{}"},
        {false, 0xE7F000F0, 0, "00000000 A UND raw=0xe7f000f0"},
        {false, 0xE368F20F, 0, "00000000 A msr spsr_f,#0xf0000000"},
        {false, 0xE129F000, 0, "00000000 A msr cpsr_cf,r0"},
        {false, 0xE120F001, 0, "00000000 A msr cpsr_,r1"},
        {false, 0xE3500001, 0, "00000000 A cmps r0,#0x1"},
        {true, 0xF7FF, 0x08000100, "08000100 T bl.hi 0x07fff104"},
        {true, 0xFFFE, 0x08000102, "08000102 T bl.lo 0x00000000"},
        {true, 0xD0FE, 0x08000100, "08000100 T beq 0x08000100"},
        {false, 0xE8BD8001, 0, "00000000 A ldm r13!,{r0,r15}"},
        {true, 0xB510, 0, "00000000 T stm r13!,{r4,r14}"},
        {true, 0x4801, 0, "00000000 T ldr r0,[r15,#0x4]"},
        {false, 0xE1020091, 0, "00000000 A swp raw=0xe1020091"},
        {false, 0xE0810392, 0, "00000000 A umull raw=0xe0810392"},
        {false, 0xE0314392, 0, "00000000 A mlas r1,r2,r3,r4"},
        {true, 0x4348, 0, "00000000 T muls r0,r0,r1"},
        {false, 0xEF00002A, 0, "00000000 A swi #0x2a"},
        {true, 0xDF05, 0, "00000000 T swi #0x5"},
        {false, 0xE14F3000, 0, "00000000 A mrs r3,spsr"},
        {false, 0x512FFF1E, 0, "00000000 A bxpl r14"},
        {false, 0xEB000000, 0x08000000, "08000000 A bl 0x08000008"},
        {false, 0xE1A01372, 0, "00000000 A mov r1,r2,ror r3"},
        {false, 0xE1A00060, 0, "00000000 A mov r0,r0,rrx"},
        {false, 0xE1A00020, 0, "00000000 A mov r0,r0,lsr #0"},
        {true, 0x4240, 0, "00000000 T rsbs r0,r0,#0x0"},
        {true, 0xA204, 0, "00000000 T add r2,r15,#0x10"},
        {false, 0xE1D000B2, 0, "00000000 A ldrh r0,[r0,#0x2]"},
        {false, 0xE19120D3, 0, "00000000 A ldrsb r2,[r1,+r3]"},
        {true, 0xE800, 0x100, "00000100 T UND raw=0x0000e800"},
        {false, 0xF3A00001, 0, "00000000 A movnv r0,#0x1"},
    };
    for (const Line& l : lines) {
        const DecodedInstruction insn =
            l.thumb ? decode_thumb(static_cast<uint16_t>(l.word), l.pc) : decode_arm(l.word, l.pc);
        EXPECT_EQ(disassemble(insn), l.text) << std::hex << l.word;
    }
}

TEST(Disassembler, KindsWithoutOperandTextPrintRaw) {
    DecodedInstruction blx{};
    blx.kind = kind_value(InstructionKind::BLX);
    blx.cond = COND_AL;
    blx.rm = 3;
    EXPECT_EQ(disassemble(blx), "00000000 A blx r3");

    DecodedInstruction odd{};
    odd.kind = 99;
    odd.cond = 20;
    odd.raw = 0x1234;
    EXPECT_EQ(disassemble(odd), "00000000 A ??? raw=0x00001234");

    DecodedInstruction unmarked{}; // kind 0 without the undefined mark
    unmarked.cond = COND_AL;
    unmarked.raw = 0xABCD;
    EXPECT_EQ(disassemble(unmarked), "00000000 A UND raw=0x0000abcd");
}

// Kind 43 and condition 15 are the last valid entries; one past each must give a placeholder
// string.
TEST(Disassembler, TableFunctions) {
    EXPECT_STREQ(mnemonic(0), "UND");
    EXPECT_STREQ(mnemonic(21), "bl.hi");
    EXPECT_STREQ(mnemonic(43), "msr");
    EXPECT_STREQ(mnemonic(44), "?");
    EXPECT_STREQ(condition_suffix(0), "eq");
    EXPECT_STREQ(condition_suffix(14), "");
    EXPECT_STREQ(condition_suffix(15), "nv");
    EXPECT_STREQ(condition_suffix(16), "??");

    // The starting text must survive, since format_operand2 appends to the string it is given.
    std::string out = "x=";
    Operand2 op2{};
    op2.is_register = 1;
    op2.reg = {4, 7, 0, 3}; // a shift value outside the table
    format_operand2(out, op2);
    EXPECT_EQ(out, "x=r4,? #3");
}

}  // namespace
