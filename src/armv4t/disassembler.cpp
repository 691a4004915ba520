/*
 * Turns one decoded instruction into a line of text. The line starts with a common head of
 * address, instruction set and mnemonic; a switch on the kind then picks the operand layout, with
 * helpers for second operands, memory operands and register lists. The pieces are appended in
 * order to one string that the caller owns, and the only shared data are constant name tables.
 * Nothing is decoded again here: the text comes from the record's fields, and kinds without a
 * layout of their own show the raw word.
 */
#include "armv4t/disassembler.hpp"

#include <cstdio>

namespace armv4t {
namespace {

// Indexed by the kind's number, so the order must follow InstructionKind; a kind added there needs
// its name at the same position here.
constexpr const char* mnemonics[instruction_kind_count] = {
    "UND", "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq",
    "cmp", "cmn", "orr", "mov", "bic", "mvn", "b", "bl", "bx", "blx", "bl.hi",
    "bl.lo", "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldm",
    "stm", "swp", "swpb", "mul", "mla", "umull", "umlal", "smull", "smlal", "swi",
    "mrs", "msr",
};

// Entry 14 (always) is empty, so unconditional instructions show a bare mnemonic.
constexpr const char* condition_suffixes[16] = {
    "eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
    "hi", "ls", "ge", "lt", "gt", "le", "", "nv",
};

// printf-style formatting into a 96-byte buffer appended to `out`.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
    char buffer[96];
    // snprintf returns the length the whole text would need, not what it stored, so a longer text
    // is cut to the 95 characters that fit before the terminator.
    const int length = std::snprintf(buffer, sizeof buffer, format, args...);
    if (length <= 0) return;
    const size_t n = static_cast<size_t>(length);
    out.append(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

void format_memory_operand(std::string& out, const DecodedInstruction& insn) {
    const MemoryOperand& mem = insn.mem;
    append(out, "r%u,[r%u", unsigned{insn.rd}, unsigned{mem.base});
    // The bracket's place shows the indexing: pre-indexed gives "r0,[r1,#0x4]", post-indexed
    // "r0,[r1],#0x4".
    if (!mem.pre_index) out += ']';
    if (mem.offset_is_register)
        append(out, ",%sr%u", mem.up ? "+" : "-", unsigned{mem.offset.rm});
    else if (mem.offset_imm != 0)
        append(out, ",#%s0x%x", mem.up ? "" : "-", mem.offset_imm);
    if (mem.pre_index) {
        out += ']';
        // Post-indexed forms also carry the writeback flag, but their syntax already implies it,
        // so only pre-indexed ones get the mark.
        if (mem.writeback) out += '!';
    }
}

void format_register_list(std::string& out, const BlockTransfer& block) {
    append(out, "r%u%s%s,", unsigned{block.base}, block.writeback ? "!" : "",
           block.user_bank ? "^" : "");
    out += '{';
    bool first = true;
    for (unsigned i = 0; i < 16; ++i) {
        // Registers come out in ascending order whatever the transfer direction; list 0x4003 gives
        // "{r0,r1,r14}", an empty one "{}".
        if (!(block.register_list & (1u << i))) continue;
        if (!first) out += ',';
        char name[8];
        std::snprintf(name, sizeof name, "r%u", i);
        out += name;
        first = false;
    }
    out += '}';
}

} // namespace

const char* mnemonic(uint16_t kind) {
    return kind < instruction_kind_count ? mnemonics[kind] : "?";
}

const char* condition_suffix(uint8_t cond) {
    return cond < 16 ? condition_suffixes[cond] : "??";
}

void format_operand2(std::string& out, const Operand2& op2) {
    if (!op2.is_register) {
        append(out, "#0x%x", op2.imm);
        return;
    }
    const ShiftedRegister& reg = op2.reg;
    append(out, "r%u", unsigned{reg.rm});
    // LSL by an immediate 0 leaves the register unchanged, so it prints as the bare register.
    if (reg.shift == 0 && reg.by_register == 0 && reg.amount == 0) return;
    static constexpr const char* shift_names[5] = {"lsl", "lsr", "asr", "ror", "rrx"};
    out += ',';
    out += reg.shift < 5 ? shift_names[reg.shift] : "?";
    // RRX rotates by exactly one bit and has no amount to print.
    if (reg.shift == static_cast<uint8_t>(ShiftType::RRX)) return;
    if (reg.by_register)
        append(out, " r%u", unsigned{reg.amount});
    else
        append(out, " #%u", unsigned{reg.amount});
}

std::string disassemble(const DecodedInstruction& insn) {
    std::string out;
    // The condition comes before the flag suffix: an ARM ADD with EQ and S set at 0x08000100
    // starts "08000100 A addeqs ".
    append(out, "%08x %s %s%s%s ", insn.pc, insn.thumb ? "T" : "A", mnemonic(insn.kind),
           condition_suffix(insn.cond), insn.set_flags ? "s" : "");
    // Tested before the switch so that an undefined instruction never has its operand fields
    // printed.
    if (insn.is_undefined) {
        append(out, "raw=0x%08x", insn.raw);
        return out;
    }
    switch (static_cast<InstructionKind>(insn.kind)) {
    case InstructionKind::AND: case InstructionKind::EOR: case InstructionKind::SUB:
    case InstructionKind::RSB: case InstructionKind::ADD: case InstructionKind::ADC:
    case InstructionKind::SBC: case InstructionKind::RSC: case InstructionKind::ORR:
    case InstructionKind::BIC:
        append(out, "r%u,r%u,", unsigned{insn.rd}, unsigned{insn.rn});
        format_operand2(out, insn.op2);
        break;
    case InstructionKind::TST: case InstructionKind::TEQ: case InstructionKind::CMP:
    case InstructionKind::CMN:
        append(out, "r%u,", unsigned{insn.rn});
        format_operand2(out, insn.op2);
        break;
    case InstructionKind::MOV: case InstructionKind::MVN:
        append(out, "r%u,", unsigned{insn.rd});
        format_operand2(out, insn.op2);
        break;
    case InstructionKind::B: case InstructionKind::BL: case InstructionKind::BL_HI:
    case InstructionKind::BL_LO:
        append(out, "0x%08x", insn.target);
        break;
    case InstructionKind::BX: case InstructionKind::BLX:
        append(out, "r%u", unsigned{insn.rm});
        break;
    case InstructionKind::LDR: case InstructionKind::STR: case InstructionKind::LDRB:
    case InstructionKind::STRB: case InstructionKind::LDRH: case InstructionKind::STRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH:
        format_memory_operand(out, insn);
        break;
    case InstructionKind::LDM: case InstructionKind::STM:
        format_register_list(out, insn.block);
        break;
    case InstructionKind::MUL:
        append(out, "r%u,r%u,r%u", unsigned{insn.rd}, unsigned{insn.rm}, unsigned{insn.rs});
        break;
    case InstructionKind::MLA:
        append(out, "r%u,r%u,r%u,r%u", unsigned{insn.rd}, unsigned{insn.rm}, unsigned{insn.rs},
               unsigned{insn.rn});
        break;
    case InstructionKind::SWI:
        append(out, "#0x%x", insn.imm);
        break;
    case InstructionKind::MRS:
        append(out, "r%u,%s", unsigned{insn.rd}, insn.use_spsr ? "spsr" : "cpsr");
        break;
    case InstructionKind::MSR: {
        // Zeroed and one longer than the four possible letters, so the string stays terminated; a
        // mask of 9 gives "cf".
        char fields[5] = {};
        int n = 0;
        for (int i = 0; i < 4; ++i)
            if (insn.psr_fields & (1u << i)) fields[n++] = "cxsf"[i];
        append(out, "%s_%s,", insn.use_spsr ? "spsr" : "cpsr", fields);
        if (insn.op2.is_register)
            append(out, "r%u", unsigned{insn.op2.reg.rm});
        else
            append(out, "#0x%x", insn.op2.imm);
        break;
    }
    // Reached by the swaps and the long multiplies, among others.
    default:
        append(out, "raw=0x%08x", insn.raw);
        break;
    }
    return out;
}

} // namespace armv4t
