// Per-instruction yield check: stops, HALT, presenting a finished frame in
// place, the break address and the hang watchdog.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/switches.hpp"
#include "runtime/core_state.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/lockstep.hpp"
#include "armv4t/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/probes.hpp"
#include "runtime/registers.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"

// Decides at guest instruction boundaries whether execution goes back to the run loop.
// runtime_break returns false at once when its idle test passes; otherwise break_checks tries its
// conditions in a fixed order, and the first that settles the answer ends the check. A frame is
// waiting while g_runtime_vblank_count differs from g_runtime_presented_vblank: it is presented
// through the hook, handed over once overdue, or held while an interrupt handler runs. The present
// and watchdog settings are read from the switches at first use and kept from then on.
uint32_t g_runtime_break_pc = 0;
uint64_t g_runtime_progress = 0;
bool g_runtime_in_interp_step = false;
bool g_runtime_hang_watch = true;

namespace {

// The clock at the last ring dump at the break pc, or kNoDump. A stop held
// there without running (a frame step retries it up to two million times)
// is the same arrival and dumps nothing more; a full ring is hundreds of
// megabytes.
constexpr uint64_t kNoDump = UINT64_MAX;
std::atomic<uint64_t> g_break_dumped_at{kNoDump};

// Without a file name from the switches nothing is written, but the stop itself still happens:
// break_checks returns true at the break pc either way.
void dump_ring_at_break() {
    const std::string& file = tolvane::switches().break_fp();
    if (file.empty()) return;
    const char* path = file.c_str();
    const uint32_t records = runtime_insn_ring_write_binary(path);
    std::fprintf(stderr, "runtime_break: pc=0x%08X \xE2\x80\x94 instruction ring dumped to %s (%u records)\n",
                 g_cpu.R[15], path, records);
}

constexpr uint32_t kDefaultCallDepthLimit = 512;
constexpr uint64_t kDefaultStackBudget = 1048576;

struct PresentSettings {
    bool yield_on_vblank;
    uint32_t call_depth_limit;
    uint64_t stack_budget;
};

// The static is filled on the first call, so later changes to the switches have no effect. A
// missing or out-of-range value falls back to the default rather than to the nearest bound: a
// depth of 1023 is kept while 1024 gives 512, and 64 KiB gives 65,536 bytes while 63 gives
// 1,048,576.
[[gnu::always_inline]] inline const PresentSettings& present_settings() {
    static const PresentSettings s = [] {
        PresentSettings p;
        p.yield_on_vblank = tolvane::switches().yield_on_vblank();
        uint64_t depth = tolvane::switches().present_in_place_call_depth().value_or(0);
        p.call_depth_limit = (depth >= 1 && depth <= 1023) ? uint32_t(depth) : kDefaultCallDepthLimit;
        uint64_t kb = tolvane::switches().present_in_place_stack_kb().value_or(0);
        p.stack_budget = (kb >= 64 && kb <= 65536) ? kb * 1024 : kDefaultStackBudget;
        return p;
    }();
    return s;
}

uint64_t g_call_depth_unwinds = 0;
uint64_t g_host_stack_unwinds = 0;

// The seen_ fields hold the counters as they stood at the last progress made by elided spins, and
// progress_ns the host time of the last progress of either kind. `dumped` is not cleared again, so
// there is one dump per run.
struct Watchdog {
    bool on;
    uint64_t seconds;
    bool started = false;
    uint64_t progress_ns = 0;
    uint64_t seen_vblank = 0;
    uint64_t seen_spins = 0;
    uint64_t checks = 0;
    bool dumped = false;
};

Watchdog& watchdog() {
    static Watchdog w = [] {
        Watchdog d;
        d.on = tolvane::switches().hang_watchdog();
        uint64_t s = tolvane::switches().hang_seconds().value_or(0);
        d.seconds = s > 0 ? s : 4;
        // Publishes the setting to the yield check. The global starts out true so that a check
        // gets as far as this first read even when the watchdog turns out to be off.
        g_runtime_hang_watch = d.on;
        return d;
    }();
    return w;
}

void write_hang_dump() {
    std::string m4a;
    // The port's sound hook is optional; without it the m4a field stays empty.
    if (g_runtime_port->sound_info_json) g_runtime_port->sound_info_json(m4a);
    char regs[512];
    size_t used = 0;
    regs[0] = '\0';
    for (int i = 0; i < 16 && used < sizeof regs; ++i)
        used += std::snprintf(regs + used, sizeof regs - used, "r%d=0x%08X ", i, g_cpu.R[i]);
    std::string object;
    {
        char text[256];
        uint32_t r0 = g_cpu.R[0];
        armv4t::Bus* bus = g_runtime_port->memory;
        int n = std::snprintf(text, sizeof text, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0,
                              bus ? bus->read32(r0 + 0x5C) : 0u);
        object.assign(text, size_t(n));
        for (uint32_t off = 0; off < 0x60 && bus && object.size() < 252; off += 4) {
            std::snprintf(text, sizeof text, " %08X", bus->read32(r0 + off));
            object += text;
        }
    }
    const char* reason = "guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin freeze (QM-HP-002 class)";
    std::fprintf(stderr, "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n",
                 reason, g_cpu.R[15], g_cpu.cpsr, (unsigned long long)g_runtime_cycles,
                 (unsigned long long)g_runtime_vblank_count, regs, object.c_str(), m4a.c_str());
    if (std::FILE* f = std::fopen("hang_dump.log", "w")) {
        std::fprintf(f, "reason=%s\npc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\nregs=%s\n%s\nm4a=%s\n",
                     reason, g_cpu.R[15], g_cpu.cpsr, (unsigned long long)g_runtime_cycles,
                     (unsigned long long)g_runtime_vblank_count, regs, object.c_str(), m4a.c_str());
        std::fclose(f);
    }
    uint32_t records = runtime_insn_ring_write_csv("hang_fp_tail.csv", 16384);
    std::fprintf(stderr, "[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm TOLVANE_INSN_TRACE=1 if 0.\n",
                 records);
    // Static storage keeps the whole ring copy off the host stack, whose use is budgeted here and
    // may already be deep when a hang is found.
    static tolvane::RuntimeTraceEvent events[kRuntimeTraceRingSize];
    size_t n = runtime_trace_copy_recent(events, kRuntimeTraceRingSize);
    if (std::FILE* f = std::fopen("hang_trace.csv", "w")) {
        std::fputs("seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n", f);
        for (size_t i = 0; i < n; ++i) {
            const tolvane::RuntimeTraceEvent& e = events[i];
            std::fprintf(f,
                         "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
                         "0x%08X,0x%08X\n",
                         e.seq, (unsigned long long)e.cycles, e.kind, e.pc, e.address, e.value, e.aux, e.r0, e.r1,
                         e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
        }
        std::fclose(f);
    }
    std::fprintf(stderr,
                 "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records \xE2\x80\x94 frozen at spin "
                 "onset; find the corrupt-value writer here).\n",
                 unsigned(n));
}

void watch_for_hang(bool halted) {
    Watchdog& w = watchdog();
    if (!w.on) return;
    // The clock starts at the first check, not at program start, so time spent before the guest
    // runs does not count as a hang.
    if (!w.started) {
        w.started = true;
        w.progress_ns = runtime_monotonic_ns();
    }
    if (halted) {
        w.progress_ns = runtime_monotonic_ns();
    } else if (g_runtime_spin_elisions != w.seen_spins && g_runtime_vblank_count != w.seen_vblank) {
        // An elided spin loop counts as progress only if a VBlank has also passed since the last
        // time. Both values are stored together, so each renewal needs a new elision and a new
        // VBlank.
        w.seen_spins = g_runtime_spin_elisions;
        w.seen_vblank = g_runtime_vblank_count;
        w.progress_ns = runtime_monotonic_ns();
    } else if (!w.dumped) {
        // The host clock is read only once in 1,048,576 such checks, as this runs per instruction.
        // Whole seconds are compared: with the default of 4, a gap of 3.9 s gives 3 and passes,
        // and 4.0 s triggers the dump at the next sample.
        if ((++w.checks & 0xFFFFF) == 0 && g_runtime_port->memory) {
            uint64_t seconds = (runtime_monotonic_ns() - w.progress_ns) / 1000000000ull;
            if (seconds >= w.seconds) {
                write_hang_dump();
                w.dumped = true;
            }
        }
    }
}

// Presents a finished frame at an instruction boundary; true unwinds to the run loop.
bool present_in_place(bool halted) {
    // Marked as presented before the hook runs, so that no later check takes the same frame for a
    // new one, whatever the hook answers.
    g_runtime_presented_vblank = g_runtime_vblank_count;
    runtime_note_progress();
    if (!g_runtime_present_hook) return true;
    g_runtime_stop_flags.in_present_hook = true;
    bool stop = g_runtime_present_hook(g_runtime_vblank_count, halted);
    g_runtime_stop_flags.in_present_hook = false;
    if (stop) {
        g_runtime_stop_flags.stop_after_present = true;
        return true;
    }
    // The request is consumed here: it causes one unwind, and the next frame starts without it.
    if (g_runtime_stop_flags.unwind_requested) {
        g_runtime_stop_flags.unwind_requested = false;
        return true;
    }
    const PresentSettings& s = present_settings();
    // Going on in place keeps the present nesting of calls alive, so both the guest call depth and
    // the host stack are checked before returning false. Unwinding at either limit lets the
    // callers return and free their stack.
    uint32_t depth = runtime_call_stack_depth();
    if (depth >= s.call_depth_limit) {
        if (runtime_power_of_two(++g_call_depth_unwinds))
            std::fprintf(stderr, "runtime: present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                         depth, s.call_depth_limit, (unsigned long long)g_call_depth_unwinds, g_cpu.R[15]);
        return true;
    }
    return runtime_host_stack_exhausted();
}

// A VBlank the guest gives no point to present at (another mode, yield at
// VBlank off) goes to the run loop once most of its blanking period (68
// lines of 1,232 cycles) has passed, counted from the first check outside
// handlers, so the loop's frame services and limits hold whatever the guest
// does.
constexpr uint64_t kOverdueFrameCycles = 60 * 1232;

struct OverdueFrame {
    uint64_t vblank = 0;
    uint64_t first_seen = 0;
};
OverdueFrame g_overdue{};

bool frame_overdue() {
    // The first check that sees a new VBlank only records the clock. With the limit of 60 * 1232 =
    // 73,920 cycles, a frame first seen at cycle 1,000,000 is overdue from cycle 1,073,920.
    if (g_overdue.vblank != g_runtime_vblank_count) {
        g_overdue.vblank = g_runtime_vblank_count;
        g_overdue.first_seen = g_runtime_cycles;
        return false;
    }
    return g_runtime_cycles - g_overdue.first_seen >= kOverdueFrameCycles;
}

uint64_t g_handlers_left = 0;

// Ends the innermost handler's entry loop by returning (translated callers
// return in turn, the bridge stops); its code goes on from the run loop.
bool leave_handler_to_loop() {
    if (runtime_power_of_two(++g_handlers_left))
        std::fprintf(stderr,
                     "runtime_irq: handler at depth %u still running at the next VBlank (R15=0x%08X, cpsr=0x%08X) "
                     "\xE2\x80\x94 leaving it to the run loop (count=%llu)\n",
                     g_runtime_irq_depth, g_cpu.R[15], g_cpu.cpsr, (unsigned long long)g_handlers_left);
    // g_runtime_presented_vblank is not moved here, so the frame still counts as waiting after the
    // handler has been left.
    g_runtime_irq_handler_left = true;
    return true;
}

// Hands the frame to the run loop by returning: translated callers return
// in turn.
bool hand_frame_to_loop() {
    // Without this the frame would still be overdue at the next check, and every check would stop
    // again until another VBlank came.
    g_runtime_presented_vblank = g_runtime_vblank_count;
    runtime_note_progress();
    return true;
}

} // namespace

uint32_t runtime_present_call_depth_limit() { return present_settings().call_depth_limit; }
uint64_t runtime_present_stack_budget() { return present_settings().stack_budget; }

namespace {

// Counts the unwind and reports it at the 1st, 2nd, 4th ... time.
[[gnu::noinline, gnu::cold]] bool host_stack_unwind(size_t used, uint64_t budget) {
    if (runtime_power_of_two(++g_host_stack_unwinds))
        std::fprintf(stderr,
                     "runtime: present-in-place host-stack unwind used=%zu budget=%zu guest_depth=%u count=%llu "
                     "pc=0x%08X\n",
                     used, size_t(budget), runtime_call_stack_depth(), (unsigned long long)g_host_stack_unwinds,
                     g_cpu.R[15]);
    return true;
}

// The host stack used down to `here`: 0 without a base or above it.
[[gnu::always_inline]] inline size_t host_stack_used_at(uintptr_t here) {
    const uintptr_t base = g_runtime_stack_base;
    return base == 0 || here > base ? 0 : size_t(base - here);
}

} // namespace

bool runtime_host_stack_exhausted() {
    // Inlined: every native entry asks.
    const size_t used = host_stack_used_at(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    // With no stack base set the use is 0, which is below the smallest accepted budget of 64 KiB,
    // so the answer is then false. Use equal to the budget already counts as exhausted.
    const uint64_t budget = present_settings().stack_budget;
    if (used < budget) [[likely]] return false;
    return host_stack_unwind(used, budget);
}

size_t runtime_host_stack_used() { return host_stack_used_at(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))); }

namespace {

// runtime_break past its common boundary.
[[gnu::noinline]] bool break_checks() {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    // Done ahead of every early return below, so the latch follows the pc in the BIOS range even
    // when lockstep or the override ends the check.
    if (g_cpu.R[15] <= 0x3FFF && port.prefetched_opcode) port.bios_latch = port.prefetched_opcode(g_cpu.R[15], thumb);
    if (__builtin_expect(g_runtime_lockstep, 0)) return runtime_lockstep_break();
    // The override is not asked during an interpreter step. It gets the address with bit 0 cleared
    // and the instruction set as a separate argument.
    if (!g_runtime_in_interp_step && g_runtime_dispatch_override &&
        g_runtime_dispatch_override(g_cpu.R[15] & ~1u, thumb))
        return true;
    // The flag is tested but not cleared here, so checks that get this far go on stopping until it
    // is reset elsewhere.
    if (g_runtime_stop_flags.stop_after_present) return true;
    bool halted = port.halted;
    if (g_runtime_vblank_count != g_runtime_presented_vblank) {
        // Example with frame 10 presented: at count 11 a running handler is left alone, and at
        // count 12 the difference of 2 sends it to the run loop.
        if (g_runtime_irq_depth == 0) {
            if (runtime_mode_is_user_or_system(g_cpu.cpsr & CPSR_MODE_MASK) && present_settings().yield_on_vblank)
                return present_in_place(halted);
            if (frame_overdue()) return hand_frame_to_loop();
        } else if (g_runtime_vblank_count - g_runtime_presented_vblank >= 2) {
            // Inside a handler the frame waits for the handler's return; one
            // that holds it past the next VBlank is left to the run loop.
            return leave_handler_to_loop();
        }
    }
    watch_for_hang(halted);
    // Zero means no break pc, so address 0 cannot be one. R15 is compared whole, without masking
    // bit 0.
    if (g_runtime_break_pc != 0 && g_runtime_break_pc == g_cpu.R[15]) {
        // The exchange stores the current clock and returns the last one in a single step. An
        // arrival at cycle 5,000 dumps, a retry still at 5,000 does not, and a return at 9,000
        // dumps again.
        if (g_break_dumped_at.exchange(g_runtime_cycles, std::memory_order_relaxed) != g_runtime_cycles)
            dump_ring_at_break();
        return true;
    }
    return halted;
}

} // namespace

bool runtime_break() {
    if (runtime_break_idle()) [[likely]] return false;
    if (!break_checks()) return false;
    // Only stops count here, not checks that let the guest run on. A presented or handed-over
    // frame was already noted on its way, which does no harm as readers look for a change, not an
    // amount.
    runtime_note_progress();
    return true;
}

bool runtime_should_yield() { return runtime_break(); }

bool runtime_frame_waits_at_return() {
    return g_runtime_irq_depth == 0 && g_runtime_vblank_count != g_runtime_presented_vblank;
}

uint64_t runtime_frame_handover_cycle() {
    // Each term is something that could make a check do more than wait, or, for g_overdue, a wait
    // whose start frame_overdue has not recorded yet, which would leave first_seen belonging to an
    // earlier frame.
    if (g_runtime_lockstep || g_runtime_hang_watch || g_runtime_stop_flags.stop_after_present ||
        g_runtime_dispatch_override || g_runtime_port->halted || !runtime_frame_waits_at_return() ||
        g_overdue.vblank != g_runtime_vblank_count)
        return 0;
    if (runtime_mode_is_user_or_system(g_cpu.cpsr & CPSR_MODE_MASK) && present_settings().yield_on_vblank) return 0;
    // The same sum that frame_overdue tests against, so the two must change together: a wait first
    // seen at cycle 500,000 gives 573,920.
    return g_overdue.first_seen + kOverdueFrameCycles;
}

void runtime_set_break_pc(uint32_t pc) {
    g_runtime_break_pc = pc;
    g_break_dumped_at.store(kNoDump, std::memory_order_relaxed);
}
