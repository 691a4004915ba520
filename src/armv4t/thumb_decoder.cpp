/*
 * Turns one 16-bit Thumb halfword and its address into a DecodedInstruction, expressing Thumb
 * forms through general kinds such as MOV, LDR or LDM instead of kinds of their own. decode_thumb
 * looks up the top byte in a table built at compile time and hands the halfword to the decoder for
 * that format. The decoders build on base_record, fill in the operand, memory or block fields, and
 * mark branches, calls and returns. There is no mutable state, so halfwords can be decoded in any
 * order, including the two halves of a long branch. The per-format decoders trust their caller's
 * classification and mostly do not recheck the fixed opcode bits.
 */
#include "armv4t/thumb_decoder.hpp"

#include <array>

#include "armv4t/decode_fields.hpp"

namespace armv4t {
namespace {

using namespace decode_fields;

// Three-bit register field starting at bit `low`, so the result is 0 to 7; r8 to r15 need the
// extra bits added in decode_thumb_hi_register.
constexpr uint8_t low_reg(uint32_t h, int low) { return static_cast<uint8_t>((h >> low) & 0x7); }

constexpr uint8_t SP = 13;
constexpr uint8_t LR = 14;
constexpr uint8_t PC = 15;

// The record starts zeroed and the decoders depend on it: a field they leave alone means no
// write-back, no flag update, an upward-less block or an unshifted register. The condition is AL
// unless decode_thumb_conditional_branch replaces it.
DecodedInstruction base_record(uint16_t halfword, uint32_t pc, InstructionKind kind) {
    DecodedInstruction insn{};
    insn.pc = pc;
    insn.thumb = 1;
    insn.raw = halfword;
    insn.cond = COND_AL;
    insn.kind = kind_value(kind);
    return insn;
}

// Register operand s: op2 = Rs unshifted.
Operand2 register_operand(uint8_t rm) {
    Operand2 op2{};
    op2.is_register = 1;
    op2.reg.rm = rm;
    return op2;
}

// Thumb immediates leave the carry flag unchanged.
Operand2 immediate_operand(uint32_t value) {
    Operand2 op2{};
    op2.imm = value;
    op2.imm_carry = imm_carry_unchanged;
    return op2;
}

// Pre-indexed, upward and without write-back is exactly what plain_offset tests for. A Thumb
// single transfer that set these bits differently would no longer qualify for the plain handlers.
void set_single_transfer(DecodedInstruction& insn, uint8_t rd, uint8_t base) {
    insn.rd = rd;
    insn.mem.base = base;
    insn.mem.pre_index = 1;
    insn.mem.up = 1;
}

// Formats 7 and 8: Rd bits 2-0, [Rb bits 5-3, Ro bits 8-6].
void set_register_offset_transfer(DecodedInstruction& insn, uint16_t halfword) {
    // For 0x5E88 this gives Rd = r0, Rb = r1 and Ro = r2. The offset's shift type and amount stay
    // zero, so the register is added unscaled.
    set_single_transfer(insn, low_reg(halfword, 0), low_reg(halfword, 3));
    insn.mem.offset_is_register = 1;
    insn.mem.offset.rm = low_reg(halfword, 6);
}

enum class ThumbFormat : uint8_t {
    Undefined, Shift, AddSub, Immediate, Alu, HiRegister, PcLoad, RegisterOffset,
    SignedTransfer, ImmediateOffset, HalfwordOffset, SpTransfer, LoadAddress, SpAdjust,
    PushPop, Multiple, ConditionalBranch, Swi, Branch, LongBranch,
};

// Selection needs only bits 15-8.
constexpr ThumbFormat classify(uint32_t h) {
    // Splits on the top three bits first, then on as few further bits as tell the formats apart.
    // Testing a bit below bit 8 here would have no effect, because make_format_table passes those
    // bits as zero.
    switch (bits(h, 15, 13)) {
    case 0b000: return bits(h, 12, 11) == 0b11 ? ThumbFormat::AddSub : ThumbFormat::Shift;
    case 0b001: return ThumbFormat::Immediate;
    case 0b010:
        if (bits(h, 12, 10) == 0b000) return ThumbFormat::Alu;
        if (bits(h, 12, 10) == 0b001) return ThumbFormat::HiRegister;
        if (bits(h, 12, 11) == 0b01) return ThumbFormat::PcLoad;
        return bit(h, 9) ? ThumbFormat::SignedTransfer : ThumbFormat::RegisterOffset;
    case 0b011: return ThumbFormat::ImmediateOffset;
    case 0b100: return bit(h, 12) ? ThumbFormat::SpTransfer : ThumbFormat::HalfwordOffset;
    case 0b101:
        if (!bit(h, 12)) return ThumbFormat::LoadAddress;
        // The mask leaves out bit 11 (load or store) and bit 8 (the extra register), so top bytes
        // 0xB4, 0xB5, 0xBC and 0xBD all match.
        if ((h & 0x1600) == 0x1400) return ThumbFormat::PushPop;
        // All five bits are compared, so only top byte 0xB0 matches; the sign of the adjustment is
        // in bit 7, which the decoder reads later.
        if ((h & 0x1F00) == 0x1000) return ThumbFormat::SpAdjust;
        return ThumbFormat::Undefined;
    case 0b110:
        if (!bit(h, 12)) return ThumbFormat::Multiple;
        // Condition 1111 encodes SWI, so it has to be separated before the rest is taken as a
        // conditional branch.
        if (bits(h, 11, 8) == 0b1111) return ThumbFormat::Swi;
        return ThumbFormat::ConditionalBranch;
    default:
        switch (bits(h, 12, 11)) {
        case 0b00: return ThumbFormat::Branch;
        case 0b01: return ThumbFormat::Undefined;
        default: return ThumbFormat::LongBranch;
        }
    }
}

// One entry for each value of bits 15-8, so decode_thumb replaces the nested tests of classify
// with a single lookup.
constexpr std::array<ThumbFormat, 256> make_format_table() {
    std::array<ThumbFormat, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) table[i] = classify(i << 8);
    return table;
}
constexpr std::array<ThumbFormat, 256> format_table = make_format_table();

struct AluRow {
    InstructionKind kind;
    int8_t shift; // -1: operand is register s; else shift of register d by register s
};

// Indexed by bits 9-6 of the halfword, so the order of the rows is the encoding. The four shift
// operations become MOV, with the shift carried out by the second operand.
constexpr AluRow alu_rows[16] = {
    {InstructionKind::AND, -1}, {InstructionKind::EOR, -1},
    {InstructionKind::MOV, static_cast<int8_t>(ShiftType::LSL)},
    {InstructionKind::MOV, static_cast<int8_t>(ShiftType::LSR)},
    {InstructionKind::MOV, static_cast<int8_t>(ShiftType::ASR)},
    {InstructionKind::ADC, -1}, {InstructionKind::SBC, -1},
    {InstructionKind::MOV, static_cast<int8_t>(ShiftType::ROR)},
    {InstructionKind::TST, -1}, {InstructionKind::RSB, -1}, // NEG: RSB Rd, Rs, #0
    {InstructionKind::CMP, -1}, {InstructionKind::CMN, -1},
    {InstructionKind::ORR, -1}, {InstructionKind::MUL, -1},
    {InstructionKind::BIC, -1}, {InstructionKind::MVN, -1},
};

} // namespace

DecodedInstruction decode_thumb_shift(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(halfword, pc, InstructionKind::MOV);
    insn.set_flags = 1;
    insn.rd = low_reg(halfword, 0);
    insn.op2.is_register = 1;
    insn.op2.reg.rm = low_reg(halfword, 3);
    // The two encoded bits are stored directly as the shift type. The value 0b11 does not arrive
    // here through decode_thumb, since classify sends it to the add and subtract format.
    insn.op2.reg.shift = static_cast<uint8_t>(bits(halfword, 12, 11));
    // The amount is kept as encoded. In the instruction set a zero amount means 32 for LSR and
    // ASR, and that is not translated here.
    insn.op2.reg.amount = static_cast<uint8_t>(bits(halfword, 10, 6));
    return insn;
}

DecodedInstruction decode_thumb_add_sub(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn =
        base_record(halfword, pc, bit(halfword, 9) ? InstructionKind::SUB : InstructionKind::ADD);
    insn.set_flags = 1;
    insn.rd = low_reg(halfword, 0);
    insn.rn = low_reg(halfword, 3);
    // Bit 10 selects whether bits 8-6 are a value from 0 to 7 or a register number. For example
    // 0x1E51 has bits 10 and 9 set and a field of 1, giving SUB r1, r2, #1.
    insn.op2 = bit(halfword, 10) ? immediate_operand(bits(halfword, 8, 6))
                                 : register_operand(low_reg(halfword, 6));
    return insn;
}

DecodedInstruction decode_thumb_immediate(uint16_t halfword, uint32_t pc) {
    constexpr InstructionKind kinds[4] = {InstructionKind::MOV, InstructionKind::CMP,
                                          InstructionKind::ADD, InstructionKind::SUB};
    DecodedInstruction insn = base_record(halfword, pc, kinds[bits(halfword, 12, 11)]);
    insn.set_flags = 1;
    insn.rd = low_reg(halfword, 8);
    // The format has one register field that is both source and destination: 0x3104 decodes to ADD
    // r1, r1, #4.
    insn.rn = insn.rd;
    insn.op2 = immediate_operand(bits(halfword, 7, 0));
    return insn;
}

DecodedInstruction decode_thumb_alu(uint16_t halfword, uint32_t pc) {
    // For 0x4288 the index is 10, which selects CMP, with d = 0 and s = 1.
    const AluRow& row = alu_rows[bits(halfword, 9, 6)];
    const uint8_t d = low_reg(halfword, 0);
    const uint8_t s = low_reg(halfword, 3);
    DecodedInstruction insn = base_record(halfword, pc, row.kind);
    insn.set_flags = 1;
    insn.rd = d;
    insn.rn = d;
    // The multiply takes its factors from rm and rs, not from op2, so op2 stays zeroed.
    if (row.kind == InstructionKind::MUL) {
        insn.rm = d;
        insn.rs = s;
    } else if (row.kind == InstructionKind::RSB) {
        // Negation is 0 - Rs, so Rs has to be the first operand, replacing the Rd set above, and
        // the constant 0 the second.
        insn.rn = s;
        insn.op2 = immediate_operand(0);
    } else if (row.shift >= 0) {
        insn.op2.is_register = 1;
        insn.op2.reg.rm = d;
        insn.op2.reg.shift = static_cast<uint8_t>(row.shift);
        // With by_register set, amount holds the number of the register that supplies the shift
        // count, not the count itself.
        insn.op2.reg.by_register = 1;
        insn.op2.reg.amount = s;
    } else {
        insn.op2 = register_operand(s);
    }
    return insn;
}

DecodedInstruction decode_thumb_hi_register(uint16_t halfword, uint32_t pc) {
    // Bits 7 and 6 are the top bits of the two register numbers, so both can reach r15. In 0x4770,
    // bit 6 is set and bits 5-3 are 110, so hs is 14 and the instruction is BX lr.
    const uint8_t hd = static_cast<uint8_t>((bit(halfword, 7) << 3) | low_reg(halfword, 0));
    const uint8_t hs = static_cast<uint8_t>((bit(halfword, 6) << 3) | low_reg(halfword, 3));
    switch (bits(halfword, 9, 8)) {
    case 0b11: {
        DecodedInstruction insn = base_record(halfword, pc, InstructionKind::BX);
        insn.rm = hs;
        insn.exchange = 1;
        insn.is_branch = 1;
        insn.is_indirect = 1;
        // Only a BX through the link register is marked as a return; through any other register it
        // is just an indirect branch.
        insn.is_return = hs == LR;
        return insn;
    }
    case 0b01: {
        DecodedInstruction insn = base_record(halfword, pc, InstructionKind::CMP);
        // CMP is the one operation of this format that sets the flags; ADD and MOV below leave
        // set_flags at zero.
        insn.set_flags = 1;
        insn.rd = hd;
        insn.rn = hd;
        insn.op2 = register_operand(hs);
        return insn;
    }
    default: {
        DecodedInstruction insn = base_record(
            halfword, pc, bits(halfword, 9, 8) == 0 ? InstructionKind::ADD : InstructionKind::MOV);
        insn.rd = hd;
        insn.rn = hd;
        insn.op2 = register_operand(hs);
        // Writing r15 transfers control to a computed address, so an ADD or MOV into it must be
        // marked, unlike one into another register.
        if (hd == PC) mark_indirect_pc_write(insn);
        return insn;
    }
    }
}

DecodedInstruction decode_thumb_pc_load(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(halfword, pc, InstructionKind::LDR);
    set_single_transfer(insn, low_reg(halfword, 8), PC);
    // The record keeps r15 as the base, and transfer_address resolves it as (pc + 4) with the low
    // two bits cleared. For 0x4801 at 0x102 the base is 0x104 and the offset 4, so the word at
    // 0x108 is loaded.
    insn.mem.offset_imm = bits(halfword, 7, 0) * 4;
    return insn;
}

DecodedInstruction decode_thumb_register_offset(uint16_t halfword, uint32_t pc) {
    const uint8_t load = bit(halfword, 11);
    const uint8_t byte = bit(halfword, 10);
    DecodedInstruction insn =
        base_record(halfword, pc, static_cast<InstructionKind>(23 + (load ? 0 : 1) + 2 * byte));
    set_register_offset_transfer(insn, halfword);
    insn.mem.byte = byte;
    return insn;
}

DecodedInstruction decode_thumb_signed_transfer(uint16_t halfword, uint32_t pc) {
    // By S (bit 10) and H (bit 11).
    constexpr InstructionKind kinds[4] = {InstructionKind::STRH, InstructionKind::LDRH,
                                          InstructionKind::LDRSB, InstructionKind::LDRSH};
    DecodedInstruction insn =
        base_record(halfword, pc, kinds[(bit(halfword, 10) << 1) | bit(halfword, 11)]);
    set_register_offset_transfer(insn, halfword);
    return insn;
}

DecodedInstruction decode_thumb_immediate_offset(uint16_t halfword, uint32_t pc) {
    const uint8_t load = bit(halfword, 11);
    const uint8_t byte = bit(halfword, 12);
    DecodedInstruction insn =
        base_record(halfword, pc, static_cast<InstructionKind>(23 + (load ? 0 : 1) + 2 * byte));
    set_single_transfer(insn, low_reg(halfword, 0), low_reg(halfword, 3));
    // The five-bit field counts in units of the transfer size, so it reaches 31 bytes for byte
    // transfers and 124 for words. It is scaled here because the handlers use offset_imm as it is.
    insn.mem.offset_imm = bits(halfword, 10, 6) * (byte ? 1 : 4);
    return insn;
}

DecodedInstruction decode_thumb_halfword_offset(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(
        halfword, pc, bit(halfword, 11) ? InstructionKind::LDRH : InstructionKind::STRH);
    set_single_transfer(insn, low_reg(halfword, 0), low_reg(halfword, 3));
    // Scaled to halfwords, giving even offsets from 0 to 62.
    insn.mem.offset_imm = bits(halfword, 10, 6) * 2;
    return insn;
}

DecodedInstruction decode_thumb_sp_transfer(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(
        halfword, pc, bit(halfword, 11) ? InstructionKind::LDR : InstructionKind::STR);
    set_single_transfer(insn, low_reg(halfword, 8), SP);
    // Word offsets from 0 to 1020 above r13.
    insn.mem.offset_imm = bits(halfword, 7, 0) * 4;
    return insn;
}

DecodedInstruction decode_thumb_load_address(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(halfword, pc, InstructionKind::ADD);
    insn.rd = low_reg(halfword, 8);
    // Only the register number is recorded, so the address is worked out when the instruction
    // executes. The flags are left alone.
    insn.rn = bit(halfword, 11) ? SP : PC;
    insn.op2 = immediate_operand(bits(halfword, 7, 0) * 4);
    return insn;
}

DecodedInstruction decode_thumb_sp_adjust(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn =
        base_record(halfword, pc, bit(halfword, 7) ? InstructionKind::SUB : InstructionKind::ADD);
    insn.rd = SP;
    insn.rn = SP;
    // The seven-bit field is a magnitude in words and bit 7 the direction: 0xB082 is SUB sp, sp,
    // #8, and the largest step is 508 bytes.
    insn.op2 = immediate_operand(bits(halfword, 6, 0) * 4);
    return insn;
}

DecodedInstruction decode_thumb_push_pop(uint16_t halfword, uint32_t pc) {
    const uint8_t load = bit(halfword, 11);
    const uint8_t extra = bit(halfword, 8);
    DecodedInstruction insn = base_record(halfword, pc, load ? InstructionKind::LDM : InstructionKind::STM);
    insn.block.base = SP;
    // A push stores below the stack pointer and a pop loads upward from it, so both flags follow
    // from the load bit. For a push of two registers, block_transfer starts at sp - 8 and leaves
    // sp there.
    insn.block.pre_index = !load;
    insn.block.up = load;
    insn.block.writeback = 1;
    insn.block.load = load;
    uint16_t list = static_cast<uint16_t>(bits(halfword, 7, 0));
    // The extra bit means r14 for a push and r15 for a pop, so 0xB510 gives list 0x4010 (r4, lr)
    // and 0xBD10 gives 0x8010 (r4, pc).
    if (extra) list |= load ? 0x8000 : 0x4000;
    insn.block.register_list = list;
    // Popping r15 is how a function that pushed lr returns, so it is marked both as an indirect pc
    // write and as a return.
    if (load && extra) {
        mark_indirect_pc_write(insn);
        insn.is_return = 1;
    }
    return insn;
}

DecodedInstruction decode_thumb_multiple(uint16_t halfword, uint32_t pc) {
    const uint8_t load = bit(halfword, 11);
    DecodedInstruction insn = base_record(halfword, pc, load ? InstructionKind::LDM : InstructionKind::STM);
    insn.block.base = low_reg(halfword, 8);
    insn.block.up = 1;
    insn.block.writeback = 1;
    insn.block.load = load;
    // An empty list is passed on as 0, and block_transfer gives it its special meaning. pre_index
    // stays zero, so the first word is at the base address itself.
    insn.block.register_list = static_cast<uint16_t>(bits(halfword, 7, 0));
    return insn;
}

DecodedInstruction decode_thumb_conditional_branch(uint16_t halfword, uint32_t pc) {
    // decode_thumb already sends this condition to the SWI decoder; the check gives the same
    // result when this function is called directly.
    if (bits(halfword, 11, 8) == 0b1111) return decode_thumb_swi(halfword, pc);
    DecodedInstruction insn = base_record(halfword, pc, InstructionKind::B);
    insn.cond = static_cast<uint8_t>(bits(halfword, 11, 8));
    const int32_t offset = static_cast<int8_t>(halfword & 0xFF);
    // The offset counts halfwords from the instruction's address plus 4. In 0xD0FE it is -2, so
    // the target is pc + 4 - 4, the branch itself. Unsigned arithmetic makes a negative offset
    // wrap as intended.
    insn.target = pc + 4 + static_cast<uint32_t>(offset) * 2u;
    insn.is_branch = 1;
    return insn;
}

DecodedInstruction decode_thumb_swi(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(halfword, pc, InstructionKind::SWI);
    insn.imm = bits(halfword, 7, 0);
    return insn;
}

DecodedInstruction decode_thumb_branch(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(halfword, pc, InstructionKind::B);
    // Shifting left by 21 drops the five opcode bits and puts bit 10 in the sign position; the
    // shift back extends it. For 0xE7FF this gives -1 and a target of pc + 2.
    const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(halfword) << 21) >> 21;
    insn.target = pc + 4 + static_cast<uint32_t>(offset) * 2u;
    insn.is_branch = 1;
    return insn;
}

// A long call is two halfwords, each decoded to its own record without looking at the other. Both
// are marked as writing lr, as branches and as calls.
DecodedInstruction decode_thumb_long_branch(uint16_t halfword, uint32_t pc) {
    const bool second = bit(halfword, 11);
    DecodedInstruction insn =
        base_record(halfword, pc, second ? InstructionKind::BL_LO : InstructionKind::BL_HI);
    if (second) {
        insn.imm = bits(halfword, 10, 0) * 2;
    } else {
        const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(halfword) << 21) >> 21;
        // This is the upper part of the destination, not an address to jump to. For 0xF000 at
        // 0x08000100 it is 0x08000104; a following 0xF802 contributes an imm of 4, for a
        // destination of 0x08000108.
        insn.target = pc + 4 + (static_cast<uint32_t>(offset) << 12);
    }
    insn.writes_lr = 1;
    insn.is_branch = 1;
    insn.is_call = 1;
    return insn;
}

DecodedInstruction decode_thumb_undefined(uint16_t halfword, uint32_t pc) {
    DecodedInstruction insn = base_record(halfword, pc, InstructionKind::UND);
    insn.is_undefined = 1;
    return insn;
}

DecodedInstruction decode_thumb(uint16_t halfword, uint32_t pc) {
    // The switch names every format and has no default, so a compiler that checks enumeration
    // switches can report a newly added one. Undefined leaves the switch and reaches the final
    // return.
    switch (format_table[halfword >> 8]) {
    case ThumbFormat::Shift: return decode_thumb_shift(halfword, pc);
    case ThumbFormat::AddSub: return decode_thumb_add_sub(halfword, pc);
    case ThumbFormat::Immediate: return decode_thumb_immediate(halfword, pc);
    case ThumbFormat::Alu: return decode_thumb_alu(halfword, pc);
    case ThumbFormat::HiRegister: return decode_thumb_hi_register(halfword, pc);
    case ThumbFormat::PcLoad: return decode_thumb_pc_load(halfword, pc);
    case ThumbFormat::RegisterOffset: return decode_thumb_register_offset(halfword, pc);
    case ThumbFormat::SignedTransfer: return decode_thumb_signed_transfer(halfword, pc);
    case ThumbFormat::ImmediateOffset: return decode_thumb_immediate_offset(halfword, pc);
    case ThumbFormat::HalfwordOffset: return decode_thumb_halfword_offset(halfword, pc);
    case ThumbFormat::SpTransfer: return decode_thumb_sp_transfer(halfword, pc);
    case ThumbFormat::LoadAddress: return decode_thumb_load_address(halfword, pc);
    case ThumbFormat::SpAdjust: return decode_thumb_sp_adjust(halfword, pc);
    case ThumbFormat::PushPop: return decode_thumb_push_pop(halfword, pc);
    case ThumbFormat::Multiple: return decode_thumb_multiple(halfword, pc);
    case ThumbFormat::ConditionalBranch: return decode_thumb_conditional_branch(halfword, pc);
    case ThumbFormat::Swi: return decode_thumb_swi(halfword, pc);
    case ThumbFormat::Branch: return decode_thumb_branch(halfword, pc);
    case ThumbFormat::LongBranch: return decode_thumb_long_branch(halfword, pc);
    case ThumbFormat::Undefined: break;
    }
    return decode_thumb_undefined(halfword, pc);
}

} // namespace armv4t
