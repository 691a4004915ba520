// One guest instruction on the reference interpreter over g_cpu and the
// execution core's memory paths, with every check before and after it: the
// forced interpreter's step, and the step the interpreter bridge takes where
// its straight runs (interp_run.cpp) stop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armv4t/interpreter/cpu_state.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "runtime/clock.hpp"
#include "runtime/core_state.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/interp_slots.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/probes.hpp"
#include "runtime/trace.hpp"

using namespace tolvane::interp;

namespace {

void load_banks(const GbaCpuState& src, armv4t::CpuState& dst) {
    std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
    std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
    std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
    std::memcpy(dst.r8_r12_usr, src.r8_r12_usr, sizeof dst.r8_r12_usr);
    std::memcpy(dst.r8_r12_fiq, src.r8_r12_fiq, sizeof dst.r8_r12_fiq);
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
        runtime_interrupt_masks_changed();
        return;
    }
    std::memcpy(dst.R, src.r, sizeof dst.R);
    dst.cpsr = armv4t::packed_cpsr(src);
}

// runtime_break with the interpreter's own step marked, also when it unwinds.
bool break_inside_step() {
    struct Mark {
        Mark() { g_runtime_in_interp_step = true; }
        ~Mark() { g_runtime_in_interp_step = false; }
    } mark;
    return runtime_break();
}

} // namespace

bool runtime_interp_step(const char* tag, bool inline_swi, RuntimeInterpStep* step, bool* mod_replaced) {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (!port.bus || !port.memory) return false;
    if (gba_mod_function_entry(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0, &g_cpu)) {
        if (mod_replaced) *mod_replaced = true;
        return mod_replaced == nullptr;
    }

    if (break_inside_step()) return false;

    uint32_t pc = g_cpu.R[15];
    if (runtime_strict_static()) runtime_strict_static_abort(pc, inline_swi ? "bridge" : "forced");

    const bool state_was_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    port.bios_readable = pc <= 0x3FFF;
    if (g_runtime_insn_trace) runtime_insn_fp();
    return execute_whole_step(decoded_at(pc, state_was_thumb), pc, state_was_thumb, tag, inline_swi, step);
}

namespace tolvane::interp {

bool execute_whole_step(const DecodedSlot& decoded, uint32_t pc, bool state_was_thumb, const char* tag,
                        bool inline_swi, RuntimeInterpStep* step) {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    const armv4t::DecodedInstruction& insn = decoded.insn;
    // Every field the instruction can see is written from g_cpu (no zero
    // fill); the banks only when it may use them.
    armv4t::CpuState state;
    load_live(g_cpu, state);
    const bool banks_loaded = decoded.banks;
    if (banks_loaded) load_banks(g_cpu, state);
    uint8_t mode_before = state.mode;
    int32_t cycles = 1;
    tolvane::ForceInterpBus bus(port.memory, &state);
    armv4t::ExecStatus status = decoded.handler(state, bus, insn, &cycles, nullptr);
    if (step) {
        step->pc = pc;
        step->thumb = state_was_thumb;
        step->mode = mode_before;
        step->kind = uint8_t(insn.kind);
        step->status = uint8_t(status);
        step->judged = false;
        step->recorded = false;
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

} // namespace tolvane::interp

void runtime_force_interp_step() { runtime_interp_step("finterp", false); }

void runtime_unimplemented_op(const char* what, uint32_t pc) {
    runtime_fatal_with_miss_log(
        "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
        "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
        what ? what : "(null)", pc);
}
