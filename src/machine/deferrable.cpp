/*
 * Judges the instruction at the current pc in stages that each may refuse it. The opcode comes
 * straight from backing memory, goes through the Thumb table or the ARM cache, and is then sorted
 * by kind. Loads and stores also have their address worked out from the registers as they stand
 * before execution, and it must lie in plain memory. Whatever cannot be settled this way answers
 * false.
 */
#include "machine/deferrable.hpp"

#include "machine/bios_image.hpp"
#include "machine/bus.hpp"
#include "runtime/decode_cache.hpp"

namespace {

using armv4t::DecodedInstruction;
using armv4t::InstructionKind;

uint32_t little_endian(const uint8_t* p, uint32_t size) {
    uint32_t v = p[0] | uint32_t(p[1]) << 8;
    if (size == 4) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return v;
}

// The opcode at pc straight from the backing memory: no bus access, no
// watcher, no open-bus latch.
bool read_opcode(const gba::GbaBus& bus, uint32_t pc, uint32_t size, uint32_t& opcode) {
    if (pc <= 0x3FFF) {
        // Checks the end of the fetch too: a 4-byte opcode at 0x3FFE would end at 0x4002 and is
        // refused.
        if (pc + size > 0x4000 || !bus.bios || !bus.bios->loaded) return false;
        opcode = little_endian(bus.bios->data.data() + pc, size);
        return true;
    }
    // Alignment also keeps the masked reads below within their mask: the last ARM fetch in EWRAM
    // starts at 0x3FFFC and ends at 0x3FFFF.
    if (pc % size != 0) return false;
    switch (pc >> 24) {
    case 0x02: opcode = little_endian(bus.ewram + (pc & 0x3FFFF), size); return true;
    case 0x03: opcode = little_endian(bus.iwram + (pc & 0x7FFF), size); return true;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        const uint64_t offset = pc & 0x1FFFFFF;
        if (!bus.rom_data || offset + size > bus.rom_size) return false;
        opcode = little_endian(bus.rom_data + offset, size);
        return true;
    }
    default: return false;
    }
}

// Work RAM and video memory for every access; the cartridge above its header
// for loads only.
bool ordinary_window(uint32_t lo, uint32_t hi, bool load) {
    if (lo >= 0x02000000 && hi <= 0x03FFFFFF) return true;
    if (lo >= 0x05000000 && hi <= 0x07FFFFFF) return true;
    // Cartridge writes can reach GPIO, the mapper or the EEPROM, so stores are refused; starting
    // at 0x100 keeps loads clear of the GPIO registers at 0xC4-0xC9.
    return load && lo >= 0x08000100 && hi <= 0x09FFFFFF;
}

bool is_single_load(InstructionKind kind) {
    switch (kind) {
    case InstructionKind::LDR: case InstructionKind::LDRB: case InstructionKind::LDRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH: return true;
    default: return false;
    }
}

} // namespace

bool runtime_instruction_is_deferrable(const gba::GbaBus& bus, const GbaCpuState& cpu) {
    const uint32_t pc = cpu.R[15];
    const bool thumb = (cpu.cpsr & CPSR_T_BIT) != 0;
    const uint32_t size = thumb ? 2 : 4;
    uint32_t opcode = 0;
    if (!read_opcode(bus, pc, size, opcode)) return false;
    // 0x4800 starts the PC-relative loads, the first Thumb encodings that access memory.
    if (thumb && opcode < 0x4800) return true;  // shifts, add/subtract, immediates, ALU, hi-register ops and BX

    const DecodedInstruction& insn =
        thumb ? g_thumb_decode_table.get(uint16_t(opcode)) : g_arm_decode_cache.get(opcode);
    if (insn.is_undefined || insn.kind == 0 || insn.kind >= armv4t::instruction_kind_count) return false;

    // r15 as an operand: the pipeline's view of the pc.
    const uint32_t pc_operand = thumb ? (pc + 4) & ~3u : pc + 8;
    // Thumb at 0x08000102 yields 0x08000104, ARM at 0x08000100 yields 0x08000108.
    auto reg = [&](uint8_t r) { return r == 15 ? pc_operand : cpu.R[r]; };

    const InstructionKind kind = armv4t::kind_of(insn);
    switch (kind) {
    case InstructionKind::BLX: case InstructionKind::SWP: case InstructionKind::SWPB:
    case InstructionKind::SWI:
        return false;
    case InstructionKind::LDR: case InstructionKind::STR: case InstructionKind::LDRB:
    case InstructionKind::STRB: case InstructionKind::LDRH: case InstructionKind::STRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH: {
        const armv4t::MemoryOperand& m = insn.mem;
        uint32_t offset = m.offset_imm;
        if (m.offset_is_register) {
            const armv4t::ShiftedRegister& s = m.offset;
            // Only immediate left shifts of 0 to 4 are worked out here; other register offsets
            // count as not deferrable.
            if (s.by_register || s.shift != uint8_t(armv4t::ShiftType::LSL) || s.amount > 4) return false;
            offset = reg(s.rm) << s.amount;
        }
        const uint32_t base = reg(m.base);
        // Post-indexed forms access the unmodified base.
        const uint32_t address = m.pre_index ? (m.up ? base + offset : base - offset) : base;
        // Tests the whole aligned word, which covers each access size.
        return ordinary_window(address & ~3u, address | 3u, is_single_load(kind));
    }
    case InstructionKind::LDM: case InstructionKind::STM: {
        // Any block of up to 16 words lies within 64 bytes of its base.
        const uint32_t b = reg(insn.block.base);
        // Keeps b - 64 from wrapping below zero; the hi < lo test catches b + 64 wrapping at the
        // top.
        if (b <= 63) return false;
        const uint32_t lo = b - 64, hi = b + 64;
        if (hi < lo) return false;
        // The margin is conservative: base 0x02000020 gives lo 0x01FFFFE0 and is refused, even if
        // the transfer runs upward.
        return ordinary_window(lo, hi, kind == InstructionKind::LDM);
    }
    default:
        // Data processing, branches, BX, the BL halves, multiplies, MRS and MSR.
        return true;
    }
}
