// The interpreter's decoded instructions, direct-mapped by pc, and the
// steps' shared bookkeeping after an instruction.
#include "runtime/interp_slots.hpp"

#include "armv4t/idle_loop.hpp"

#include "runtime/core_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/trace.hpp"

namespace tolvane::interp {

DecodedSlot g_decoded_slots[kDecodedSlots];

namespace {

// Whether the instruction may read or write the banked registers or the
// SPSRs: a PSR transfer, an exception entry, a block transfer of the user
// registers, an S-suffixed write of r15 (exception return, or an SPSR copy
// by a compare), or one the interpreter refuses. Every other instruction
// sees R0-R15 and the CPSR alone and cannot change the mode.
bool touches_banks(const armv4t::DecodedInstruction& insn) {
    using armv4t::InstructionKind;
    switch (armv4t::kind_of(insn)) {
    case InstructionKind::UND:
    case InstructionKind::BLX:
    case InstructionKind::MRS:
    case InstructionKind::MSR:
    case InstructionKind::SWI: return true;
    case InstructionKind::LDM:
    case InstructionKind::STM: return insn.block.user_bank != 0;
    default: return insn.is_undefined || (insn.set_flags && insn.rd == 15);
    }
}

// A PSR transfer a straight run takes over the whole record in place: an
// MRS into a register other than r15, and an MSR into the SPSR or into the
// CPSR's flags alone (no control byte: the mode, the state and the interrupt
// masks stay).
bool psr_in_place(const armv4t::DecodedInstruction& insn) {
    using armv4t::InstructionKind;
    if (insn.is_undefined) return false;
    switch (armv4t::kind_of(insn)) {
    case InstructionKind::MRS: return insn.rd != 15;
    case InstructionKind::MSR: return insn.use_spsr || (insn.psr_fields & 1u) == 0;
    default: return false;
    }
}

// An instruction of the whole step that touches no memory and may change the
// mode: an MSR into the CPSR's control byte, or an exception return by a
// data-processing write of r15 with S.
bool mode_change(const armv4t::DecodedInstruction& insn) {
    using armv4t::InstructionKind;
    if (insn.is_undefined) return false;
    const InstructionKind kind = armv4t::kind_of(insn);
    if (kind == InstructionKind::MSR) return !insn.use_spsr && (insn.psr_fields & 1u) != 0;
    return kind >= InstructionKind::AND && kind <= InstructionKind::MVN && insn.set_flags && insn.rd == 15;
}

// Whether the instruction reads or writes guest data memory, and whether it
// writes registers between its accesses (a block load), so that the register
// file it had before it is gone by its second access.
enum class DataAccess : uint8_t { None, Plain, LoadsBetween };

DataAccess data_access(const armv4t::DecodedInstruction& insn) {
    using armv4t::InstructionKind;
    switch (armv4t::kind_of(insn)) {
    case InstructionKind::LDR: case InstructionKind::STR: case InstructionKind::LDRB:
    case InstructionKind::STRB: case InstructionKind::LDRH: case InstructionKind::STRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH: case InstructionKind::STM:
    case InstructionKind::SWP: case InstructionKind::SWPB: return DataAccess::Plain;
    case InstructionKind::LDM: return DataAccess::LoadsBetween;
    default: return DataAccess::None;
    }
}

// The longest loop body looked at for an idle loop: a poll is a read, a
// test and the branch, a few more where it masks or counts.
constexpr uint32_t kIdleBodyLimit = 16;

// Whether the branch closes a loop that may be idle, its body read from the
// code region it runs in (none where the BIOS or nothing holds it).
bool idle_site(const armv4t::DecodedInstruction& insn) {
    const tolvane::RuntimeCodeRegion& code = runtime_code_region();
    const uint32_t width = insn.thumb ? 2u : 4u;
    return armv4t::closes_idle_loop(insn, kIdleBodyLimit, [&](uint32_t pc, armv4t::DecodedInstruction& out) {
        const uint8_t* host = code.at(pc, width);
        if (!host) return false;
        uint32_t word = 0;
        std::memcpy(&word, host, width);
        out = insn.thumb ? armv4t::decode_thumb(uint16_t(word), pc) : armv4t::decode_arm(word, pc);
        return true;
    });
}

void fill(DecodedSlot& slot, uint32_t pc, uint32_t raw, bool thumb) {
    slot.insn = thumb ? armv4t::decode_thumb(uint16_t(raw), pc) : armv4t::decode_arm(raw, pc);
    slot.key = pc | uint32_t(thumb);
    slot.raw = raw;
    slot.banks = touches_banks(slot.insn);
    slot.psr_in_place = psr_in_place(slot.insn);
    slot.mode_change = mode_change(slot.insn);
    slot.idle_site = idle_site(slot.insn);
    slot.handler = armv4t::select_handler<ForceInterpBus>(slot.insn);
    const armv4t::exec::StatusCycles counted = armv4t::exec::status_cycles(slot.insn);
    slot.kept = counted.kept;
    slot.written = counted.written;
    slot.taken = uint8_t(counted.written + (counted.branch ? 0 : 2));
    const DataAccess memory = data_access(slot.insn);
    slot.form = slot.banks                          ? LoopForm::Whole
                : memory == DataAccess::LoadsBetween ? LoopForm::BlockLoad
                : memory == DataAccess::Plain        ? LoopForm::Access
                : counted.applies                    ? LoopForm::Counted
                                                     : LoopForm::Timed;
    if (slot.form == LoopForm::Counted) slot.run.counted = slot.handler;
    else slot.run.timed = armv4t::select_handler<QuickInterpBus>(slot.insn);
}

// The same word decoded at another address differs only in `pc` and in the
// pc-relative `target`, so a slot that already holds it is moved instead of
// decoded again (code that repeats a word, such as zeroed memory).
[[gnu::always_inline]] inline void move_slot(DecodedSlot& slot, uint32_t pc, bool thumb) {
    slot.insn.target += pc - slot.insn.pc;
    slot.insn.pc = pc;
    slot.key = pc | uint32_t(thumb);
}

} // namespace

const DecodedSlot& decoded_again(DecodedSlot& slot, uint32_t pc, uint32_t raw, bool thumb) {
    // A branch elsewhere closes another loop, if any.
    if (slot.raw == raw && (slot.key & 1u) == uint32_t(thumb) &&
        armv4t::kind_of(slot.insn) != armv4t::InstructionKind::B) move_slot(slot, pc, thumb);
    else fill(slot, pc, raw, thumb);
    return slot;
}

const DecodedSlot& decoded_at(uint32_t pc, bool thumb) {
    return decoded(pc, thumb ? runtime_fetch16(pc) : runtime_fetch32(pc), thumb);
}

void refresh_bios_latch() {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    uint32_t pc = g_cpu.R[15];
    port.bios_readable = pc <= 0x3FFF;
    // While the BIOS halts, protected reads return the opcode it would have prefetched.
    if (port.halted && pc <= 0x3FFF && port.prefetched_opcode)
        port.bios_latch = port.prefetched_opcode(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

void watch_interpreted_branch(uint32_t from, bool was_thumb) {
    const uint32_t next = g_cpu.R[15] & ~1u;
    if (next == from + (was_thumb ? 2u : 4u)) return;
    for (uint32_t i = 0; i < g_runtime_watch_pcs.count && i < 4; ++i) {
        if (g_runtime_watch_pcs.pcs[i] != next) continue;
        const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
        if (g_runtime_watch_pcs.callback && !runtime_has_native_code(next, thumb))
            g_runtime_watch_pcs.callback(next, thumb);
        return;
    }
}

} // namespace tolvane::interp
