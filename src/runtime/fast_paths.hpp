#pragma once
// The common cases of the yield check and of the clock advance, inline for
// translated code, which runs both once per instruction. Each answers only
// when the out-of-line routine would take its plain path; everything else
// goes to runtime_break or runtime_tick. Forced inline: the inliner's growth
// limits would refuse a hundred calls in one piece.
#include "runtime/core_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/yield.hpp"

// Set by the scheduler while runtime_tick's plain path applies and no host
// pulse is counted: devices live, the cycle probe known to be off.
extern bool g_runtime_tick_inline;

// True when nothing but the pc can make runtime_break act: no lockstep,
// dispatch override, stop request, hang watchdog, frame to present or HALT.
[[gnu::always_inline]] inline bool runtime_break_quiet() {
    const bool busy = g_runtime_lockstep | g_runtime_hang_watch | g_runtime_stop_flags.stop_after_present |
                      (g_runtime_dispatch_override != nullptr) |
                      (g_runtime_vblank_count != g_runtime_presented_vblank);
    if (busy) return false;
    const bool* halted = g_runtime_port.halted;
    return !(halted && *halted);
}

// True when runtime_break would do nothing at `pc` either: no break address
// there and no BIOS opcode latch to refresh.
[[gnu::always_inline]] inline bool runtime_break_idle_at(uint32_t pc) {
    return (g_runtime_break_pc != pc) & (pc > 0x3FFFu);
}

// True when runtime_break would do nothing at R15 and answer false.
[[gnu::always_inline]] inline bool runtime_break_idle() {
    return runtime_break_idle_at(g_cpu.R[15]) && runtime_break_quiet();
}

// runtime_tick(cycles) when nothing falls due within them: the clock, the
// pending cycles and the countdown move, with no event, DMA stall or
// flagged interrupt to look at.
[[gnu::always_inline]] inline void runtime_tick_plain(uint32_t cycles) {
    const tolvane::RuntimeMachinePort& port = g_runtime_port;
    if (__builtin_expect(g_runtime_tick_inline && !g_runtime_shadow_tick && cycles != 0 &&
                             g_runtime_event_countdown > int64_t(cycles) &&
                             (*port.dma_stall_cycles | (*port.ie & *port.if_)) == 0,
                         1)) {
        g_runtime_cycles += cycles;
        g_runtime_pending_cycles += cycles;
        g_runtime_event_countdown -= cycles;
        return;
    }
    runtime_tick(cycles);
}
