// Free predicates over one decoded instruction, and the register and stack
// tracking helpers of the body walk.
#include <bit>

#include "finder/function_finder.hpp"

namespace armv4t {

// Conservative test for dropping facts: a call, SWI or UND counts as writing every register, and
// conditional instructions count as if executed. Kinds not listed are assumed to have rd as their
// one destination.
bool writes_register(const DecodedInstruction& insn, unsigned reg) {
    if (insn.is_call) return true;
    switch (kind_of(insn)) {
    case InstructionKind::SWI:
    case InstructionKind::UND: return true;
    case InstructionKind::TST:
    case InstructionKind::TEQ:
    case InstructionKind::CMP:
    case InstructionKind::CMN:
    case InstructionKind::B:
    case InstructionKind::BX:
    case InstructionKind::MSR: return false;
    case InstructionKind::LDR:
    case InstructionKind::LDRB:
    case InstructionKind::LDRH:
    case InstructionKind::LDRSB:
    case InstructionKind::LDRSH: return reg == insn.rd || (insn.mem.writeback && reg == insn.mem.base);
    case InstructionKind::STR:
    case InstructionKind::STRB:
    case InstructionKind::STRH: return insn.mem.writeback && reg == insn.mem.base;
    case InstructionKind::LDM:
        return (insn.block.register_list >> reg & 1u) || (insn.block.writeback && reg == insn.block.base);
    case InstructionKind::STM: return insn.block.writeback && reg == insn.block.base;
    // Long multiplies produce two result registers, held in rd and rn.
    case InstructionKind::UMULL:
    case InstructionKind::UMLAL:
    case InstructionKind::SMULL:
    case InstructionKind::SMLAL: return reg == insn.rd || reg == insn.rn;
    default: return reg == insn.rd;
    }
}

// Offset of reg's slot from the base before the transfer, or from the written-back base on
// request. Lower registers sit at lower addresses in either direction, so k counts the listed
// registers below reg. Example: STMDB r13!, {r4, r5, r14} has n = 3 and k = 2 for r14, giving 8 -
// 12 = -4, or 8 from the written-back base.
std::optional<int32_t> block_slot_offset(const DecodedInstruction& insn, unsigned reg,
                                         bool from_written_back_base) {
    const BlockTransfer& b = insn.block;
    int32_t offset = 0;
    int32_t move = 0;
    if (b.register_list == 0) {
        // An empty list transfers R15 alone and moves the base by 64 bytes.
        if (reg != 15) return std::nullopt;
        if (b.up) {
            offset = b.pre_index ? 4 : 0;
            move = 64;
        } else {
            offset = b.pre_index ? -64 : -60;
            move = -64;
        }
    } else {
        if (reg > 15 || !(b.register_list >> reg & 1u)) return std::nullopt;
        const int32_t n = std::popcount(b.register_list);
        const int32_t k = std::popcount(static_cast<uint16_t>(b.register_list & ((1u << reg) - 1u)));
        if (b.up) {
            offset = 4 * k + (b.pre_index ? 4 : 0);
            move = 4 * n;
        } else {
            offset = 4 * k + 4 * ((b.pre_index ? 0 : 1) - n);
            move = -4 * n;
        }
    }
    // Without writeback the base never moved, so the request changes nothing.
    if (from_written_back_base && b.writeback) offset -= move;
    return offset;
}

// Only offset_imm is applied, so register-offset forms must be ruled out before the call.
std::optional<uint32_t> eval_address(bool thumb, const DecodedInstruction& insn,
                                     const TrackedRegister* registers) {
    const unsigned rn = insn.mem.base;
    uint32_t base = 0;
    if (rn == 15) {
        // Thumb pc reads 4 ahead and word-aligned: pc 0x102 gives 0x104.
        base = thumb ? ((insn.pc + 4) & ~3u) : insn.pc + 8;
    } else {
        if (rn > 15 || !registers[rn].known) return std::nullopt;
        base = registers[rn].value;
    }
    // Post-indexed forms access the unmodified base; the offset matters only to writeback.
    if (!insn.mem.pre_index) return base;
    return insn.mem.up ? base + insn.mem.offset_imm : base - insn.mem.offset_imm;
}

// Resolves the base through its alias so that one slot reached by two registers gets one key: with
// r7 known as r13 + 8, [r7, #4] becomes r13 + 12.
std::optional<RegisterOffset> base_plus_offset(const RegisterAlias* aliases, const DecodedInstruction& insn) {
    if (insn.mem.offset_is_register || insn.mem.base > 14) return std::nullopt;
    int32_t offset = 0;
    if (insn.mem.pre_index) {
        const int32_t imm = static_cast<int32_t>(insn.mem.offset_imm);
        offset = insn.mem.up ? imm : -imm;
    }
    const RegisterAlias& alias = aliases[insn.mem.base];
    if (alias.valid) return RegisterOffset{alias.base_reg, offset + alias.delta};
    return RegisterOffset{insn.mem.base, offset};
}

// Expects an array of eight slots. Searching for the key before a free slot keeps each (reg,
// offset) pair unique.
void memo_put(StackSlotMemo* memo, uint8_t reg, int32_t offset, uint32_t value) {
    for (int i = 0; i < 8; ++i) {
        if (memo[i].valid && memo[i].reg == reg && memo[i].offset == offset) {
            memo[i].value = value;
            return;
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (!memo[i].valid) {
            memo[i] = {1, reg, offset, value};
            return;
        }
    }
    // When all slots are taken, slot 0 is sacrificed.
    memo[0] = {1, reg, offset, value};
}

} // namespace armv4t
