// One guest instruction on the reference interpreter over g_cpu and the
// execution core's memory paths: the forced interpreter step, and the step
// the interpreter bridge runs in its loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armv4t/interpreter/interpreter.hpp"
#include "common/env_switch.hpp"
#include "runtime/core_state.hpp"
#include "runtime/fast_paths.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/probes.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"

namespace {

void load_banks(const GbaCpuState& src, armv4t::CpuState& dst) {
    std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
    std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
    std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
    std::memcpy(dst.r8_r12_usr, src.r8_r12_usr, sizeof dst.r8_r12_usr);
    std::memcpy(dst.r8_r12_fiq, src.r8_r12_fiq, sizeof dst.r8_r12_fiq);
}

void load_live(const GbaCpuState& src, armv4t::CpuState& dst) {
    std::memcpy(dst.r, src.R, sizeof dst.r);
    armv4t::unpack_cpsr(dst, src.cpsr);
}

} // namespace

void interp_state_from_runtime(const GbaCpuState& src, armv4t::CpuState& dst) {
    load_live(src, dst);
    load_banks(src, dst);
}

void interp_state_to_runtime(const armv4t::CpuState& src, GbaCpuState& dst) {
    std::memcpy(dst.R, src.r, sizeof dst.R);
    dst.cpsr = armv4t::packed_cpsr(src);
    std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
    std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
    std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
    std::memcpy(dst.r8_r12_usr, src.r8_r12_usr, sizeof dst.r8_r12_usr);
    std::memcpy(dst.r8_r12_fiq, src.r8_r12_fiq, sizeof dst.r8_r12_fiq);
}

namespace {

// The banked copies change only in an instruction that may touch them, and
// there only with the mode, an exception return, an MSR (which may write the
// SPSR) or a block transfer of the user registers ("^"); every other step
// writes back the live registers and the CPSR alone.
void store_step_state(const armv4t::CpuState& src, GbaCpuState& dst, const armv4t::DecodedInstruction& insn,
                      bool may_touch_banks, armv4t::ExecStatus status, uint8_t mode_before) {
    using armv4t::InstructionKind;
    using armv4t::kind_value;
    const bool banks = may_touch_banks && (src.mode != mode_before || status == armv4t::ExecStatus::ModeRestored ||
                       insn.kind == kind_value(InstructionKind::MSR) ||
                       (insn.block.user_bank && (insn.kind == kind_value(InstructionKind::LDM) ||
                                                 insn.kind == kind_value(InstructionKind::STM))));
    if (banks) {
        interp_state_to_runtime(src, dst);
        return;
    }
    std::memcpy(dst.R, src.r, sizeof dst.R);
    dst.cpsr = armv4t::packed_cpsr(src);
}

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

// Whether the instruction reads or writes guest data memory.
bool accesses_memory(const armv4t::DecodedInstruction& insn) {
    using armv4t::InstructionKind;
    switch (armv4t::kind_of(insn)) {
    case InstructionKind::LDR: case InstructionKind::STR: case InstructionKind::LDRB:
    case InstructionKind::STRB: case InstructionKind::LDRH: case InstructionKind::STRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH: case InstructionKind::LDM:
    case InstructionKind::STM: case InstructionKind::SWP: case InstructionKind::SWPB: return true;
    default: return false;
    }
}

// Instructions decoded at their own address, direct-mapped by pc. A slot
// answers only for the same address, state and instruction word, so code
// that is rewritten or run in the other state is decoded afresh.
struct DecodedSlot {
    uint32_t pc;
    uint32_t raw;
    uint8_t state;  // 0 empty, 1 ARM, 2 Thumb
    bool banks;     // touches_banks(insn)
    bool memory;    // accesses_memory(insn)
    armv4t::DecodedInstruction insn;
    armv4t::Handler<tolvane::ForceInterpBus> handler; // select_handler(insn)
};
constexpr uint32_t kDecodedSlots = 4096;
DecodedSlot g_decoded_slots[kDecodedSlots];

[[gnu::noinline]] void fill(DecodedSlot& slot, uint32_t pc, uint32_t raw, uint8_t state) {
    slot.insn = state == 2 ? armv4t::decode_thumb(uint16_t(raw), pc) : armv4t::decode_arm(raw, pc);
    slot.pc = pc;
    slot.raw = raw;
    slot.state = state;
    slot.banks = touches_banks(slot.insn);
    slot.memory = accesses_memory(slot.insn);
    slot.handler = armv4t::select_handler<tolvane::ForceInterpBus>(slot.insn);
}

// The same word decoded at another address differs only in `pc` and in the
// pc-relative `target`, so a slot that already holds it is moved instead of
// decoded again (code that repeats a word, such as zeroed memory).
[[gnu::always_inline]] inline void move_slot(DecodedSlot& slot, uint32_t pc) {
    slot.insn.target += pc - slot.pc;
    slot.insn.pc = pc;
    slot.pc = pc;
}

[[gnu::always_inline]] inline const DecodedSlot& decoded(uint32_t pc, uint32_t raw, bool thumb) {
    const uint8_t state = thumb ? 2 : 1;
    DecodedSlot& slot = g_decoded_slots[(pc >> 1) & (kDecodedSlots - 1)];
    if (slot.raw != raw || slot.state != state) [[unlikely]] fill(slot, pc, raw, state);
    else if (slot.pc != pc) [[unlikely]] move_slot(slot, pc);
    return slot;
}

const DecodedSlot& decoded_at(uint32_t pc, bool thumb) {
    return decoded(pc, thumb ? runtime_fetch16(pc) : runtime_fetch32(pc), thumb);
}

void refresh_bios_latch() {
    const tolvane::RuntimeMachinePort& port = g_runtime_port;
    uint32_t pc = g_cpu.R[15];
    if (port.bios_readable) *port.bios_readable = pc <= 0x3FFF;
    // While the BIOS halts, protected reads return the opcode it would have prefetched.
    if (port.halted && *port.halted && pc <= 0x3FFF && port.bios_latch && port.prefetched_opcode)
        *port.bios_latch = port.prefetched_opcode(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

// runtime_break with the interpreter's own step marked, also when it unwinds.
// A branch the interpreter took to a watched pc: dispatch never sees it
// unless the target has native code, in which case dispatch fires itself.
[[gnu::noinline]] void watch_interpreted_branch(uint32_t from, bool was_thumb) {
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

bool break_inside_step() {
    struct Mark {
        Mark() { g_runtime_in_interp_step = true; }
        ~Mark() { g_runtime_in_interp_step = false; }
    } mark;
    return runtime_break();
}

} // namespace

bool runtime_interp_step(const char* tag, bool inline_swi, RuntimeInterpStep* step, bool* mod_replaced) {
    const tolvane::RuntimeMachinePort& port = g_runtime_port;
    if (!port.bus || !port.memory) return false;
    if (gba_mod_function_entry(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0, &g_cpu)) {
        if (mod_replaced) *mod_replaced = true;
        return mod_replaced == nullptr;
    }

    if (break_inside_step()) return false;

    uint32_t pc = g_cpu.R[15];
    if (runtime_strict_static()) runtime_strict_static_abort(pc, inline_swi ? "bridge" : "forced");

    const bool state_was_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    if (port.bios_readable) *port.bios_readable = pc <= 0x3FFF;
    if (g_runtime_insn_trace) runtime_insn_fp();
    const DecodedSlot& decoded = decoded_at(pc, state_was_thumb);
    const armv4t::DecodedInstruction& insn = decoded.insn;

    // Every field the instruction can see is written from g_cpu (no zero
    // fill); the banks only when it may use them.
    armv4t::CpuState state;
    load_live(g_cpu, state);
    const bool banks_loaded = decoded.banks;
    if (banks_loaded) load_banks(g_cpu, state);
    uint8_t mode_before = state.mode;
    int32_t cycles = 1;
    tolvane::ForceInterpBus bus(port.memory);
    armv4t::ExecStatus status = decoded.handler(state, bus, insn, &cycles, nullptr);
    if (step) {
        step->pc = pc;
        step->thumb = state_was_thumb;
        step->mode = mode_before;
        step->kind = uint8_t(insn.kind);
        step->status = uint8_t(status);
    }

    // Paths that store the whole record take the banks the step left alone from g_cpu.
    if (!banks_loaded && status != armv4t::ExecStatus::Next && status != armv4t::ExecStatus::Branch) [[unlikely]]
        load_banks(g_cpu, state);
    if (status == armv4t::ExecStatus::Undefined || status == armv4t::ExecStatus::NotImplemented) {
        interp_state_to_runtime(state, g_cpu);
        if (step) return true;  // the bridge reports it with its own diagnostics
        runtime_fatal_with_miss_log(
            "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot execute "
            "this op; add its lowering in src/armv4t/interpreter.\n",
            status == armv4t::ExecStatus::Undefined ? "Undefined" : "NotImplemented", pc);
    }
    g_runtime_interpreted_insns += 1;

    if (status == armv4t::ExecStatus::Swi) {
        interp_state_to_runtime(state, g_cpu);
        g_cpu.R[15] = pc + (state.thumb ? 2 : 4);
        // Inside the bridge the handler runs on in the same loop; the forced
        // step dispatches the SWI vector like translated code.
        if (inline_swi) runtime_swi_enter(insn.imm);
        else runtime_swi(insn.imm);
    } else {
        store_step_state(state, g_cpu, insn, banks_loaded, status, mode_before);
        if (status == armv4t::ExecStatus::ModeRestored) runtime_exception_return_bookkeeping(mode_before);
        g_runtime_cycprobe_tag = tag;
        runtime_tick(uint32_t(cycles));
        g_runtime_cycprobe_tag = "gen";
    }
    if (g_runtime_watch_pcs.count) watch_interpreted_branch(pc, state_was_thumb);
    refresh_bios_latch();
    return true;
}

void runtime_force_interp_step() { runtime_interp_step("finterp", false); }

namespace {

// The live registers and CPSR into the record; the banks stay the record's.
inline void store_live(const armv4t::CpuState& live, GbaCpuState& cpu) {
    std::memcpy(cpu.R, live.r, sizeof cpu.R);
    cpu.cpsr = armv4t::packed_cpsr(live);
}

// What runtime_interp_step checks before an instruction, and the tick's
// plain path but for the countdown: all that changes only when guest code
// calls out of the loop (a tick with an event due, an access past work RAM).
[[gnu::always_inline]] inline bool quick_steps_allowed(bool strict) {
    const tolvane::RuntimeMachinePort& port = g_runtime_port;
    return !strict && g_runtime_tick_floor == 0 && g_runtime_host_pulse_step == 0 && !g_runtime_shadow_tick &&
           runtime_break_quiet() && g_runtime_watch_pcs.count == 0 && !g_runtime_insn_trace &&
           (*port.dma_stall_cycles | (*port.ie & *port.if_)) == 0 && !gba_mod_hooks_armed();
}

} // namespace

uint64_t runtime_force_interp_run(uint64_t budget, uint64_t* steps, const std::atomic<uint32_t>* stop) {
    const tolvane::RuntimeMachinePort& port = g_runtime_port;
    const bool strict = runtime_strict_static();
    if (budget == 0 || !port.bus || !port.memory || !quick_steps_allowed(strict)) return 0;
    const tolvane::RuntimeCodeRegion& region = runtime_code_region();
    armv4t::CpuState live;
    load_live(g_cpu, live);
    tolvane::ForceInterpBus bus(port.memory);
    // Every pc the loop runs lies outside the BIOS.
    if (port.bios_readable) *port.bios_readable = false;
    uint64_t ran = 0;
    enum class Exit { Before, CalledOut, AfterAccess } exit = Exit::Before;
    uint32_t pc = 0;
    bool thumb = false;
    while (ran < budget) {
        pc = live.r[15];
        if (!runtime_break_idle_at(pc) || (stop && stop->load(std::memory_order_relaxed) != 0)) break;
        thumb = live.thumb != 0;
        const uint32_t width = thumb ? 2 : 4;
        const uint8_t* host = region.at(pc, width);
        if (!host && !(host = runtime_code_host(pc, width))) break;
        uint32_t raw;
        if (thumb) {
            uint16_t half;
            std::memcpy(&half, host, sizeof half);
            raw = half;
        } else {
            std::memcpy(&raw, host, sizeof raw);
        }
        const DecodedSlot& slot = decoded(pc, raw, thumb);
        if (slot.banks) break;
        // An access past work RAM sees the record as it was before the
        // instruction, as on the whole step.
        if (slot.memory) store_live(live, g_cpu);
        int32_t cycles = 1;
        const armv4t::ExecStatus status = slot.handler(live, bus, slot.insn, &cycles, &region);
        if (status == armv4t::ExecStatus::NotImplemented) break;  // nothing changed: the whole step reports it
        g_runtime_interpreted_insns += 1;
        ++ran;
        if (cycles <= 0 || g_runtime_event_countdown <= int64_t(cycles)) [[unlikely]] {
            // The tick may enter an interrupt or present a frame: it works on
            // the record, which then stays current.
            store_live(live, g_cpu);
            g_runtime_cycprobe_tag = "finterp";
            runtime_tick(uint32_t(cycles));
            g_runtime_cycprobe_tag = "gen";
            exit = Exit::CalledOut;
            break;
        }
        g_runtime_cycles += uint32_t(cycles);
        g_runtime_pending_cycles += uint32_t(cycles);
        g_runtime_event_countdown -= uint32_t(cycles);
        // An access past work RAM may have flagged an interrupt, armed a
        // hook or a trace, or halted the CPU.
        if (slot.memory && !quick_steps_allowed(strict)) [[unlikely]] {
            exit = Exit::AfterAccess;
            break;
        }
        ++*steps;
    }
    if (exit != Exit::CalledOut) store_live(live, g_cpu);
    if (exit != Exit::Before) {
        if (g_runtime_watch_pcs.count) watch_interpreted_branch(pc, thumb);
        ++*steps;
    }
    refresh_bios_latch();
    return ran;
}

void runtime_unimplemented_op(const char* what, uint32_t pc) {
    runtime_fatal_with_miss_log(
        "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
        "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
        what ? what : "(null)", pc);
}
