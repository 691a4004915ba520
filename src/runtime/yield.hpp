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
extern bool g_runtime_in_interp_step;
extern uint64_t g_runtime_spin_elisions;
// True until the hang watchdog's settings are read, then while it is on: the
// yield check then has per-instruction work (runtime/yield_check.hpp).
extern bool g_runtime_hang_watch;

bool runtime_break();
bool runtime_should_yield();
// Stores the break pc (0 clears it) and arms one instruction-ring dump
// (TOLVANE_BREAK_FP) for the first stop there.
void runtime_set_break_pc(uint32_t pc);
void runtime_idle_backedge(uint32_t loop_head_pc);
uint32_t runtime_present_call_depth_limit();
uint64_t runtime_present_stack_budget();
size_t runtime_host_stack_used();
// Empties the idle-site table (snapshot load).
void runtime_idle_sites_clear();
tolvane::RuntimeIdleTotals runtime_idle_totals();
