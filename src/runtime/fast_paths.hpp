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

// The floor runtime_tick's countdown test is made against: 0 while the plain
// path applies, INT64_MAX while something rare is armed (a DMA stall or a
// flagged interrupt to look at, the cycle probe, shadow ticks, no live
// devices), so the rare cases cost the common one nothing. The scheduler sets
// it; the machine arms it through runtime_machine_lines_changed().
extern int64_t g_runtime_tick_floor;
// 1 while a host-pulse callback is installed: each advance counts one pulse.
extern uint32_t g_runtime_host_pulse_step;
// The low 14 bits of the pulse count at which the host clock is looked at:
// 0 while a host-pulse callback is installed, otherwise a value they never take.
extern uint32_t g_runtime_host_pulse_look;

// The clock's common case, true when taken: nothing falls due within
// `cycles`, so the clock, the pending cycles and the countdown move, and the
// host-pulse count moves when it is kept, short of its next clock look. A
// tick of no cycles counts no pulse, so it leaves the plain path too.
[[gnu::always_inline]] inline bool runtime_tick_try_plain(uint32_t cycles) {
    const int64_t left = g_runtime_event_countdown - int64_t(cycles);
    const uint32_t calls = g_runtime_host_pulse_calls + g_runtime_host_pulse_step;
    if (__builtin_expect((left > g_runtime_tick_floor) & ((calls & (16384u - 1)) != g_runtime_host_pulse_look) &
                             (cycles != 0),
                         1)) {
        g_runtime_event_countdown = left;
        g_runtime_cycles += cycles;
        g_runtime_pending_cycles += cycles;
        g_runtime_host_pulse_calls = calls;
        return true;
    }
    return false;
}

// runtime_tick with its common case inline, for translated code.
[[gnu::always_inline]] inline void runtime_tick_plain(uint32_t cycles) {
    if (__builtin_expect(!runtime_tick_try_plain(cycles), 0)) runtime_tick(cycles);
}
