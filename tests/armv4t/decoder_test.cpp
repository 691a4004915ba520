// ARM and Thumb decoding: whole expected records for the encodings whose
// fields or flow flags are easy to get wrong, and totality over every Thumb
// halfword and a million random ARM words.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.hpp"
#include "armv4t/decoded_instruction.hpp"
#include "armv4t/thumb_decoder.hpp"
#include "record_compare.hpp"

namespace {

using namespace armv4t;
using K = InstructionKind;

// Compares decoded records with hand-built ones. arm_record and thumb_record fill in what follows
// from the word, pc and kind and leave the rest zero; a case then sets the fields its encoding
// changes, and run_cases decodes the word and compares the whole record. A field that a case does
// not mention is therefore expected to be zero. Two further tests feed all Thumb halfwords and a
// million random ARM words through expect_well_formed, then decode at a second pc to show that
// nothing but pc and target depends on the address.
DecodedInstruction arm_record(uint32_t word, uint32_t pc, K kind) {
    DecodedInstruction e{};
    e.pc = pc;
    e.raw = word;
    e.cond = static_cast<uint8_t>(word >> 28);
    e.kind = kind_value(kind);
    return e;
}

// Thumb encodings have no general condition field, so the record starts as always-executed. The
// conditional branch case has to overwrite cond itself.
DecodedInstruction thumb_record(uint16_t halfword, uint32_t pc, K kind) {
    DecodedInstruction e{};
    e.pc = pc;
    e.thumb = 1;
    e.raw = halfword;
    e.cond = COND_AL;
    e.kind = kind_value(kind);
    return e;
}

// One table row. Thumb rows store their halfword in word, and run_cases narrows it before
// decoding.
struct Case {
    const char* what;
    uint32_t word;
    uint32_t pc;
    bool thumb;
    std::function<DecodedInstruction()> want;
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the results of the rows after
// it.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const DecodedInstruction got = c.thumb ? decode_thumb(static_cast<uint16_t>(c.word), c.pc)
                                               : decode_arm(c.word, c.pc);
        const std::string diff = armv4t_test::record_differences(got, c.want());
        EXPECT_TRUE(diff.empty()) << c.what << " (0x" << std::hex << c.word << ")\n" << diff;
    }
}

TEST(ArmDecoder, BranchesAndExchange) {
    run_cases({
        {"BX r14 is a return", 0xE12FFF1E, 0, false, [] {
             auto e = arm_record(0xE12FFF1E, 0, K::BX);
             // The low nibble 0xE selects r14, and that register is what makes a BX count as a
             // return.
             e.rm = 14; e.exchange = 1; e.is_branch = 1; e.is_indirect = 1; e.is_return = 1;
             return e; }},
        {"BX r0 is not a return", 0xE12FFF10, 0, false, [] {
             auto e = arm_record(0xE12FFF10, 0, K::BX);
             e.exchange = 1; e.is_branch = 1; e.is_indirect = 1;
             return e; }},
        {"B to itself", 0xEAFFFFFE, 0x08000000, false, [] {
             auto e = arm_record(0xEAFFFFFE, 0x08000000, K::B);
             // The 24-bit field 0xFFFFFE is -2 words, or -8 bytes, which cancels the 8 bytes by
             // which the ARM pc reads ahead.
             e.target = 0x08000000; e.is_branch = 1;
             return e; }},
        {"BLNE forward", 0x1B000010, 0x08000100, false, [] {
             auto e = arm_record(0x1B000010, 0x08000100, K::BL);
             // Field 0x10 is 16 words, or 0x40 bytes, giving 0x08000148. The NE condition comes
             // from the top nibble through arm_record.
             e.target = 0x08000100 + 8 + 0x40; e.is_branch = 1; e.is_call = 1; e.writes_lr = 1;
             return e; }},
        {"B wraps modulo 2^32", 0xEAFFFFFD, 0, false, [] {
             auto e = arm_record(0xEAFFFFFD, 0, K::B);
             // Field 0xFFFFFD is -3 words: 0 + 8 - 12 = -4, which must wrap to 0xFFFFFFFC.
             e.target = 0xFFFFFFFC; e.is_branch = 1;
             return e; }},
        {"SWI keeps 24 bits", 0xEF123456, 0, false, [] {
             auto e = arm_record(0xEF123456, 0, K::SWI);
             // A software interrupt sets none of the flow flags, so code looking for block ends by
             // is_branch will not see it.
             e.imm = 0x123456;
             return e; }},
    });
}

TEST(ArmDecoder, DataProcessingOperand2) {
    run_cases({
        {"MOV r0,#0 leaves carry", 0xE3A00000, 0, false, [] {
             auto e = arm_record(0xE3A00000, 0, K::MOV);
             // imm_carry has three values: 0 and 1 are the shifter carry-out, and 2 means the
             // carry flag stays as it was, which is the case for an unrotated immediate.
             e.op2.imm_carry = 2;
             return e; }},
        {"MOV r0,#0xFF000000 carries bit 31", 0xE3A004FF, 0, false, [] {
             auto e = arm_record(0xE3A004FF, 0, K::MOV);
             // Rotate field 4 means a right rotation by 8, so 0xFF becomes 0xFF000000 and its bit
             // 31 supplies the carry.
             e.op2.imm = 0xFF000000; e.op2.imm_carry = 1;
             return e; }},
        {"rotated immediate with bit 31 clear", 0xE3A00102, 0, false, [] {
             auto e = arm_record(0xE3A00102, 0, K::MOV); // #0x80000000 ror: 2 ror 2 = 0x80000000
             e.op2.imm = 0x80000000; e.op2.imm_carry = 1;
             return e; }},
        {"MOV r0,#0x3F0 carry 0", 0xE3A00E3F, 0, false, [] {
             auto e = arm_record(0xE3A00E3F, 0, K::MOV);
             // Rotate field 14 is a right rotation by 28, the same as left by 4: 0x3F becomes
             // 0x3F0. The carry is a real 0 here, not the unchanged value 2.
             e.op2.imm = 0x3F0; e.op2.imm_carry = 0;
             return e; }},
        {"RRX", 0xE1A00060, 0, false, [] {
             auto e = arm_record(0xE1A00060, 0, K::MOV);
             // ROR with amount 0 encodes RRX. The record gives it its own shift number 4, so a
             // reader need not test for ROR with a zero amount.
             e.op2.is_register = 1; e.op2.reg.shift = 4;
             return e; }},
        {"LSR #32", 0xE1A00020, 0, false, [] {
             auto e = arm_record(0xE1A00020, 0, K::MOV);
             // LSR with amount 0 means a shift by 32. Unlike RRX it is not rewritten: amount stays
             // 0, and whoever evaluates the operand must apply the rule.
             e.op2.is_register = 1; e.op2.reg.shift = 1;
             return e; }},
        {"ADDEQS r0,r1,r2,LSL #2", 0x00910102, 0, false, [] {
             auto e = arm_record(0x00910102, 0, K::ADD);
             e.set_flags = 1; e.rn = 1; e.op2.is_register = 1; e.op2.reg.rm = 2; e.op2.reg.amount = 2;
             return e; }},
        {"MOV r1,r2,ROR r3", 0xE1A01372, 0, false, [] {
             auto e = arm_record(0xE1A01372, 0, K::MOV);
             // The order is rm, shift, by_register, amount. With by_register set, amount holds a
             // register number, here r3, not a bit count.
             e.rd = 1; e.op2.is_register = 1; e.op2.reg = {2, 3, 1, 3};
             return e; }},
        {"MVN keeps Rn field", 0xE1E5100F, 0, false, [] {
             auto e = arm_record(0xE1E5100F, 0, K::MVN);
             // MVN does not read Rn, yet the record keeps the raw field, so a nonzero rn does not
             // prove that the register is used.
             e.rd = 1; e.rn = 5; e.op2.is_register = 1; e.op2.reg.rm = 15;
             return e; }},
        {"MOV pc,lr writes the pc", 0xE1A0F00E, 0, false, [] {
             auto e = arm_record(0xE1A0F00E, 0, K::MOV);
             e.rd = 15; e.op2.is_register = 1; e.op2.reg.rm = 14;
             // Moving lr into pc is an indirect branch but is not marked is_return, unlike BX r14.
             e.is_branch = 1; e.is_indirect = 1; e.writes_pc = 1;
             return e; }},
        {"SUBS pc,lr,#4 writes the pc", 0xE25EF004, 0, false, [] {
             auto e = arm_record(0xE25EF004, 0, K::SUB);
             e.set_flags = 1; e.rd = 15; e.rn = 14; e.op2.imm = 4; e.op2.imm_carry = 2;
             e.is_branch = 1; e.is_indirect = 1; e.writes_pc = 1;
             return e; }},
        {"CMP with Rd 15 sets no flow flag", 0xE150F001, 0, false, [] {
             auto e = arm_record(0xE150F001, 0, K::CMP);
             // A compare writes no destination, so Rd 15 must not end the flow. The raw rd value
             // still stays in the record.
             e.set_flags = 1; e.rd = 15; e.op2.is_register = 1; e.op2.reg.rm = 1;
             return e; }},
    });
}

TEST(ArmDecoder, SingleAndHalfwordTransfers) {
    run_cases({
        {"LDR r0,[r1,#-4]!", 0xE5310004, 0, false, [] {
             auto e = arm_record(0xE5310004, 0, K::LDR);
             // The offset is stored as a magnitude. The minus sign lives in up, which stays 0
             // here.
             e.mem.base = 1; e.mem.pre_index = 1; e.mem.writeback = 1; e.mem.offset_imm = 4;
             return e; }},
        {"post-indexed STRB writes back", 0xE4C10001, 0, false, [] {
             auto e = arm_record(0xE4C10001, 0, K::STRB);
             // The W bit of this word is 0, but post-indexing always updates the base, so the
             // decoder must set writeback itself.
             e.mem.base = 1; e.mem.up = 1; e.mem.writeback = 1; e.mem.byte = 1; e.mem.offset_imm = 1;
             return e; }},
        {"LDR r0,[r1,-r2,LSL #2]", 0xE7110102, 0, false, [] {
             auto e = arm_record(0xE7110102, 0, K::LDR);
             e.mem.base = 1; e.mem.pre_index = 1; e.mem.offset_is_register = 1;
             e.mem.offset.rm = 2; e.mem.offset.amount = 2;
             return e; }},
        {"register offset ROR #0 is RRX", 0xE7910062, 0, false, [] {
             auto e = arm_record(0xE7910062, 0, K::LDR);
             e.mem.base = 1; e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_is_register = 1;
             // Register offsets follow the same rule as operand 2: type ROR with amount 0 becomes
             // shift 4.
             e.mem.offset.rm = 2; e.mem.offset.shift = 4;
             return e; }},
        {"LDR pc,[sp],#4 writes the pc", 0xE49DF004, 0, false, [] {
             auto e = arm_record(0xE49DF004, 0, K::LDR);
             e.rd = 15; e.mem.base = 13; e.mem.up = 1; e.mem.writeback = 1; e.mem.offset_imm = 4;
             // Loading pc from the stack with LDR is an indirect branch without is_return, whereas
             // the LDM cases that load pc do set it.
             e.is_branch = 1; e.is_indirect = 1; e.writes_pc = 1;
             return e; }},
        {"LDRH r0,[r0,#2]", 0xE1D000B2, 0, false, [] {
             auto e = arm_record(0xE1D000B2, 0, K::LDRH);
             e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_imm = 2;
             return e; }},
        {"LDRSH with split immediate", 0xE1D12AF5, 0, false, [] {
             auto e = arm_record(0xE1D12AF5, 0, K::LDRSH);
             // The halfword forms split the immediate over bits 11-8 and 3-0: nibbles 0xA and 0x5
             // join to 0xA5.
             e.rd = 2; e.mem.base = 1; e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_imm = 0xA5;
             return e; }},
        {"LDRSB register offset", 0xE19120D3, 0, false, [] {
             auto e = arm_record(0xE19120D3, 0, K::LDRSB);
             e.rd = 2; e.mem.base = 1; e.mem.pre_index = 1; e.mem.up = 1;
             e.mem.offset_is_register = 1; e.mem.offset.rm = 3;
             return e; }},
        {"LDRH into r15 sets no flow flag", 0xE1D0F0B0, 0, false, [] {
             auto e = arm_record(0xE1D0F0B0, 0, K::LDRH);
             // Unlike LDR into pc, a halfword load into r15 is expected to leave is_branch and
             // writes_pc clear.
             e.rd = 15; e.mem.pre_index = 1; e.mem.up = 1;
             return e; }},
        {"STRH post-indexed", 0xE0C100B2, 0, false, [] {
             auto e = arm_record(0xE0C100B2, 0, K::STRH);
             e.mem.base = 1; e.mem.up = 1; e.mem.writeback = 1; e.mem.offset_imm = 2;
             return e; }},
    });
}

TEST(ArmDecoder, BlockTransfers) {
    run_cases({
        {"LDMIA sp!,{pc}", 0xE8BD8000, 0, false, [] {
             auto e = arm_record(0xE8BD8000, 0, K::LDM);
             // The order is base, pre_index, up, user_bank, writeback, load, register_list. Bit 15
             // of the list is pc, which turns the load into a return.
             e.block = {13, 0, 1, 0, 1, 1, 0x8000};
             e.is_branch = 1; e.is_return = 1; e.is_indirect = 1; e.writes_pc = 1;
             return e; }},
        {"LDM with an empty list loads the pc", 0xE8BD0000, 0, false, [] {
             auto e = arm_record(0xE8BD0000, 0, K::LDM);
             // The list stays 0 in the record although the flow flags are set, so testing bit 15
             // of the list is not enough to find loads of pc.
             e.block = {13, 0, 1, 0, 1, 1, 0};
             e.is_branch = 1; e.is_return = 1; e.is_indirect = 1; e.writes_pc = 1;
             return e; }},
        {"STMDB sp!,{} sets no flag", 0xE92D0000, 0, false, [] {
             auto e = arm_record(0xE92D0000, 0, K::STM);
             e.block = {13, 1, 0, 0, 1, 0, 0};
             return e; }},
        {"LDMIB r0,{r1,r2}^", 0xE9D00006, 0, false, [] {
             auto e = arm_record(0xE9D00006, 0, K::LDM);
             // The ^ suffix sets user_bank, the fourth value. Since pc is not in the list, no flow
             // flag goes with it.
             e.block = {0, 1, 1, 1, 0, 1, 0x0006};
             return e; }},
    });
}

TEST(ArmDecoder, MultiplySwapAndPsr) {
    run_cases({
        {"MLAS r1,r2,r3,r4", 0xE0314392, 0, false, [] {
             auto e = arm_record(0xE0314392, 0, K::MLA);
             // Multiplies place their registers differently from data processing: Rd sits in bits
             // 19-16 and Rn in bits 15-12, so swapping them would give rd 4 and rn 1.
             e.set_flags = 1; e.rd = 1; e.rn = 4; e.rs = 3; e.rm = 2;
             return e; }},
        {"SMULL r0,r1,r2,r3", 0xE0C10392, 0, false, [] {
             auto e = arm_record(0xE0C10392, 0, K::SMULL);
             // For long multiplies rd holds the high result register and rn the low one, the
             // reverse of the assembler's operand order.
             e.rd = 1; e.rn = 0; e.rs = 3; e.rm = 2;
             return e; }},
        {"UMLALS", 0xE0B10392, 0, false, [] {
             auto e = arm_record(0xE0B10392, 0, K::UMLAL);
             e.set_flags = 1; e.rd = 1; e.rs = 3; e.rm = 2;
             return e; }},
        {"SWPB r0,r1,[r2]", 0xE1420091, 0, false, [] {
             auto e = arm_record(0xE1420091, 0, K::SWPB);
             e.rn = 2; e.rm = 1;
             return e; }},
        {"MRS r0,CPSR", 0xE10F0000, 0, false, [] { return arm_record(0xE10F0000, 0, K::MRS); }},
        {"MRS r3,SPSR", 0xE14F3000, 0, false, [] {
             auto e = arm_record(0xE14F3000, 0, K::MRS);
             e.rd = 3; e.use_spsr = 1;
             return e; }},
        {"MSR CPSR_fc,r0", 0xE129F000, 0, false, [] {
             auto e = arm_record(0xE129F000, 0, K::MSR);
             // The mask 9 is the control bit 1 plus the flags bit 8.
             e.psr_fields = 9; e.op2.is_register = 1;
             return e; }},
        {"MSR SPSR_f,#0xF0000000", 0xE368F20F, 0, false, [] {
             auto e = arm_record(0xE368F20F, 0, K::MSR);
             // 0xF rotated right by 4 gives 0xF0000000. The shared operand decoding also fills
             // imm_carry, though MSR takes no carry from its operand.
             e.use_spsr = 1; e.psr_fields = 8; e.op2.imm = 0xF0000000; e.op2.imm_carry = 1;
             return e; }},
        {"ARMv5 BLX decodes as MSR", 0xE12FFF30, 0, false, [] {
             auto e = arm_record(0xE12FFF30, 0, K::MSR);
             // ARMv4T has no BLX, so the word falls to the MSR pattern, with all four field bits
             // set and r0 as source.
             e.psr_fields = 15; e.op2.is_register = 1;
             return e; }},
    });
}

TEST(ArmDecoder, UndefinedAndNever) {
    // Samples a store with the signed-halfword pattern, a register transfer with bit 4 set, two
    // coprocessor words and a store with the signed-byte pattern. An undefined record still keeps
    // pc, raw and cond.
    for (uint32_t word : {0xE1C000F0u, 0xE7F000F0u, 0xEE000000u, 0xEC000000u, 0xE10000D0u}) {
        auto e = arm_record(word, 0x100, K::UND);
        e.is_undefined = 1;
        const std::string diff = armv4t_test::record_differences(decode_arm(word, 0x100), e);
        EXPECT_TRUE(diff.empty()) << std::hex << word << "\n" << diff;
    }
    // NV outside the SWI space keeps its condition and decodes by its other bits.
    const DecodedInstruction nv = decode_arm(0xF3A00001, 0);
    EXPECT_EQ(nv.cond, COND_NV);
    EXPECT_EQ(nv.kind, kind_value(K::MOV));
    EXPECT_EQ(nv.op2.imm, 1u);
    // With condition NV the SWI pattern still wins, so the top nibble does not make a word
    // undefined.
    EXPECT_EQ(decode_arm(0xFF000000, 0).kind, kind_value(K::SWI));
}

TEST(ThumbDecoder, HiRegistersAndBx) {
    run_cases({
        {"BX LR", 0x4770, 0, true, [] {
             auto e = thumb_record(0x4770, 0, K::BX);
             e.rm = 14; e.exchange = 1; e.is_branch = 1; e.is_indirect = 1; e.is_return = 1;
             return e; }},
        {"BX ignores bit 7", 0x47C0, 0, true, [] {
             auto e = thumb_record(0x47C0, 0, K::BX);
             // Bits 6-3 alone give the register: 0xC0 has 1000 there, hence r8. Bit 7 must not
             // leak into rm.
             e.rm = 8; e.exchange = 1; e.is_branch = 1; e.is_indirect = 1;
             return e; }},
        {"MOV PC,R0", 0x4687, 0, true, [] {
             auto e = thumb_record(0x4687, 0, K::MOV);
             // The destination is built from bit 7 and bits 2-0: 8 + 7 = 15. The high-register
             // forms copy it to rn as well, even for MOV, which does not read rn.
             e.rd = 15; e.rn = 15; e.op2.is_register = 1;
             e.is_branch = 1; e.is_indirect = 1; e.writes_pc = 1;
             return e; }},
        {"ADD R8,R9 keeps flags", 0x44C8, 0, true, [] {
             auto e = thumb_record(0x44C8, 0, K::ADD);
             // The high-register ADD leaves set_flags 0, whereas the low-register ADD of the ALU
             // cases sets it.
             e.rd = 8; e.rn = 8; e.op2.is_register = 1; e.op2.reg.rm = 9;
             return e; }},
        {"CMP R0,R12 sets flags, no flow", 0x4560, 0, true, [] {
             auto e = thumb_record(0x4560, 0, K::CMP);
             e.set_flags = 1; e.op2.is_register = 1; e.op2.reg.rm = 12;
             return e; }},
    });
}

TEST(ThumbDecoder, StackAndMultiple) {
    run_cases({
        {"PUSH {LR}", 0xB500, 0, true, [] {
             auto e = thumb_record(0xB500, 0, K::STM);
             // Thumb PUSH has an 8-bit list plus one extra bit, which for a push maps to r14,
             // hence 0x4000. The record is the same as for STMDB sp!.
             e.block = {13, 1, 0, 0, 1, 0, 0x4000};
             return e; }},
        {"POP {PC}", 0xBD00, 0, true, [] {
             auto e = thumb_record(0xBD00, 0, K::LDM);
             // The same extra bit means r15 for a pop, giving 0x8000 and the full set of return
             // flags.
             e.block = {13, 0, 1, 0, 1, 1, 0x8000};
             e.is_branch = 1; e.is_return = 1; e.is_indirect = 1; e.writes_pc = 1;
             return e; }},
        {"POP {} sets no flag", 0xBC00, 0, true, [] {
             auto e = thumb_record(0xBC00, 0, K::LDM);
             // Differs from the ARM LDM with an empty list: an empty Thumb POP is not treated as a
             // load of pc.
             e.block = {13, 0, 1, 0, 1, 1, 0};
             return e; }},
        {"STMIA R3!,{R0,R7}", 0xC381, 0, true, [] {
             auto e = thumb_record(0xC381, 0, K::STM);
             e.block = {3, 0, 1, 0, 1, 0, 0x81};
             return e; }},
        {"SUB SP,#0", 0xB080, 0, true, [] {
             auto e = thumb_record(0xB080, 0, K::SUB);
             // Bit 7 selects SUB even when the amount is zero, so the kind must not be derived
             // from the value.
             e.rd = 13; e.rn = 13; e.op2.imm_carry = 2;
             return e; }},
        {"ADD SP,#508", 0xB07F, 0, true, [] {
             auto e = thumb_record(0xB07F, 0, K::ADD);
             // The seven-bit field counts words: 0x7F * 4 = 508.
             e.rd = 13; e.rn = 13; e.op2.imm = 508; e.op2.imm_carry = 2;
             return e; }},
        {"ADD R2,PC,#16", 0xA204, 0, true, [] {
             auto e = thumb_record(0xA204, 0, K::ADD);
             // The decoder does not work out the address. It names r15 as the base with offset 4 *
             // 4 = 16, so the reader has to supply the pc value.
             e.rd = 2; e.rn = 15; e.op2.imm = 16; e.op2.imm_carry = 2;
             return e; }},
        {"ADD R2,SP,#16", 0xAA04, 0, true, [] {
             auto e = thumb_record(0xAA04, 0, K::ADD);
             e.rd = 2; e.rn = 13; e.op2.imm = 16; e.op2.imm_carry = 2;
             return e; }},
    });
}

TEST(ThumbDecoder, Branches) {
    run_cases({
        {"condition 1110 is an unconditional branch", 0xDE00, 0x08000000, true, [] {
             auto e = thumb_record(0xDE00, 0x08000000, K::B);
             // Target is pc + 4, the Thumb read-ahead, with a zero offset. cond stays COND_AL, so
             // the record looks like a plain B.
             e.target = 0x08000004; e.is_branch = 1;
             return e; }},
        {"BEQ to itself", 0xD0FE, 0x08000100, true, [] {
             auto e = thumb_record(0xD0FE, 0x08000100, K::B);
             // Offset 0xFE is -2 halfwords, or -4 bytes, which cancels the read-ahead of 4. cond 0
             // is EQ and replaces the default.
             e.cond = 0; e.target = 0x08000100; e.is_branch = 1;
             return e; }},
        {"SWI 5", 0xDF05, 0, true, [] {
             auto e = thumb_record(0xDF05, 0, K::SWI);
             e.imm = 5;
             return e; }},
        {"B backwards", 0xE7FE, 0x08000010, true, [] {
             auto e = thumb_record(0xE7FE, 0x08000010, K::B);
             e.target = 0x08000010; e.is_branch = 1;
             return e; }},
        {"BL first half", 0xF7FF, 0x08000100, true, [] {
             auto e = thumb_record(0xF7FF, 0x08000100, K::BL_HI);
             // The 11-bit field is -1, scaled by 4096. The target 0x07FFF104 is the intermediate
             // value for lr, not the final destination.
             e.target = 0x08000100 + 4 - 4096; e.writes_lr = 1; e.is_branch = 1; e.is_call = 1;
             return e; }},
        {"BL second half", 0xFFFE, 0x08000102, true, [] {
             auto e = thumb_record(0xFFFE, 0x08000102, K::BL_LO);
             // Field 0x7FE doubled is 0xFFC. The destination needs lr from the first half, so
             // target stays 0; added to 0x07FFF104 from the row above it gives 0x08000100.
             e.imm = 0xFFC; e.writes_lr = 1; e.is_branch = 1; e.is_call = 1;
             return e; }},
    });
}

TEST(ThumbDecoder, AluAndTransfers) {
    run_cases({
        {"NEG R0,R0", 0x4240, 0, true, [] {
             auto e = thumb_record(0x4240, 0, K::RSB);
             e.set_flags = 1; e.op2.imm_carry = 2;
             return e; }},
        {"NEG R1,R2 reads R2", 0x4251, 0, true, [] {
             auto e = thumb_record(0x4251, 0, K::RSB);
             // NEG becomes RSB with immediate 0. Here rn is the source register, not a copy of rd
             // as in the BIC case.
             e.set_flags = 1; e.rd = 1; e.rn = 2; e.op2.imm_carry = 2;
             return e; }},
        {"MUL R0,R1", 0x4348, 0, true, [] {
             auto e = thumb_record(0x4348, 0, K::MUL);
             e.set_flags = 1; e.rs = 1;
             return e; }},
        {"ROR R3,R4 by register", 0x41E3, 0, true, [] {
             auto e = thumb_record(0x41E3, 0, K::MOV);
             // A shift by register is recorded as MOV with a shifted operand: r3 is the value
             // being rotated and r4 supplies the amount.
             e.set_flags = 1; e.rd = 3; e.rn = 3; e.op2.is_register = 1; e.op2.reg = {3, 3, 1, 4};
             return e; }},
        {"BIC R1,R2", 0x4391, 0, true, [] {
             auto e = thumb_record(0x4391, 0, K::BIC);
             e.set_flags = 1; e.rd = 1; e.rn = 1; e.op2.is_register = 1; e.op2.reg.rm = 2;
             return e; }},
        {"LSR R0,R0,#0 is a shift by 32", 0x0800, 0, true, [] {
             auto e = thumb_record(0x0800, 0, K::MOV);
             // As in ARM state, amount 0 is kept in the record and stands for 32.
             e.set_flags = 1; e.op2.is_register = 1; e.op2.reg.shift = 1;
             return e; }},
        {"ASR R1,R2,#7", 0x11D1, 0, true, [] {
             auto e = thumb_record(0x11D1, 0, K::MOV);
             // The immediate shift leaves rn at 0, while the shift by register above copies rd
             // into it.
             e.set_flags = 1; e.rd = 1; e.op2.is_register = 1; e.op2.reg = {2, 2, 0, 7};
             return e; }},
        {"SUB R1,R2,#3", 0x1ED1, 0, true, [] {
             auto e = thumb_record(0x1ED1, 0, K::SUB);
             e.set_flags = 1; e.rd = 1; e.rn = 2; e.op2.imm = 3; e.op2.imm_carry = 2;
             return e; }},
        {"ADD R1,R2,R3", 0x18D1, 0, true, [] {
             auto e = thumb_record(0x18D1, 0, K::ADD);
             e.set_flags = 1; e.rd = 1; e.rn = 2; e.op2.is_register = 1; e.op2.reg.rm = 3;
             return e; }},
        {"CMP R5,#200", 0x2DC8, 0, true, [] {
             auto e = thumb_record(0x2DC8, 0, K::CMP);
             // Compare with immediate fills both rd and rn with r5, though no result is written.
             e.set_flags = 1; e.rd = 5; e.rn = 5; e.op2.imm = 200; e.op2.imm_carry = 2;
             return e; }},
        {"LDR R0,[PC,#4]", 0x4801, 0, true, [] {
             auto e = thumb_record(0x4801, 0, K::LDR);
             e.mem.base = 15; e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_imm = 4;
             return e; }},
        {"LDRB R0,[R1,R0]", 0x5C08, 0, true, [] {
             auto e = thumb_record(0x5C08, 0, K::LDRB);
             // The register-offset form sets mem.byte. The immediate form in the next row expects
             // it to stay 0, so kind is the field that tells a byte access in both.
             e.mem.base = 1; e.mem.pre_index = 1; e.mem.up = 1; e.mem.byte = 1;
             e.mem.offset_is_register = 1;
             return e; }},
        {"LDRB R0,[R1,#0]", 0x7808, 0, true, [] {
             auto e = thumb_record(0x7808, 0, K::LDRB);
             e.mem.base = 1; e.mem.pre_index = 1; e.mem.up = 1;
             return e; }},
        {"LDSH R2,[R3,R4]", 0x5F1A, 0, true, [] {
             auto e = thumb_record(0x5F1A, 0, K::LDRSH);
             e.rd = 2; e.mem.base = 3; e.mem.pre_index = 1; e.mem.up = 1;
             e.mem.offset_is_register = 1; e.mem.offset.rm = 4;
             return e; }},
        {"LDSB R2,[R3,R4]", 0x571A, 0, true, [] {
             auto e = thumb_record(0x571A, 0, K::LDRSB);
             e.rd = 2; e.mem.base = 3; e.mem.pre_index = 1; e.mem.up = 1;
             e.mem.offset_is_register = 1; e.mem.offset.rm = 4;
             return e; }},
        {"STR R1,[R2,#124] scales by 4", 0x67D1, 0, true, [] {
             auto e = thumb_record(0x67D1, 0, K::STR);
             // Word transfers scale the five-bit offset by 4: 31 * 4 = 124. The byte form keeps 31
             // and the halfword form doubles it to 62.
             e.rd = 1; e.mem.base = 2; e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_imm = 124;
             return e; }},
        {"STRB R1,[R2,#31] is unscaled", 0x77D1, 0, true, [] {
             auto e = thumb_record(0x77D1, 0, K::STRB);
             e.rd = 1; e.mem.base = 2; e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_imm = 31;
             return e; }},
        {"LDRH R1,[R2,#62]", 0x8FD1, 0, true, [] {
             auto e = thumb_record(0x8FD1, 0, K::LDRH);
             e.rd = 1; e.mem.base = 2; e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_imm = 62;
             return e; }},
        {"STR R7,[SP,#1020]", 0x97FF, 0, true, [] {
             auto e = thumb_record(0x97FF, 0, K::STR);
             // SP-relative transfers have an eight-bit field, so the largest offset is 255 * 4 =
             // 1020.
             e.rd = 7; e.mem.base = 13; e.mem.pre_index = 1; e.mem.up = 1; e.mem.offset_imm = 1020;
             return e; }},
    });
}

TEST(ThumbDecoder, UndefinedHalfwords) {
    std::vector<uint16_t> undefined = {0xB100, 0xB200, 0xB600, 0xBE00, 0xBF00};
    // The step of 341 takes seven samples, from 0xE800 to 0xEFFE. It is odd, so the low bits vary
    // between samples.
    for (uint32_t h = 0xE800; h <= 0xEFFF; h += 0x155) undefined.push_back(static_cast<uint16_t>(h));
    // The loop ends one short of the range, so its upper bound is added by hand.
    undefined.push_back(0xEFFF);
    for (uint16_t h : undefined) {
        auto e = thumb_record(h, 0x40, K::UND);
        e.is_undefined = 1;
        const std::string diff = armv4t_test::record_differences(decode_thumb(h, 0x40), e);
        EXPECT_TRUE(diff.empty()) << std::hex << h << "\n" << diff;
    }
}

// Structural facts every record must satisfy, whatever the word.
void expect_well_formed(const DecodedInstruction& insn, bool thumb) {
    ASSERT_LT(insn.kind, instruction_kind_count);
    // The BLX kind exists in the enumeration, but an ARMv4T decoder must not produce it.
    ASSERT_NE(insn.kind, kind_value(K::BLX));
    ASSERT_EQ(insn.thumb, thumb ? 1 : 0);
    ASSERT_LT(insn.rd, 16); ASSERT_LT(insn.rn, 16); ASSERT_LT(insn.rs, 16); ASSERT_LT(insn.rm, 16);
    // Shift may reach 4 because RRX has its own number beyond the four encoded shift types.
    ASSERT_LT(insn.op2.reg.rm, 16); ASSERT_LE(insn.op2.reg.shift, 4);
    ASSERT_LE(insn.op2.imm_carry, 2u);
    ASSERT_LT(insn.mem.base, 16); ASSERT_LT(insn.mem.offset.rm, 16);
    // ARM transfers can shift an offset register by a constant but not by another register.
    ASSERT_EQ(insn.mem.offset.by_register, 0);
    ASSERT_LT(insn.block.base, 16);
    if (insn.is_undefined) {
        ASSERT_EQ(insn.kind, 0);
        // Rebuilds the record from its identity fields alone, so anything left behind by a partly
        // completed decode shows up as a difference.
        DecodedInstruction bare{};
        bare.pc = insn.pc; bare.thumb = insn.thumb; bare.raw = insn.raw; bare.cond = insn.cond;
        bare.is_undefined = 1;
        ASSERT_EQ(armv4t_test::record_differences(insn, bare), "");
    } else {
        ASSERT_NE(insn.kind, 0);
    }
    if (insn.writes_pc) {
        ASSERT_TRUE(insn.is_branch && insn.is_indirect);
    }
    if (insn.is_return || insn.is_call) {
        ASSERT_TRUE(insn.is_branch);
    }
    // The conditional branch is the one Thumb encoding with its own condition. A condition on
    // another kind would make an instruction be skipped wrongly.
    if (thumb && insn.kind != kind_value(K::B)) {
        ASSERT_EQ(insn.cond, COND_AL);
    }
}

TEST(ThumbDecoder, EveryHalfwordDecodesAndOnlyTargetDependsOnPc) {
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const DecodedInstruction a = decode_thumb(static_cast<uint16_t>(h), 0);
        // An ASSERT inside the helper returns from the helper alone. This wrapper stops the loop
        // too, so one fault does not print thousands of failures.
        ASSERT_NO_FATAL_FAILURE(expect_well_formed(a, true)) << std::hex << h;
        DecodedInstruction b = decode_thumb(static_cast<uint16_t>(h), 0x08001234);
        b.pc = 0;
        // pc and target may differ between the two addresses, so they are levelled before the rest
        // of the record is compared.
        b.target = a.target;
        ASSERT_EQ(armv4t_test::record_differences(b, a), "") << std::hex << h;
        ASSERT_EQ(a.raw, h);
    }
}

TEST(ArmDecoder, MillionRandomWordsDecode) {
    // The standard fixes the output of mt19937 for a given seed, so a failing word turns up again
    // on each run.
    std::mt19937 random(0x41524D34); // fixed seed
    for (int i = 0; i < 1'000'000; ++i) {
        const uint32_t word = random();
        const DecodedInstruction a = decode_arm(word, 0x08000000);
        ASSERT_NO_FATAL_FAILURE(expect_well_formed(a, false)) << std::hex << word;
        ASSERT_EQ(a.raw, word);
        // Holds for undefined words as well, since the condition is kept whatever the other bits
        // decode to.
        ASSERT_EQ(a.cond, word >> 28);
        // Repeats the pc check on 62,500 of the words, which keeps the cost of the second decode
        // and compare low.
        if (i % 16 == 0) {
            DecodedInstruction b = decode_arm(word, 0);
            b.pc = a.pc;
            b.target = a.target;
            ASSERT_EQ(armv4t_test::record_differences(b, a), "") << std::hex << word;
        }
    }
}

TEST(Decoder, ClassRoutinesAreReachableDirectly) {
    // The class and format routines fill whole records on their own.
    EXPECT_EQ(decode_multiply(0xE0010392, 4).kind, kind_value(K::MUL));
    // Bit 25 marks an immediate. Rotate field 12 turns 1 right by 24, which gives 0x100.
    EXPECT_EQ(decode_operand2(0x02000C01).imm, 0x100u);
    EXPECT_EQ(decode_thumb_sp_adjust(0xB084, 2).op2.imm, 16u);
    // The conditional branch routine itself must recognise condition 1111 as SWI, so it can be
    // called without sorting those halfwords out first.
    EXPECT_EQ(decode_thumb_conditional_branch(0xDFAB, 0).kind, kind_value(K::SWI));
}

}  // namespace
