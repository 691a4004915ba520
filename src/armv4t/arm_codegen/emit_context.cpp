/*
 * Supplies the names and address texts that generated code is built from, and answers questions
 * about a decoded instruction: whether it may join a region or a batch, which flags it reads and
 * writes, and which literal it loads. Address texts hang on pc_base: when it is empty an address
 * becomes a literal, otherwise an offset from the run-time base. The ROM literal helpers share one
 * address and width calculation, so the test that accepts a load and the read of its value agree
 * on the bytes. No state is kept between calls.
 */
#include "armv4t/arm_codegen/emit_context.hpp"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace armv4t {

void appendf(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the copy serves the second pass when the text doesn't
    // fit. With the terminator, 511 characters still fit the buffer and 512 don't. Formatting ends
    // before the append, so arguments may point into out.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        throw std::runtime_error("appendf: formatting failed");
    }
    if (static_cast<size_t>(length) < sizeof buffer) {
        va_end(again);
        out.append(buffer, static_cast<size_t>(length));
        return;
    }
    std::vector<char> heap(static_cast<size_t>(length) + 1);
    std::vsnprintf(heap.data(), heap.size(), format, again);
    va_end(again);
    out.append(heap.data(), static_cast<size_t>(length));
}

std::string hex_literal(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08Xu", value);
    return text;
}

std::string lower_hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string pc_suffix(uint32_t pc) {
    char text[16];
    std::snprintf(text, sizeof text, "_%08X", pc);
    return text;
}

std::string cycle_var_name(uint32_t pc) { return "_cyc" + pc_suffix(pc); }

std::string pc_expr(uint32_t pc, const EmitContext& context) {
    if (context.pc_base.empty()) return hex_literal(pc);
    // The parentheses let callers append operators. With a range start of 0x03000000, pc
    // 0x03000010 becomes the base plus 0x00000010u.
    return "(" + context.pc_base + " + " + hex_literal(pc - context.range_start) + ")";
}

std::string reg_read_expr(uint32_t reg, uint32_t pc, bool thumb, const EmitContext& context) {
    if (reg == 15) return pc_expr(pc + (thumb ? 4 : 8), context);
    return reg_name(reg);
}

std::string stored_pc_expr(uint32_t pc, bool thumb, const EmitContext& context) {
    if (!thumb) return pc_expr(pc + 12, context);
    // Bit 1 of pc + 4 is cleared before 4 is added, so 0x08000000 and 0x08000002 both give
    // 0x08000008.
    if (context.pc_base.empty()) return hex_literal(((pc + 4) & ~2u) + 4);
    return "((" + pc_expr(pc + 4, context) + " & ~2u) + 4u)";
}

const uint32_t* find_noreturn_target(const EmitCallMap* map, uint32_t pc) {
    if (!map) return nullptr;
    auto it = map->find(pc);
    return it == map->end() ? nullptr : &it->second;
}

bool region_eligible(const DecodedInstruction& insn) {
    if (insn.is_undefined || insn.is_branch || insn.writes_pc) return false;
    const uint16_t k = insn.kind;
    if (k >= 9 && k <= 12) return true;  // compares
    if ((k >= 1 && k <= 8) || (k >= 13 && k <= 16)) return insn.rd != 15;
    if (k >= 23 && k <= 30) return insn.rd != 15;
    return false;
}

bool batch_eligible(const DecodedInstruction& insn) {
    if (insn.is_undefined) return false;
    // These are accepted ahead of the branch test below, which turns away other branches.
    if (kind_of(insn) == InstructionKind::B || kind_of(insn) == InstructionKind::BL_HI) return true;
    if (batch_transfer(insn)) return true;
    if (insn.is_branch || insn.writes_pc) return false;
    const uint16_t k = insn.kind;
    if (k >= 1 && k <= 16) return insn.rd != 15;
    if (k >= 35 && k <= 40) return insn.rd != 15 && insn.rn != 15;
    if (k >= 23 && k <= 30) return insn.rd != 15 && (insn.mem.base != 15 || rom_literal_load(insn));
    if (k == 31 || k == 32)
        return insn.block.register_list != 0 && !(insn.block.register_list & 0x8000) && !insn.block.user_bank &&
               insn.block.base != 15;
    return false;
}

bool batch_transfer(const DecodedInstruction& insn) {
    if (insn.is_undefined || insn.cond != COND_AL) return false;
    const InstructionKind kind = kind_of(insn);
    if (kind == InstructionKind::BL) return insn.target != insn.pc + 4;  // not a read of the pc
    return kind == InstructionKind::BL_LO || kind == InstructionKind::BX;
}

namespace {

uint32_t literal_width(uint16_t kind) { return kind == 23 ? 4u : (kind == 27 || kind == 30) ? 2u : 1u; }

uint32_t literal_address(const DecodedInstruction& insn) {
    // Thumb aligns the base to a word: at 0x08000002 with an offset of 8 the literal lies at
    // 0x0800000C.
    const uint32_t base = insn.thumb ? (insn.pc + 4u) & ~3u : insn.pc + 8u;
    return insn.mem.up ? base + insn.mem.offset_imm : base - insn.mem.offset_imm;
}

}  // namespace

bool rom_literal_load(const DecodedInstruction& insn) {
    const uint16_t k = insn.kind;
    const bool load = k == 23 || k == 25 || k == 27 || k == 29 || k == 30;
    const MemoryOperand& mem = insn.mem;
    if (!load || mem.base != 15 || mem.offset_is_register || mem.writeback || !mem.pre_index) return false;
    const uint32_t address = literal_address(insn);
    const uint32_t width = literal_width(k);
    const uint32_t offset = address & 0x1FFFFFFu;
    const bool rom = (address >> 24) >= 0x08u && (address >> 24) <= 0x0Du && ((address + width - 1u) >> 24) == (address >> 24);
    // Offsets 0xC0 to 0xCB are excluded, even by partial overlap: a word at 0xBC ends at 0xC0 and
    // passes, one at 0xBE doesn't.
    return rom && (offset + width <= 0xC0u || offset >= 0xCCu);
}

bool rom_literal_value(const DecodedInstruction& insn, const EmitContext& context, uint32_t& value) {
    if (!context.image || !rom_literal_load(insn)) return false;
    const uint32_t address = literal_address(insn), width = literal_width(insn.kind);
    // This CPU rotates the result of a misaligned word load, so the plain byte assembly below
    // would give a different value. The base check keeps the subtraction from wrapping.
    if ((address & (width - 1u)) != 0 || address < context.image_base) return false;
    const uint64_t offset = address - context.image_base;
    if (offset + width > context.image_size) return false;
    const uint8_t* p = context.image + offset;
    uint32_t raw = 0;
    for (uint32_t i = 0; i < width; ++i) raw |= uint32_t(p[i]) << (8 * i);
    switch (insn.kind) {
    case 29: value = uint32_t(int32_t(int8_t(raw))); break;    // LDRSB
    case 30: value = uint32_t(int32_t(int16_t(raw))); break;   // LDRSH
    default: value = raw; break;
    }
    return true;
}

uint8_t flags_written(const DecodedInstruction& insn) {
    const uint16_t k = insn.kind;
    // Multiplies give 0 even with S set; lower_multiply emits their N and Z update without looking
    // at flags_live.
    if (!insn.set_flags || k < 1 || k > 16) return 0;
    switch (kind_of(insn)) {
    case InstructionKind::SUB: case InstructionKind::RSB: case InstructionKind::ADD: case InstructionKind::ADC:
    case InstructionKind::SBC: case InstructionKind::RSC: case InstructionKind::CMP: case InstructionKind::CMN:
        return kFlagN | kFlagZ | kFlagC | kFlagV;
    default: break;
    }
    const ShiftedRegister& reg = insn.op2.reg;
    // An LSL by 0 or an unrotated immediate leaves C alone. With a shift by register the count is
    // unknown here, so C is taken as written.
    const bool carry_kept = insn.op2.is_register
                                ? !reg.by_register && reg.shift == uint8_t(ShiftType::LSL) && reg.amount == 0
                                : insn.op2.imm_carry == 2;
    return carry_kept ? kFlagN | kFlagZ : kFlagN | kFlagZ | kFlagC;
}

uint8_t flags_read(const DecodedInstruction& insn) {
    // The condition isn't looked at more closely: whichever it is, the four flags are taken as
    // read.
    if (insn.cond != COND_AL) return kFlagN | kFlagZ | kFlagC | kFlagV;
    const InstructionKind kind = kind_of(insn);
    if (kind == InstructionKind::ADC || kind == InstructionKind::SBC || kind == InstructionKind::RSC) return kFlagC;
    const ShiftedRegister& reg = insn.op2.reg;
    if (insn.kind >= 1 && insn.kind <= 16 && insn.op2.is_register) {
        // A run-time count of 0 passes the old C through, which matters when the instruction sets
        // flags.
        if (reg.by_register) return insn.set_flags ? kFlagC : 0;
        if (reg.shift == uint8_t(ShiftType::RRX) || (reg.shift == uint8_t(ShiftType::ROR) && reg.amount == 0))
            return kFlagC;
    }
    return 0;
}

bool decode_at(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t pc, bool thumb,
               DecodedInstruction& out) {
    if (!image || pc < image_base) return false;
    // Held in 64 bits so that adding the size can't wrap. When the bytes don't fit in the image,
    // out is left as it was.
    const uint64_t offset = pc - image_base;
    const uint64_t size = thumb ? 2 : 4;
    if (offset + size > image_size) return false;
    const uint8_t* p = image + offset;
    if (thumb) {
        out = decode_thumb(static_cast<uint16_t>(p[0] | p[1] << 8), pc);
    } else {
        out = decode_arm(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, pc);
    }
    return true;
}

}  // namespace armv4t
