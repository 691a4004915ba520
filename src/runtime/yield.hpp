#pragma once
// The yield check, present in place and idle-loop elision.
#include <cstddef>
#include <cstdint>


namespace tolvane {

// Idle-elision totals: skip operations, elided iterations, elided cycles, sites.
struct RuntimeIdleTotals {
    uint64_t skips;
    uint64_t iterations;
    uint64_t cycles;
    size_t sites;
};

struct IdleSiteRecord {
    uint32_t regs[15];
    uint32_t cpsr;
    uint32_t prefetch_head;
    uint64_t cycles;
    uint64_t side_effects;
    uint64_t period;
    uint32_t equal_periods;
    bool period_known;
    bool snapshot_valid;
};

} // namespace tolvane

extern uint32_t g_runtime_break_pc;
// Counts the points where the guest made progress the runtime can see: a
// frame handed to the run loop, a yield check that stopped, an entry into
// native or translated code. The interpreter bridge's runaway budget counts
// from the last change.
extern uint64_t g_runtime_progress;
inline void runtime_note_progress() { ++g_runtime_progress; }
extern bool g_runtime_in_interp_step;
extern uint64_t g_runtime_spin_elisions;
// True until the hang watchdog's settings are read, then while it is on: the
// yield check then has per-instruction work (runtime/yield_check.hpp).
extern bool g_runtime_hang_watch;

bool runtime_break();
// Whether the outermost handler has returned while a frame waits for the run
// loop (a new VBlank not yet presented or handed over).
bool runtime_frame_waits_at_return();
// The cycle before which runtime_break, at any pc past the BIOS other than the
// break pc, does nothing but wait for a VBlank frame to go to the run loop:
// the frame waits with no interrupt entered, in a mode that does not present
// in place, and its wait has been seen begun; nothing else is armed. 0 when
// that is not so.
uint64_t runtime_frame_handover_cycle();
bool runtime_should_yield();
// Stores the break pc (0 clears it). Each arrival there dumps the
// instruction ring (TOLVANE_BREAK_FP); a stop held there without running is
// not a new arrival, unless the break pc was stored again.
void runtime_set_break_pc(uint32_t pc);
void runtime_idle_backedge(uint32_t loop_head_pc);
// The same visit from interpreted code, whose reads carry their own pc: the
// loop's instructions lie from its head up to `loop_last_pc`, its branch.
void runtime_idle_loop_visit(uint32_t loop_head_pc, uint32_t loop_last_pc);
uint32_t runtime_present_call_depth_limit();
uint64_t runtime_present_stack_budget();
size_t runtime_host_stack_used();
// Whether the host stack has used its budget: then the caller, about to go
// deeper (a native call, a nested dispatch), returns instead, leaving R15
// where it was, and the callers return in turn down to a dispatch loop.
// Counts the unwind and reports it at the 1st, 2nd, 4th ... time.
bool runtime_host_stack_exhausted();
// Empties the idle-site table (snapshot load).
void runtime_idle_sites_clear();
tolvane::RuntimeIdleTotals runtime_idle_totals();
