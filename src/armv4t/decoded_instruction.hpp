#pragma once
#include <cstdint>

namespace armv4t {

// Instruction kinds of ARMv4T as the ARM7TDMI implements it. Data processing
// is the ARM opcode (bits 24-21) plus one; Thumb instructions use the kind of
// the ARM operation they stand for, with two kinds of their own for the long
// branch with link.
enum class InstructionKind : uint16_t {
    UND = 0,
    AND = 1, EOR = 2, SUB = 3, RSB = 4, ADD = 5, ADC = 6, SBC = 7, RSC = 8,
    TST = 9, TEQ = 10, CMP = 11, CMN = 12, ORR = 13, MOV = 14, BIC = 15, MVN = 16,
    B = 17, BL = 18, BX = 19,
    BLX = 20, // reserved: never decoded, never executed
    BL_HI = 21, BL_LO = 22,
    LDR = 23, STR = 24, LDRB = 25, STRB = 26,
    LDRH = 27, STRH = 28, LDRSB = 29, LDRSH = 30,
    LDM = 31, STM = 32,
    SWP = 33, SWPB = 34,
    MUL = 35, MLA = 36, UMULL = 37, UMLAL = 38, SMULL = 39, SMLAL = 40,
    SWI = 41, MRS = 42, MSR = 43,
};

constexpr uint16_t instruction_kind_count = 44;

constexpr uint16_t kind_value(InstructionKind kind) { return static_cast<uint16_t>(kind); }

// Whether `kind` lies between `first` and `last` in the enumeration's order.
constexpr bool kind_in(uint16_t kind, InstructionKind first, InstructionKind last) {
    return kind >= kind_value(first) && kind <= kind_value(last);
}

// A single transfer that loads a register.
constexpr bool is_load_kind(uint16_t kind) {
    return kind == kind_value(InstructionKind::LDR) || kind == kind_value(InstructionKind::LDRB) ||
           kind == kind_value(InstructionKind::LDRSB) || kind == kind_value(InstructionKind::LDRH) ||
           kind == kind_value(InstructionKind::LDRSH);
}

enum class ShiftType : uint8_t { LSL = 0, LSR = 1, ASR = 2, ROR = 3, RRX = 4 };

// Condition field values (bits 31-28 of an ARM word).
enum Condition : uint8_t {
    COND_EQ = 0, COND_NE = 1, COND_CS = 2, COND_CC = 3, COND_MI = 4, COND_PL = 5,
    COND_VS = 6, COND_VC = 7, COND_HI = 8, COND_LS = 9, COND_GE = 10, COND_LT = 11,
    COND_GT = 12, COND_LE = 13, COND_AL = 14, COND_NV = 15,
};

struct ShiftedRegister {
    uint8_t rm;          // register to shift
    uint8_t shift;       // a ShiftType
    uint8_t by_register; // 1: the amount is held in register `amount`
    uint8_t amount;      // immediate 0-31 as encoded (LSR/ASR 0 = 32), or Rs
};

struct Operand2 {
    uint8_t is_register;
    uint32_t imm;       // already rotated
    uint32_t imm_carry; // 0 or 1: shifter carry-out; 2: carry flag unchanged
    ShiftedRegister reg;
};

constexpr uint32_t imm_carry_unchanged = 2;

struct MemoryOperand {
    uint32_t offset_imm;    // already scaled
    ShiftedRegister offset; // by_register is always 0
    uint8_t base;
    uint8_t pre_index;
    uint8_t up;
    uint8_t writeback; // W bit, or any post-indexed form
    uint8_t byte;      // the B bit of the word/byte forms; the kind gives the width
    uint8_t offset_is_register;
};

struct BlockTransfer {
    uint8_t base;
    uint8_t pre_index;
    uint8_t up;
    uint8_t user_bank; // the S bit ("^")
    uint8_t writeback;
    uint8_t load;
    uint16_t register_list; // bit i: register i
};

// One decoded ARM or Thumb instruction. Plain data; every field an
// instruction class does not use is zero. The fields an interpreter step
// reads of a data-processing or single-transfer instruction come first, up
// to the memory operand's write-back flag, so that they fit in one cache
// line beside the interpreter's slot header.
struct DecodedInstruction {
    uint32_t pc;
    uint8_t cond;  // 14 for every Thumb instruction but the conditional branch
    uint8_t thumb;
    uint16_t kind; // an InstructionKind
    uint8_t set_flags;
    uint8_t rd; // RdHi of a long multiply
    uint8_t rn; // accumulator of MLA; RdLo of a long multiply; SWP address
    uint8_t rs; // multiply Rs
    uint8_t rm; // multiply or swap Rm; BX target register
    uint8_t writes_lr;
    uint8_t exchange;
    uint8_t use_spsr;
    Operand2 op2;
    MemoryOperand mem;
    BlockTransfer block;
    uint32_t target; // B, BL, Thumb B, conditional B and the BL first half
    uint32_t imm;    // SWI comment field; doubled offset of the BL second half
    uint32_t raw;    // instruction word; a Thumb halfword zero-extended
    uint8_t psr_fields; // MSR mask: bit 0 c, 1 x, 2 s, 3 f
    uint8_t is_branch;   // may write the pc
    uint8_t is_call;     // ARM BL and both Thumb BL halves
    uint8_t is_return;   // BX LR; a load multiple or POP that loads the pc
    uint8_t is_indirect; // the target is known only at run time
    uint8_t writes_pc;   // the pc is the destination of an ALU result or a load
    uint8_t is_undefined;
};

constexpr InstructionKind kind_of(const DecodedInstruction& insn) {
    return static_cast<InstructionKind>(insn.kind);
}

// Decoders: total, stateless, allocation-free. Only `target` depends on the pc
// besides the `pc` field itself.
DecodedInstruction decode_arm(uint32_t word, uint32_t pc);
DecodedInstruction decode_thumb(uint16_t halfword, uint32_t pc);

} // namespace armv4t
