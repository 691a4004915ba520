// One guest instruction on the reference interpreter over g_cpu and the
// execution core's memory paths: the forced interpreter step, and the step
// the interpreter bridge runs in its loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armv4t/interpreter/interpreter.hpp"
#include "common/env_switch.hpp"
#include "runtime/core_state.hpp"

void interp_state_from_runtime(const GbaCpuState& src, armv4t::CpuState& dst) {
    std::memcpy(dst.r, src.R, sizeof dst.r);
    armv4t::unpack_cpsr(dst, src.cpsr);
    std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
    std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
    std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
    std::memcpy(dst.r8_r12_usr, src.r8_r12_usr, sizeof dst.r8_r12_usr);
    std::memcpy(dst.r8_r12_fiq, src.r8_r12_fiq, sizeof dst.r8_r12_fiq);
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

// The banked copies change only with the mode, an exception return, an MSR
// (which may write the SPSR) or a block transfer of the user registers ("^");
// every other step writes back the live registers and the CPSR alone.
void store_step_state(const armv4t::CpuState& src, GbaCpuState& dst, const armv4t::DecodedInstruction& insn,
                      armv4t::ExecStatus status, uint8_t mode_before) {
    using armv4t::InstructionKind;
    using armv4t::kind_value;
    const bool banks = src.mode != mode_before || status == armv4t::ExecStatus::ModeRestored ||
                       insn.kind == kind_value(InstructionKind::MSR) ||
                       (insn.block.user_bank && (insn.kind == kind_value(InstructionKind::LDM) ||
                                                 insn.kind == kind_value(InstructionKind::STM)));
    if (banks) {
        interp_state_to_runtime(src, dst);
        return;
    }
    std::memcpy(dst.R, src.r, sizeof dst.R);
    dst.cpsr = armv4t::packed_cpsr(src);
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

    // Every field is written from g_cpu: no zero fill on the per-instruction path.
    armv4t::CpuState state;
    interp_state_from_runtime(g_cpu, state);
    uint8_t mode_before = state.mode;
    const bool state_was_thumb = state.thumb;
    if (port.bios_readable) *port.bios_readable = pc <= 0x3FFF;
    if (g_runtime_insn_trace) runtime_insn_fp();

    armv4t::DecodedInstruction insn = state.thumb ? armv4t::decode_thumb(runtime_fetch16(pc), pc)
                                                  : armv4t::decode_arm(runtime_fetch32(pc), pc);
    int32_t cycles = 1;
    tolvane::ForceInterpBus bus(port.memory);
    armv4t::ExecStatus status = armv4t::execute_instruction(state, bus, insn, &cycles);
    if (step) {
        step->pc = pc;
        step->thumb = state_was_thumb;
        step->mode = mode_before;
        step->kind = uint8_t(insn.kind);
        step->status = uint8_t(status);
    }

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
        store_step_state(state, g_cpu, insn, status, mode_before);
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

void runtime_unimplemented_op(const char* what, uint32_t pc) {
    runtime_fatal_with_miss_log(
        "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
        "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
        what ? what : "(null)", pc);
}
