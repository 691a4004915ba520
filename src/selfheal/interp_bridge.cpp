// The interpreter bridge: guest code without translated code runs on the
// reference interpreter, one instruction at a time with every piece of
// runtime state kept, until translated code can take over again.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "common/switches.hpp"
#include "runtime/bridge_returns.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/dispatch_index.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"
#include "selfheal/interp_bridge.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"

namespace {

constexpr uint64_t kBridgeInstructionBudget = 200000000;
uint64_t g_instruction_budget = kBridgeInstructionBudget;
constexpr uint32_t kBridgeDumpEvents = 96;
constexpr uint8_t kIrqMode = 0x12;
constexpr uint8_t kSvcMode = 0x13;
constexpr uint32_t kSwiVector = 0x08;
constexpr uint32_t kNoPc = 0xFFFFFFFFu;  // no aligned pc has it

// The stack at entry of the innermost bridge run that looked at it; one
// bridge runs at a time on the game thread, a nested one inside the other.
BridgeReturnIndex& outer_returns() {
    static BridgeReturnIndex index;
    return index;
}
uint64_t g_bridge_runs = 0;  // numbers each run for outer_returns()

bool call_kind(uint8_t kind) {
    using armv4t::InstructionKind;
    return kind == uint8_t(InstructionKind::BL) || kind == uint8_t(InstructionKind::BLX) ||
           kind == uint8_t(InstructionKind::BL_LO);
}

void set_bios_readable(uint32_t pc) {
    tolvane::runtime_machine().bios_readable = pc <= 0x3FFF;
}

struct BridgeRun {
    uint64_t id = ++g_bridge_runs;
    uint32_t entry_pc = 0;
    const char* mode = "top-level";
    uint32_t depth = 0;
    uint32_t stop_pc = 0;
    uint32_t irq_depth = 0;   // an interrupt handler's continuation when non-zero
    uint64_t insns = 0, swis = 0, irqs = 0;
    uint64_t entry_vblanks = 0, entry_cycles = 0;
    // The runaway budget counts the instructions since the guest last made
    // progress the runtime can see (g_runtime_progress).
    uint64_t progress_seen = 0, insns_at_progress = 0;

    uint64_t since_progress() {
        if (g_runtime_progress != progress_seen) {
            progress_seen = g_runtime_progress;
            insns_at_progress = insns;
        }
        return insns - insns_at_progress;
    }
    BridgeTransferRing ring;
    bool verbose = false;
    // The call-return stack at entry and its floor, the return addresses of
    // the calls bridged since (a call that never returns to its own, a long
    // jump out of it, leaves its entry behind: the list is bounded as the
    // call-return stack is), and the depth the stack is restored to.
    std::vector<uint32_t> stack;
    uint32_t floor = 0;
    std::vector<uint32_t> lr_stack;
    // Only inside a bridged call (no interrupt's continuation) does anything
    // read lr_stack: the return test of the deeper frames and a branch's
    // entry of a native. Elsewhere the calls are not kept.
    bool keeps_calls = false;
    size_t restore_depth = 0;
    bool stopped_in_run = false;  // after_branch ended the last straight run
    bool native_next = false;     // after_branch found native code to enter
    NativeEntry* found = nullptr; // the healed native it found there, if any
    bool native_left = false;     // native code entered from a run went elsewhere
    bool native_call = false, native_thumb = false;  // the transfer that found it
    uint32_t native_pc = 0;
    RuntimeBridgeStops* stops = nullptr;
    bool outer_frames = false;    // the runs read the return index of the outer frames

    // Native code at `next`: the run that ended there looked it up already.
    bool native_at(uint32_t next, bool thumb) const {
        return next == stops->native_stop || runtime_has_native_code(next, thumb);
    }
    void pop_returns_to(uint32_t pc) {
        while (!lr_stack.empty() && (lr_stack.back() & ~1u) == pc) lr_stack.pop_back();
    }
    // The index of the frames outside this bridge, brought to this run's
    // stack (a nested bridge may have taken it).
    const BridgeReturnIndex& returns() {
        BridgeReturnIndex& index = outer_returns();
        if (index.owner() != id) index.sync(id, stack.data(), stack.size());
        return index;
    }
    void record_transfer(const RuntimeInterpStep& step, uint32_t next, uint32_t lr, uint64_t insn, bool swi);
    bool stops_after(const RuntimeInterpStep& step, uint32_t next, bool thumb);
    bool enters_native(const RuntimeInterpStep& step, uint32_t next, bool thumb);
    uint32_t finish_swi(const RuntimeInterpStep& step);
    bool enter(uint32_t next, bool thumb, bool call);
    static bool after_branch(const RuntimeInterpStep& step, uint32_t next, uint32_t lr, bool thumb, uint64_t ran,
                             void* context);
    static bool enter_from_run(void* context);
    [[noreturn]] void runaway();
    [[noreturn]] void unexecutable(const RuntimeInterpStep& step);
    void print_diagnostics() const;
};

// The ring and the call-return bookkeeping of a step that left the pc at
// `next` and R14 at `lr`.
void BridgeRun::record_transfer(const RuntimeInterpStep& step, uint32_t next, uint32_t lr, uint64_t insn, bool swi) {
    const uint32_t seq = (step.pc + (step.thumb ? 2 : 4)) & ~1u;
    if (next == seq) return;
    pop_returns_to(next);
    if (call_kind(step.kind)) {
        ring.record(step.pc, next, insn, 'C');
        if (keeps_calls) RuntimeBridgeStops::push_call(lr_stack, lr);
    } else if (!swi) {
        ring.record(step.pc, next, insn, 'B');
    }
}

// Whether the bridge ends after a step that left the pc at `next` in the
// given state (its transfer recorded).
bool BridgeRun::stops_after(const RuntimeInterpStep& step, uint32_t next, bool thumb) {
    const uint8_t status = step.status;
    if (irq_depth) {
        if (status == uint8_t(armv4t::ExecStatus::ModeRestored) && step.mode == kIrqMode &&
            g_runtime_irq_return_depth == irq_depth && g_runtime_irq_depth == irq_depth)
            return true;
        return next != entry_pc && native_at(next, thumb);
    }
    if (next == stop_pc) return true;
    if (depth == 0 && next != entry_pc && native_at(next, thumb)) return true;
    const uint32_t seq = (step.pc + (step.thumb ? 2 : 4)) & ~1u;
    if (depth < 2 || next == seq || call_kind(step.kind) || !returns().may_hold(next)) return false;
    for (int64_t k = int64_t(depth) - 2; k >= int64_t(floor) && k >= 0; --k) {
        if ((stack[size_t(k)] & ~1u) != next) continue;
        // The return of a call bridged since entry goes on inside the bridge.
        for (uint32_t lr : lr_stack)
            if ((lr & ~1u) == next) return false;
        if (verbose)
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL bridge for 0x%08X returned past its frame from pc=0x%08X to 0x%08X "
                         "(outer frame %u of %u, stop_pc=0x%08X)\n",
                         entry_pc, step.pc, next, unsigned(k), depth, stop_pc);
        restore_depth = size_t(k);
        return true;
    }
    return false;
}

// Whether a plain transfer (no interrupt taken on the way) goes into native
// code (translated, a fragment or a healed native) that the bridge runs from
// here: a call's, as translated code's call would, and a branch's inside a
// bridged call. A call target is a function entry, so it is healed.
bool BridgeRun::enters_native(const RuntimeInterpStep& step, uint32_t next, bool thumb) {
    if (step.status != uint8_t(armv4t::ExecStatus::Branch)) return false;
    if (next == ((step.pc + (step.thumb ? 2 : 4)) & ~1u)) return false;
    const bool call = call_kind(step.kind);
    found = nullptr;
    if (call && self_heal_active()) {
        // Heals finished meanwhile go live here too: a bridge at the top
        // level may not return to the run loop for the rest of the session.
        self_heal_drain_completions();
        // A healed native found here is entered as found.
        found = self_heal_request_native(next, thumb ? 1 : 0);
        if (found) return next != stop_pc;
    }
    if (!call && (depth == 0 || irq_depth != 0)) return false;
    return next != stop_pc && runtime_has_native_code(next, thumb);
}

// Enters the native code at `next` that a transfer led to, a call's or a
// branch's inside a bridged call, which comes back to the newest bridged
// call's return address; true when it came back there and the bridge goes
// on. Otherwise the callers see R15 as after translated code.
bool BridgeRun::enter(uint32_t next, bool thumb, bool call) {
    const uint32_t back = call ? (g_cpu.R[14] & ~1u) : lr_stack.empty() ? 0u : (lr_stack.back() & ~1u);
    if (back) runtime_call_push_return(back);
    if (found) self_heal_call_found(*found, next);
    else if (!self_heal_call_native(next, thumb)) runtime_dispatch(next);
    found = nullptr;
    if (back && (g_cpu.R[15] & ~1u) == back) {
        pop_returns_to(back);
        // A bridge nested in it may have taken the index of the outer frames.
        if (outer_frames) stops->returns = &returns();
        return true;
    }
    if (back) runtime_call_cancel_return(back);
    return false;
}

// The step of a SWI entered its handler in place (unless a service hook
// served it). As runtime_swi does, translated code at the vector (a BIOS
// unit, a healed native) runs the handler from here; without it the handler
// is interpreted on in this loop, where a bridge nested at the vector would
// take this frame's stop rules, which a handler does not keep. Returns where
// the SWI leads: its return address, unless translated code left R15 elsewhere.
uint32_t BridgeRun::finish_swi(const RuntimeInterpStep& step) {
    const bool entered = g_cpu.R[15] == kSwiVector && (g_cpu.cpsr & CPSR_MODE_MASK) == kSvcMode;
    if (!entered) return g_cpu.R[15];
    if (!runtime_has_native_code(kSwiVector, false)) return step.pc + (step.thumb ? 2 : 4);
    runtime_dispatch(kSwiVector);
    return g_cpu.R[15];
}

// A branch inside a straight run: recorded and judged there, as the loop in
// runtime_interp_bridge would after the run.
bool BridgeRun::after_branch(const RuntimeInterpStep& step, uint32_t next, uint32_t lr, bool thumb, uint64_t ran,
                             void* context) {
    BridgeRun& run = *static_cast<BridgeRun*>(context);
    next &= ~1u;
    run.record_transfer(step, next, lr, run.insns + ran, false);
    run.native_next = run.enters_native(step, next, thumb);
    run.stopped_in_run = !run.native_next && run.stops_after(step, next, thumb);
    if (run.native_next) {
        run.native_call = call_kind(step.kind);
        run.native_pc = next;
        run.native_thumb = thumb;
    }
    return run.stopped_in_run || run.native_next;
}

// The native after_branch found, entered from the run that stopped for it
// (g_cpu and the clock current): true when it came back to its return
// address, where the run goes on. The run's frames hold the host stack
// deeper than the bridge's loop alone: past a quarter of its budget (natives
// and bridges nested in each other), the loop enters it, as it would
// without the run's entry.
bool BridgeRun::enter_from_run(void* context) {
    BridgeRun& run = *static_cast<BridgeRun*>(context);
    if (!run.native_next || runtime_host_stack_used() >= runtime_present_stack_budget() / 4) return false;
    run.native_next = false;
    run.native_left = !run.enter(run.native_pc, run.native_thumb, run.native_call);
    // Heals finished meanwhile go live between runs, as after a native the
    // bridge entered itself.
    const std::atomic<uint32_t>* posted = run.stops->posted;
    return !run.native_left && (!posted || posted->load(std::memory_order_relaxed) == 0);
}

void BridgeRun::print_diagnostics() const {
    const tolvane::RuntimeMachinePort& port = tolvane::runtime_machine();
    std::fprintf(stderr,
                 "runtime_arm: bridge state for 0x%08X: mode=%s entry_depth=%u floor=%u irq_nest=%u cpsr=0x%08X "
                 "halted=%d insns=%llu vblanks=+%llu cycles=+%llu swis=%llu irqs=%llu\n",
                 entry_pc, mode, depth, runtime_call_stack_floor(), g_runtime_irq_depth, g_cpu.cpsr,
                 port.halted ? 1 : 0, (unsigned long long)insns,
                 (unsigned long long)(g_runtime_vblank_count - entry_vblanks),
                 (unsigned long long)(g_runtime_cycles - entry_cycles), (unsigned long long)swis,
                 (unsigned long long)irqs);
    std::fputs(ring.text().c_str(), stderr);
    tolvane::RuntimeIrqLogEntry vectors[8];
    const size_t n = runtime_irq_log_copy_recent(vectors, 8);
    std::fprintf(stderr, "  last %u IRQ vectors:\n", unsigned(n));
    for (size_t i = 0; i < n; ++i)
        std::fprintf(stderr, "    cyc=%llu src=0x%04X ret=0x%08X cpsr=0x%08X from_halt=%u\n",
                     (unsigned long long)vectors[i].cycles, vectors[i].source, vectors[i].ret, vectors[i].cpsr,
                     vectors[i].from_halt);
}

void BridgeRun::runaway() {
    const std::string& file = tolvane::switches().bridge_abort_fp();
    if (!file.empty()) {
        const char* path = file.c_str();
        const uint32_t records = runtime_insn_ring_write_binary(path);
        std::fprintf(stderr, "runtime_arm: bridge runaway \xE2\x80\x94 instruction ring dumped to %s (%u records)\n",
                     path, records);
    }
    runtime_trace_dump(kBridgeDumpEvents);
    print_diagnostics();
    runtime_fatal_with_miss_log(
        "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to stop_pc=0x%08X "
        "(current pc=0x%08X). Aborting rather than spinning silently.\n",
        entry_pc, (unsigned long long)g_instruction_budget, stop_pc, g_cpu.R[15]);
}

void BridgeRun::unexecutable(const RuntimeInterpStep& step) {
    print_diagnostics();
    runtime_trace_dump(kBridgeDumpEvents);
    runtime_fatal_with_miss_log(
        "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss 0x%08X. The "
        "reference interpreter cannot execute this op; add its lowering in src/armv4t/interpreter.\n",
        step.status == uint8_t(armv4t::ExecStatus::Undefined) ? "Undefined" : "NotImplemented", step.pc, entry_pc);
}

} // namespace

void bridge_set_instruction_budget_for_testing(uint64_t budget) {
    g_instruction_budget = budget ? budget : kBridgeInstructionBudget;
}

int runtime_interp_bridge(uint32_t pc, uint8_t thumb) {
    pc &= ~1u;
    tolvane::Switches& config = tolvane::switches();
    if (config.strict_static()) runtime_strict_static_abort(pc, "bridge");
    if (!runtime_get_bus())
        runtime_fatal_with_miss_log("runtime_arm: bridge interpret for pc=0x%08X with no active bus \xE2\x80\x94 cannot bridge.\n",
                                    pc);
    const bool verbose = config.selfheal_verbose();
    BridgeRun run;
    run.entry_pc = pc;
    run.depth = runtime_call_stack_depth();
    run.stop_pc = (run.depth ? runtime_call_stack_data()[run.depth - 1] : g_cpu.R[14]) & ~1u;
    if (run.depth == 0) {
        DispatchMissRecord* record = dispatch_miss_record(pc, false, thumb);
        if (!record) {
            record = dispatch_miss_record(pc, true, thumb);
            self_heal_write_reports("running");
        }
        if (!record->top_level_notice) {
            record->top_level_notice = true;
            if (verbose)
                std::fprintf(stderr,
                             "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for "
                             "pc=0x%08X; LR=0x%08X (fallback stop) - will heal to the next static entry. [logged "
                             "once/PC; see exit miss-report for counts]\n",
                             pc, run.stop_pc);
        }
    }
    const uint32_t irq_depth = g_runtime_irq_depth;
    run.mode = irq_depth ? "irq-continuation" : run.depth ? "call" : "top-level";
    if (verbose)
        std::fprintf(stderr,
                     "runtime_arm: bridge entry pc=0x%08X thumb=%u stop=0x%08X lr=0x%08X sp=0x%08X cpsr=0x%08X "
                     "depth=%u top_level=%u\n",
                     pc, unsigned(thumb), run.stop_pc, g_cpu.R[14], g_cpu.R[13], g_cpu.cpsr, run.depth,
                     run.depth == 0 ? 1u : 0u);
    const std::string& entry_file = config.bridge_entry_fp();
    if (!entry_file.empty()) {
        const char* entry_fp = entry_file.c_str();
        const uint32_t records = runtime_insn_ring_write_binary(entry_fp);
        std::fprintf(stderr, "runtime_arm: bridge entry \xE2\x80\x94 instruction ring dumped to %s (%u records)\n",
                     entry_fp, records);
    }

    run.stack.assign(runtime_call_stack_data(), runtime_call_stack_data() + run.depth);
    run.floor = runtime_call_stack_floor();
    run.irq_depth = irq_depth;
    run.verbose = verbose;
    run.entry_vblanks = g_runtime_vblank_count;
    run.entry_cycles = g_runtime_cycles;
    run.progress_seen = g_runtime_progress;
    g_cpu.R[15] = pc;
    if (thumb) g_cpu.cpsr |= CPSR_T_BIT;
    else g_cpu.cpsr &= ~CPSR_T_BIT;

    run.restore_depth = run.depth ? run.depth - 1 : run.depth;
    bool restore = run.depth != 0 && irq_depth == 0;
    RuntimeInterpStep step;
    // Straight runs of plain instructions stop where the rules below would
    // look at anything but the count: before the stop pc or translated
    // code, and after a branch the rules end the bridge at.
    RuntimeBridgeStops stops;
    stops.entry_pc = pc;
    stops.stop_pc = run.stop_pc;
    stops.at_stop_pc = irq_depth == 0;
    stops.at_native = irq_depth != 0 || run.depth == 0;
    stops.after_branch = BridgeRun::after_branch;
    stops.context = &run;
    // Only the deeper frames' return test and the entry of natives read the
    // return addresses of the calls bridged since entry, and only a branch
    // into a native needs more than the stops before its target: elsewhere
    // a run keeps the ring alone. Inside a bridged call translated code is
    // not a stop, so its calls and branches are judged where it exists.
    const bool healing = self_heal_active();
    stops.judge_branches = (irq_depth == 0 && run.depth >= 2) || healing ||
                           (irq_depth == 0 && run.depth != 0 && runtime_translated_code_registered());
    // A plain branch may enter a native only inside a bridged call, and may
    // return past the frame only from two frames deep.
    stops.branch_natives = run.depth != 0 && irq_depth == 0;
    // Calls whose heal is asked for already, while nothing waits for a
    // drain, are taken in the run as well.
    if (healing) {
        stops.settled = self_heal_settled_calls();
        stops.posted = self_heal_posted_completions();
        stops.due = self_heal_reports_due_flag();
    }
    run.keeps_calls = irq_depth == 0 && run.depth != 0;
    stops.calls = run.keeps_calls ? &run.lr_stack : nullptr;
    const bool outer_frames = irq_depth == 0 && run.depth >= 2;
    // Where no native code can exist and no rule above looks at a branch,
    // the runs are the forced interpreter's, stopping before the stop pc
    // too and keeping the ring.
    const bool plain = !healing && !stops.judge_branches && (irq_depth != 0 || run.depth <= 1) &&
                       !runtime_translated_code_registered() && tolvane::code_presence_none();
    stops.ring = &run.ring;
    // Native code a branch in a run leads to is entered from the run, which
    // goes on at its return without a new start.
    stops.enter_native = BridgeRun::enter_from_run;
    run.stops = &stops;
    run.outer_frames = outer_frames;
    while (true) {
        // Heals finished meanwhile go live between runs: a bridge at the top
        // level may not return to the run loop for the rest of the session.
        if (stops.posted && stops.posted->load(std::memory_order_relaxed) != 0) self_heal_drain_completions();
        const uint64_t irq_entries = g_runtime_irq_entries;
        run.stopped_in_run = false;
        stops.insns = run.insns;
        if (outer_frames) stops.returns = &run.returns();
        run.native_next = false;
        run.native_left = false;
        stops.native_stop = kNoPc;
        uint64_t budget = g_instruction_budget + 1 - run.since_progress();
        // A run would stop before its first instruction at the stop pc (a
        // native called from the bridge returned there): that step goes
        // alone, as the single step below would take it, and the run after
        // it stops there again.
        const bool at_stop = stops.at_stop_pc && (g_cpu.R[15] & ~1u) == stops.stop_pc;
        if (at_stop) {
            stops.at_stop_pc = false;
            budget = budget != 0 ? 1 : 0;
        }
        const uint64_t ran =
            plain ? runtime_bridge_plain_run(budget, stops, &step) : runtime_bridge_interp_run(budget, stops, &step);
        stops.at_stop_pc = stops.at_stop_pc || at_stop;
        if (ran != 0) {
            run.insns += ran;
        } else {
            bool mod_replaced = false;
            if (!runtime_interp_step("bridge", true, &step, &mod_replaced)) {
                // A mod handler finished the function; a stop leaves the frame to
                // the translated callers, which see that R15 is not their return pc.
                if (!mod_replaced) return 1;
                break;
            }
            ++run.insns;
        }
        const uint8_t status = step.status;
        if (status == uint8_t(armv4t::ExecStatus::Undefined) || status == uint8_t(armv4t::ExecStatus::NotImplemented))
            run.unexecutable(step);
        const bool swi = status == uint8_t(armv4t::ExecStatus::Swi);
        if (swi) {
            ++run.swis;
            run.ring.record(step.pc, run.finish_swi(step), run.insns, 'S');
        } else if (g_runtime_irq_entries != irq_entries) {
            run.irqs += g_runtime_irq_entries - irq_entries;
            run.ring.record(step.pc, g_cpu.R[15], run.insns, 'I');
        }
        const uint32_t next = g_cpu.R[15] & ~1u;
        // A branch the run judged is recorded, and ended the bridge if its
        // rules said so.
        const bool thumb_now = (g_cpu.cpsr & CPSR_T_BIT) != 0;
        bool native = false;
        if (step.judged) {
            if (run.stopped_in_run) break;
            if (run.native_left) {
                if (irq_depth != 0 || next != run.stop_pc) restore = false;
                break;
            }
            native = run.native_next;
        } else {
            if (!step.recorded) run.record_transfer(step, next, g_cpu.R[14], run.insns, swi);
            native = g_runtime_irq_entries == irq_entries && run.enters_native(step, next, thumb_now);
            if (!native && run.stops_after(step, next, thumb_now)) break;
        }
        if (native) {
            if (run.enter(next, thumb_now, call_kind(step.kind))) continue;
            // Back at the caller's return address, or anywhere else: the
            // callers see R15 as after translated code.
            if (irq_depth != 0 || (g_cpu.R[15] & ~1u) != run.stop_pc) restore = false;
            break;
        }
        if (run.since_progress() > g_instruction_budget) run.runaway();
    }
    set_bios_readable(g_cpu.R[15]);
    if (restore) {
        runtime_call_stack_restore(run.stack.data(), run.restore_depth);
    } else if (run.depth != 0 && (g_cpu.R[15] & ~1u) == run.stop_pc) {
        // Back at the caller's return address without the restore (inside a
        // handler, where translated code ends the bridge): the caller goes on
        // as after a return, so its entry goes, unless it lies under the
        // handler's floor.
        const uint32_t count = runtime_call_stack_depth();
        if (count != 0 && runtime_call_stack_data()[count - 1] == run.stop_pc) runtime_call_should_return(run.stop_pc);
    }
    return 1;
}
