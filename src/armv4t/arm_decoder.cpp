/*
 * Turns one 32-bit ARM-state word and its address into a DecodedInstruction record. decode_arm
 * packs bits 27-20 and 7-4 into a 12-bit index, looks up the ArmClass in a table built at compile
 * time and hands the word to the decoder of that class. Each decoder starts from base_record and
 * adds its own operand fields; words that fit no class or no valid transfer form end in
 * decode_undefined. The public decoders take the word's class as given, so choosing the right one
 * is the caller's job. No state is kept between calls.
 */
#include "armv4t/arm_decoder.hpp"

#include <array>

#include "armv4t/decode_fields.hpp"

namespace armv4t {
namespace {

using namespace decode_fields;

constexpr uint8_t reg_field(uint32_t word, int low) { return static_cast<uint8_t>((word >> low) & 0xF); }

DecodedInstruction base_record(uint32_t word, uint32_t pc, InstructionKind kind) {
    // The empty braces put every field at its default, so a decoder sets only the fields its form
    // has.
    DecodedInstruction insn{};
    insn.pc = pc;
    insn.raw = word;
    insn.cond = static_cast<uint8_t>(word >> 28);
    insn.kind = kind_value(kind);
    return insn;
}

// MUL/MLA and the long multiplies share one register layout: Rd (RdHi) in
// bits 19-16, Rn (accumulator or RdLo) in 15-12, Rs in 11-8, Rm in 3-0.
void set_multiply_operands(DecodedInstruction& insn, uint32_t word) {
    insn.set_flags = bit(word, 20);
    insn.rd = reg_field(word, 16);
    insn.rn = reg_field(word, 12);
    insn.rs = reg_field(word, 8);
    insn.rm = reg_field(word, 0);
}

// A shifted register by immediate amount (bits 11-7, 6-5, 3-0); ROR #0 is RRX.
ShiftedRegister immediate_shifted_register(uint32_t word) {
    ShiftedRegister reg{};
    reg.rm = reg_field(word, 0);
    reg.shift = static_cast<uint8_t>(bits(word, 6, 5));
    reg.amount = static_cast<uint8_t>(bits(word, 11, 7));
    // Only ROR is rewritten. LSR #0 and ASR #0 mean a shift by 32 but keep amount 0 here, so
    // whoever evaluates them must pass 32 to shift_lsr or shift_asr, which treat 0 as no shift.
    if (reg.shift == static_cast<uint8_t>(ShiftType::ROR) && reg.amount == 0)
        reg.shift = static_cast<uint8_t>(ShiftType::RRX);
    return reg;
}

// Instruction classes selected by bits 27-20 and 7-4.
enum class ArmClass : uint8_t {
    Undefined,
    DataProcessing,
    PsrOrBx, // the BX pattern lies inside the PSR transfer space
    Branch,
    Swi,
    BlockTransfer,
    SingleTransfer,
    HalfwordTransfer,
    Multiply,
    MultiplyLong,
    Swap,
};

// The order of the tests matters, as later patterns overlap earlier ones. It may read only bits
// 27-20 and 7-4, because make_class_table leaves all others zero.
constexpr ArmClass classify(uint32_t w) {
    if (bits(w, 27, 25) == 0b101) return ArmClass::Branch;
    if (bits(w, 27, 24) == 0b1111) return ArmClass::Swi;
    if (bits(w, 27, 25) == 0b100) return ArmClass::BlockTransfer;
    if (bits(w, 27, 26) == 0b01)
        return (bit(w, 25) && bit(w, 4)) ? ArmClass::Undefined : ArmClass::SingleTransfer;
    if (bits(w, 27, 26) == 0b11) return ArmClass::Undefined;
    // Must come before the halfword test, which 1001 also satisfies. A 1001 word that matches none
    // of the three goes on to HalfwordTransfer and becomes undefined there.
    if (!bit(w, 25) && bits(w, 7, 4) == 0b1001) {
        if (bits(w, 27, 23) == 0b00000) return ArmClass::Multiply;
        if (bits(w, 27, 23) == 0b00001) return ArmClass::MultiplyLong;
        // The mask leaves out bit 22, which selects SWP or SWPB.
        if ((w & 0x0FB00000u) == 0x01000000u) return ArmClass::Swap;
    }
    if (!bit(w, 25) && bit(w, 7) && bit(w, 4)) return ArmClass::HalfwordTransfer;
    // These are the encodings of TST, TEQ, CMP and CMN with the S bit clear; a compare without
    // flags would do nothing, so the space holds the PSR transfers.
    if (!bit(w, 20) && bits(w, 24, 23) == 0b10) return ArmClass::PsrOrBx;
    return ArmClass::DataProcessing;
}

// Index: bits 27-20 in 11-4, bits 7-4 in 3-0.
constexpr std::array<ArmClass, 4096> make_class_table() {
    std::array<ArmClass, 4096> table{};
    for (uint32_t i = 0; i < 4096; ++i)
        table[i] = classify(((i >> 4) << 20) | ((i & 0xF) << 4));
    return table;
}
constexpr std::array<ArmClass, 4096> class_table = make_class_table();

} // namespace

Operand2 decode_operand2(uint32_t word) {
    Operand2 op2{};
    if (bit(word, 25)) {
        const uint32_t rotate = bits(word, 11, 8) * 2;
        const uint32_t value = bits(word, 7, 0);
        // Handled apart because the formula below would shift by 32, which is undefined in C++,
        // and because an unrotated immediate leaves the shifter carry alone.
        if (rotate == 0) {
            op2.imm = value;
            op2.imm_carry = imm_carry_unchanged;
        } else {
            // Rotates right by an even count from 2 to 30. Low bits 0x4FF give rotate 8 and value
            // 0xFF, hence 0xFF000000 with carry 1.
            op2.imm = (value >> rotate) | (value << (32 - rotate));
            op2.imm_carry = op2.imm >> 31;
        }
        return op2;
    }
    op2.is_register = 1;
    if (bit(word, 4)) {
        op2.reg.rm = reg_field(word, 0);
        op2.reg.shift = static_cast<uint8_t>(bits(word, 6, 5));
        op2.reg.by_register = 1;
        // With by_register set, amount is the number of the register holding the shift count, not
        // a count.
        op2.reg.amount = reg_field(word, 8);
    } else {
        op2.reg = immediate_shifted_register(word);
    }
    return op2;
}

DecodedInstruction decode_data_processing(uint32_t word, uint32_t pc) {
    const uint32_t opcode = bits(word, 24, 21);
    // Relies on InstructionKind listing the sixteen operations in opcode order from 1: AND (0)
    // becomes 1, MVN (15) becomes 16.
    DecodedInstruction insn = base_record(word, pc, static_cast<InstructionKind>(opcode + 1));
    insn.set_flags = bit(word, 20);
    insn.rd = reg_field(word, 12);
    insn.rn = reg_field(word, 16);
    insn.op2 = decode_operand2(word);
    const bool compare = opcode >= 8 && opcode <= 11; // TST TEQ CMP CMN
    // Compares write no Rd, so 15 in that field is no jump.
    if (insn.rd == 15 && !compare) mark_indirect_pc_write(insn);
    return insn;
}

DecodedInstruction decode_branch(uint32_t word, uint32_t pc) {
    const uint8_t link = bit(word, 24);
    DecodedInstruction insn = base_record(word, pc, link ? InstructionKind::BL : InstructionKind::B);
    // Shifting left drops the condition and opcode, and the signed shift back extends bit 23 over
    // the top byte.
    const int32_t offset = static_cast<int32_t>(word << 8) >> 8;
    // The processor reads pc as two instructions ahead, hence the 8. 0xEAFFFFFE has offset -2, so
    // the target is pc + 8 - 8, a branch to itself. Unsigned arithmetic lets the address wrap.
    insn.target = pc + 8 + static_cast<uint32_t>(offset) * 4u;
    insn.is_branch = 1;
    insn.writes_lr = link;
    insn.is_call = link;
    return insn;
}

DecodedInstruction decode_bx(uint32_t word, uint32_t pc) {
    DecodedInstruction insn = base_record(word, pc, InstructionKind::BX);
    insn.rm = reg_field(word, 0);
    insn.exchange = 1;
    insn.is_branch = 1;
    insn.is_indirect = 1;
    // Only BX through r14 counts as a return; any other register is just an indirect branch.
    insn.is_return = insn.rm == 14;
    return insn;
}

namespace {

// Rd, base and indexing of the single and halfword transfers (post-indexed
// forms always write the base back).
void transfer_addressing(DecodedInstruction& insn, uint32_t word) {
    insn.rd = reg_field(word, 12);
    insn.mem.base = reg_field(word, 16);
    insn.mem.pre_index = bit(word, 24);
    insn.mem.up = bit(word, 23);
    insn.mem.writeback = bit(word, 21) | !insn.mem.pre_index;
}

} // namespace

DecodedInstruction decode_single_transfer(uint32_t word, uint32_t pc) {
    const uint8_t load = bit(word, 20);
    const uint8_t byte = bit(word, 22);
    // Word load, word store, byte load and byte store give 23, 24, 25 and 26, so those enumerators
    // must keep this order.
    const auto kind = static_cast<InstructionKind>(23 + (load ? 0 : 1) + 2 * byte);
    DecodedInstruction insn = base_record(word, pc, kind);
    transfer_addressing(insn, word);
    insn.mem.byte = byte;
    // Bit 25 has the opposite sense to data processing: set means a register offset. Its shift is
    // always by an immediate, since classify sends words with bit 4 set to Undefined.
    insn.mem.offset_is_register = bit(word, 25);
    if (insn.mem.offset_is_register)
        insn.mem.offset = immediate_shifted_register(word);
    else
        insn.mem.offset_imm = bits(word, 11, 0);
    if (load && insn.rd == 15) mark_indirect_pc_write(insn);
    return insn;
}

DecodedInstruction decode_halfword_transfer(uint32_t word, uint32_t pc) {
    const uint8_t load = bit(word, 20);
    const uint32_t sh = bits(word, 6, 5);
    InstructionKind kind = InstructionKind::UND;
    if (load) {
        if (sh == 1) kind = InstructionKind::LDRH;
        else if (sh == 2) kind = InstructionKind::LDRSB;
        else if (sh == 3) kind = InstructionKind::LDRSH;
    } else if (sh == 1) {
        kind = InstructionKind::STRH;
    }
    // Reached when bits 6-5 are 0, or for a store with 2 or 3.
    if (kind == InstructionKind::UND) return decode_undefined(word, pc);
    DecodedInstruction insn = base_record(word, pc, kind);
    transfer_addressing(insn, word);
    if (bit(word, 22)) {
        // The 8-bit offset is split around bits 7-4: high nibble 1 and low nibble 0xC give 0x1C.
        insn.mem.offset_imm = (bits(word, 11, 8) << 4) | bits(word, 3, 0);
    } else {
        insn.mem.offset_is_register = 1;
        insn.mem.offset.rm = reg_field(word, 0);
    }
    return insn;
}

DecodedInstruction decode_block_transfer(uint32_t word, uint32_t pc) {
    const uint8_t load = bit(word, 20);
    DecodedInstruction insn = base_record(word, pc, load ? InstructionKind::LDM : InstructionKind::STM);
    insn.block.base = reg_field(word, 16);
    insn.block.pre_index = bit(word, 24);
    insn.block.up = bit(word, 23);
    // Holds the raw S bit. For a load that includes r15 it means restoring the CPSR rather than
    // using the user bank, so read it together with load and register_list.
    insn.block.user_bank = bit(word, 22);
    insn.block.writeback = bit(word, 21);
    insn.block.load = load;
    insn.block.register_list = static_cast<uint16_t>(word & 0xFFFF);
    // An empty list transfers r15 alone.
    if (load && (insn.block.register_list == 0 || (insn.block.register_list & 0x8000))) {
        mark_indirect_pc_write(insn);
        // Any load that reaches r15 counts as a return, whatever the base register, which covers
        // the usual pop into pc.
        insn.is_return = 1;
    }
    return insn;
}

DecodedInstruction decode_swap(uint32_t word, uint32_t pc) {
    DecodedInstruction insn =
        base_record(word, pc, bit(word, 22) ? InstructionKind::SWPB : InstructionKind::SWP);
    insn.rn = reg_field(word, 16);
    insn.rd = reg_field(word, 12);
    insn.rm = reg_field(word, 0);
    return insn;
}

DecodedInstruction decode_multiply(uint32_t word, uint32_t pc) {
    DecodedInstruction insn =
        base_record(word, pc, bit(word, 21) ? InstructionKind::MLA : InstructionKind::MUL);
    // rn is filled for MUL too, though only MLA accumulates, so check the kind before using it.
    set_multiply_operands(insn, word);
    return insn;
}

DecodedInstruction decode_multiply_long(uint32_t word, uint32_t pc) {
    // Bit 22 selects signed and bit 21 accumulate: UMULL 37, UMLAL 38, SMULL 39, SMLAL 40. The
    // enumerators must match.
    const auto kind = static_cast<InstructionKind>(37 + 2 * bit(word, 22) + bit(word, 21));
    DecodedInstruction insn = base_record(word, pc, kind);
    set_multiply_operands(insn, word);
    return insn;
}

DecodedInstruction decode_psr_transfer(uint32_t word, uint32_t pc) {
    if (!bit(word, 21)) {
        DecodedInstruction insn = base_record(word, pc, InstructionKind::MRS);
        insn.rd = reg_field(word, 12);
        insn.use_spsr = bit(word, 22);
        return insn;
    }
    DecodedInstruction insn = base_record(word, pc, InstructionKind::MSR);
    insn.use_spsr = bit(word, 22);
    // One bit per PSR byte, from bit 0 for bits 7-0 up to bit 3 for the flags in bits 31-24.
    insn.psr_fields = static_cast<uint8_t>(bits(word, 19, 16));
    if (bit(word, 25)) {
        insn.op2 = decode_operand2(word);
    } else {
        // The register form has no shift, so it is filled by hand instead of through
        // decode_operand2.
        insn.op2.is_register = 1;
        insn.op2.reg.rm = reg_field(word, 0);
    }
    return insn;
}

DecodedInstruction decode_swi(uint32_t word, uint32_t pc) {
    DecodedInstruction insn = base_record(word, pc, InstructionKind::SWI);
    insn.imm = word & 0x00FFFFFF;
    return insn;
}

DecodedInstruction decode_undefined(uint32_t word, uint32_t pc) {
    DecodedInstruction insn = base_record(word, pc, InstructionKind::UND);
    insn.is_undefined = 1;
    return insn;
}

DecodedInstruction decode_arm(uint32_t word, uint32_t pc) {
    // 0xE12FFF1E (BX r14) gives 0x120 | 0x1 = 0x121, the entry make_class_table computed from
    // 0x01200010.
    const uint32_t index = ((word >> 16) & 0xFF0) | ((word >> 4) & 0xF);
    switch (class_table[index]) {
    case ArmClass::DataProcessing: return decode_data_processing(word, pc);
    case ArmClass::PsrOrBx:
        // Has to be tested first: BX has bit 21 set and would otherwise decode as an MSR. The mask
        // ignores the condition and Rm.
        if ((word & 0x0FFFFFF0u) == 0x012FFF10u) return decode_bx(word, pc);
        return decode_psr_transfer(word, pc);
    case ArmClass::Branch: return decode_branch(word, pc);
    case ArmClass::Swi: return decode_swi(word, pc);
    case ArmClass::BlockTransfer: return decode_block_transfer(word, pc);
    case ArmClass::SingleTransfer: return decode_single_transfer(word, pc);
    case ArmClass::HalfwordTransfer: return decode_halfword_transfer(word, pc);
    case ArmClass::Multiply: return decode_multiply(word, pc);
    case ArmClass::MultiplyLong: return decode_multiply_long(word, pc);
    case ArmClass::Swap: return decode_swap(word, pc);
    case ArmClass::Undefined: break;
    }
    return decode_undefined(word, pc);
}

} // namespace armv4t
