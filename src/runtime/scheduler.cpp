// Master cycle clock, lazy device scheduling, hook slots and the TIME section.
#include <chrono>

#include "runtime/core_state.hpp"
#include "common/section_io.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/probes.hpp"
#include "runtime/yield.hpp"
#include "runtime/fast_paths.hpp"

uint64_t g_runtime_cycles = 0;
uint64_t g_runtime_vblank_count = 0;
uint64_t g_runtime_presented_vblank = 0;
uint64_t g_runtime_pending_cycles = 0;
// The pending cycles at the last I/O access that deferred its catch-up; 0
// once the devices have them.
uint64_t g_runtime_deferred_cycles = 0;
int64_t g_runtime_event_countdown = 0;
bool g_runtime_in_device_step = false;
uint64_t g_runtime_side_effects = 0;
uint64_t g_runtime_clock_epoch = 0;
uint32_t g_runtime_shadow_tick = 0;
uint64_t g_runtime_shadow_cycles = 0;
uint32_t g_runtime_host_pulse_calls = 0;
uint8_t* (*g_runtime_memory_view)(uint32_t, uint32_t) = nullptr;

std::function<bool(uint64_t, bool)> g_runtime_present_hook;
std::function<void()> g_runtime_vblank_callback;
std::function<void()> g_runtime_frame_start_callback;
std::function<void(uint64_t)> g_runtime_host_pulse_callback;
tolvane::RuntimeStopFlags g_runtime_stop_flags{};
uintptr_t g_runtime_stack_base = 0;

namespace {
// The record the core works on while no machine is attached.
tolvane::RuntimeMachinePort g_no_machine{};
} // namespace

tolvane::RuntimeMachinePort* g_runtime_port = &g_no_machine;
bool g_runtime_devices_live = false;
int64_t g_runtime_tick_floor = INT64_MAX;
uint32_t g_runtime_host_pulse_step = 0;
uint32_t g_runtime_host_pulse_look = 0xFFFFFFFFu;

namespace {

constexpr uint32_t kHaltWakeCycles = 7;
constexpr uint32_t kHostPulseCallMask = 16384 - 1;
constexpr uint64_t kHostPulseIntervalNs = 8000000;

uint64_t (*g_host_clock)() = nullptr;
bool g_host_pulse_reference_set = false;
uint64_t g_host_pulse_reference_ns = 0;

inline void probe(const char* label, uint32_t added, uint64_t before) {
    if (g_runtime_cycprobe_state != 1) runtime_cycprobe(label, added, before, g_runtime_cycles);
}

// The CPU cannot take an interrupt: IME off or the CPSR I bit set.
inline bool cpu_masks_interrupts() { return !(*g_runtime_port->ime & 1) || (g_cpu.cpsr & CPSR_I_BIT); }

// Whether runtime_tick's plain path applies until the next device event: the
// devices are live, the cycle probe is known to be off, no shadow run ticks,
// and no DMA stall or flagged interrupt waits to be looked at. A flagged
// interrupt alone raises the floor to kRuntimeTickFloorFlagged, under which
// a tick that finds the CPU masking it only counts; one that a running CPU
// masks leaves the floor at 0 (the tick would only count): I/O writes look
// again here, and the CPU side calls runtime_interrupt_masks_changed where it
// may clear the CPSR I bit.
[[gnu::always_inline]] inline int64_t tick_floor() {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    const bool quiet = g_runtime_devices_live && g_runtime_cycprobe_state == 1 && g_runtime_shadow_tick == 0 &&
                       port.dma_stall_cycles == 0;
    return !quiet                                                                       ? INT64_MAX
           : (*port.ie & *port.if_) == 0 || (!port.halted && cpu_masks_interrupts()) ? 0
                                                                                        : kRuntimeTickFloorFlagged;
}
void refresh_tick_floor() { g_runtime_tick_floor = tick_floor(); }

// A device step may start DMA or flag interrupts. Returns the distance to
// the next event from where the step ends.
inline uint32_t step_devices(uint32_t cycles) {
    const uint32_t d = g_runtime_port->step_devices(cycles);
    g_runtime_tick_floor = INT64_MAX;
    return d;
}

inline void set_event_distance(uint32_t d) { g_runtime_event_countdown = d == 0 ? 1 : d; }

inline void recalculate_event_distance() { set_event_distance(g_runtime_port->event_distance()); }

// Steps the devices through `cycles` (at least one step, none longer than
// 2^32 - 1); the distance to the next event from where they stop.
uint32_t step_devices_through(uint64_t cycles) {
    uint32_t d;
    do {
        const uint32_t chunk = cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles);
        d = step_devices(chunk);
        cycles -= chunk;
    } while (cycles > 0);
    return d;
}

// Gives the pending cycles to the devices; the distance to the next event
// from where they stop.
uint32_t step_pending() {
    const uint64_t pending = g_runtime_pending_cycles;
    g_runtime_pending_cycles = 0;
    g_runtime_deferred_cycles = 0;
    return step_devices_through(pending);
}

// Cycles DMA took from the CPU, folded into the clock.
__attribute__((noinline)) void fold_dma_stall_cycles(uint32_t& stall) {
    uint32_t s = stall;
    stall = 0;
    uint64_t before = g_runtime_cycles;
    g_runtime_cycles += s;
    probe("dma_steal", s, before);
    if (g_runtime_in_device_step) {
        g_runtime_pending_cycles += s;
        g_runtime_event_countdown -= s;
        return;
    }
    runtime_give_pending_to_devices();
    set_event_distance(step_devices(s));
}

inline void fold_dma_stall() {
    uint32_t& stall = g_runtime_port->dma_stall_cycles;
    if (__builtin_expect(stall != 0, 0)) fold_dma_stall_cycles(stall);
}

__attribute__((noinline)) void take_interrupt() {
    // HALT ends as soon as an enabled interrupt is flagged, whatever IME and
    // the CPSR I bit say; the handler is entered only when both allow it.
    bool woke = false;
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (port.halted) {
        port.halted = false;
        runtime_give_pending_to_devices();
        uint64_t before = g_runtime_cycles;
        g_runtime_cycles += kHaltWakeCycles;
        probe("irq_wake", kHaltWakeCycles, before);
        set_event_distance(step_devices(kHaltWakeCycles));
        woke = true;
    }
    if (!cpu_masks_interrupts()) {
        // A handler's return is completing: its entry loop takes this one.
        if (runtime_irq_entry_deferred()) return;
        g_runtime_irq_from_halt = woke;
        // The handler runs inside this tick: its own ticks and runs start
        // from the floor of what they find, the interrupt masked.
        refresh_tick_floor();
        runtime_irq(g_cpu.R[15]);
    }
}

inline void check_interrupts() {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (__builtin_expect((*port.ie & *port.if_) != 0, 0)) take_interrupt();
}

uint64_t steady_now_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The host clock look of runtime_host_pulse, once its call count crossed a
// multiple of 16,384.
void look_at_host_clock() {
    uint64_t now = g_host_clock ? g_host_clock() : steady_now_ns();
    if (!g_host_pulse_reference_set) {
        g_host_pulse_reference_set = true;
        g_host_pulse_reference_ns = now;
        return;
    }
    uint64_t elapsed = now - g_host_pulse_reference_ns;
    if (elapsed >= kHostPulseIntervalNs) {
        g_host_pulse_reference_ns = now;
        g_runtime_host_pulse_callback(elapsed);
    }
}

// The full order, for probe lines (or the first tick, which decides whether
// the probe prints), no machine, or no cycles.
void advance_general(uint32_t cycles) {
    if (!g_runtime_devices_live) {
        if (g_runtime_lockstep) g_runtime_cycles += cycles;  // the devices wait for the lockstep driver
        return;
    }
    if (cycles == 0) return;
    if (g_runtime_host_pulse_callback) runtime_host_pulse(1);
    uint64_t before = g_runtime_cycles;
    g_runtime_cycles += cycles;
    g_runtime_pending_cycles += cycles;
    g_runtime_event_countdown -= cycles;
    probe("tick", cycles, before);
    if (g_runtime_event_countdown <= 0) {
        const uint32_t d = step_pending();
        refresh_tick_floor();
        set_event_distance(d);
    }
    fold_dma_stall();
    check_interrupts();
}

// The clock past its plain path while the floor is 0 (the devices are live
// and nothing rare is armed) and the tick has cycles and no host clock look:
// an event is due. advance_general's order, without the tests the floor
// already answered, and the floor set again for the ticks that follow.
void event_due(uint32_t cycles) {
    g_runtime_host_pulse_calls += g_runtime_host_pulse_step;
    g_runtime_cycles += cycles;
    g_runtime_pending_cycles += cycles;
    g_runtime_event_countdown -= cycles;
    set_event_distance(step_pending());
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (__builtin_expect(port.dma_stall_cycles != 0 || (*port.ie & *port.if_) != 0, 0)) {
        fold_dma_stall();
        check_interrupts();
    }
    g_runtime_tick_floor = tick_floor();
}

// True when only the countdown took a tick of `cycles` off the plain path.
inline bool only_an_event_is_due(uint32_t cycles) {
    const uint32_t calls = g_runtime_host_pulse_calls + g_runtime_host_pulse_step;
    return (g_runtime_tick_floor == 0) & (cycles != 0) & ((calls & kHostPulseCallMask) != g_runtime_host_pulse_look);
}

// A tick that only an interrupt the running CPU masks keeps off the plain
// path (no event due, the floor naming a flagged interrupt alone, no halted
// CPU to wake) only counts: advance_general would count the cycles, find the
// interrupt masked and leave the floor raised. An interrupt handler runs so
// until it acknowledges IF.
// Called with the floor at kRuntimeTickFloorFlagged; counts such a tick.
[[gnu::noinline]] bool count_masked_interrupt_tick(uint32_t cycles) {
    const uint32_t calls = g_runtime_host_pulse_calls + g_runtime_host_pulse_step;
    if (!((cycles != 0) & (g_runtime_event_countdown > int64_t(cycles)) &
          ((calls & kHostPulseCallMask) != g_runtime_host_pulse_look)) ||
        g_runtime_port->halted || !cpu_masks_interrupts())
        return false;
    g_runtime_host_pulse_calls = calls;
    g_runtime_cycles += cycles;
    g_runtime_pending_cycles += cycles;
    g_runtime_event_countdown -= cycles;
    g_runtime_tick_floor = 0;  // the ticks that follow count plainly until the CPU unmasks it
    return true;
}

} // namespace

namespace tolvane {

void runtime_attach_machine(RuntimeMachinePort* port) {
    if (!port) {
        g_no_machine = RuntimeMachinePort{};
        port = &g_no_machine;
        // Cycles not yet stepped into the devices belong to the machine that
        // went away: the next one starts with none.
        g_runtime_pending_cycles = 0;
        g_runtime_deferred_cycles = 0;
        g_runtime_event_countdown = 0;
    }
    g_runtime_port = port;
    runtime_refresh_devices_live();
    g_runtime_memory_view = runtime_memory_view;
    runtime_code_region_invalidate();
    runtime_sampler_start_if_enabled();
}

RuntimeMachinePort& runtime_machine() { return *g_runtime_port; }

void runtime_machine_lines_changed() { g_runtime_tick_floor = INT64_MAX; }

} // namespace tolvane

void runtime_refresh_devices_live() {
    const tolvane::RuntimeMachinePort& p = *g_runtime_port;
    g_runtime_devices_live = !g_runtime_lockstep && p.bus && p.ppu && p.step_devices && p.event_distance && p.ie &&
                             p.if_ && p.ime;
    refresh_tick_floor();
}

gba::GbaBus* runtime_get_bus() { return g_runtime_port->bus; }
gba::GbaPpu* runtime_get_ppu() { return g_runtime_port->ppu; }

void runtime_give_pending_to_devices() {
    if (!g_runtime_devices_live || g_runtime_pending_cycles == 0) return;
    step_pending();
    refresh_tick_floor();
}

void runtime_interrupt_masks_changed() {
    if (g_runtime_tick_floor == 0) refresh_tick_floor();
}

bool runtime_only_a_masked_interrupt() {
    return g_runtime_tick_floor == kRuntimeTickFloorFlagged && cpu_masks_interrupts();
}

uint32_t runtime_known_event_distance() {
    if (g_runtime_tick_floor != 0 || g_runtime_pending_cycles != 0 || g_runtime_event_countdown <= 0 ||
        g_runtime_event_countdown > INT64_C(0xFFFFFFFF))
        return 0;
    return uint32_t(g_runtime_event_countdown);
}

namespace {

// The scheduler step past its plain path: an event due alone, or the full
// order; the floor is set again for the ticks that follow.
[[gnu::always_inline]] inline void advance_past_plain(uint32_t cycles) {
    if (__builtin_expect(only_an_event_is_due(cycles), 1)) {
        event_due(cycles);
        return;
    }
    if (g_runtime_tick_floor == kRuntimeTickFloorFlagged && count_masked_interrupt_tick(cycles)) return;
    advance_general(cycles);
    refresh_tick_floor();
}

} // namespace

// runtime_tick past its plain path: shadow ticks only count (they keep the
// floor raised), anything else is runtime_advance's.
__attribute__((noinline)) void runtime_tick_due(uint32_t cycles) {
    if (g_runtime_shadow_tick) [[unlikely]] {
        g_runtime_shadow_cycles += cycles;
        return;
    }
    advance_past_plain(cycles);
}

void runtime_tick(uint32_t cycles) {
    if (__builtin_expect(runtime_tick_try_plain(cycles), 1)) return;
    runtime_tick_due(cycles);
}

// The scheduler step, shadow ticks or not; its plain path is the one
// runtime_tick takes.
void runtime_advance(uint32_t cycles) {
    if (__builtin_expect(runtime_tick_try_plain(cycles), 1)) return;
    advance_past_plain(cycles);
}

void runtime_flush_pending_cycles() {
    if (g_runtime_shadow_tick) return;
    runtime_give_pending_to_devices();
}

void runtime_resync() {
    if (!g_runtime_shadow_tick) runtime_resync_events();
}

void runtime_resync_events() {
    if (!g_runtime_devices_live) return;
    probe("resync", 0, g_runtime_cycles);
    fold_dma_stall();
    recalculate_event_distance();
    refresh_tick_floor();
}

void runtime_defer_catch_up(bool wrote) {
    if (g_runtime_shadow_tick) return;
    g_runtime_deferred_cycles = g_runtime_pending_cycles;
    if (wrote) refresh_tick_floor();
}

void runtime_settle_devices() {
    const uint64_t owed = g_runtime_deferred_cycles;
    g_runtime_deferred_cycles = 0;
    if (owed == 0 || !g_runtime_devices_live || owed > g_runtime_pending_cycles) return;
    // Short of the next event: the countdown, counted from the clock, stays.
    g_runtime_pending_cycles -= owed;
    step_devices_through(owed);
    refresh_tick_floor();
}

void runtime_set_shadow_tick(uint32_t on) {
    g_runtime_shadow_tick = on;
    refresh_tick_floor();
}

void runtime_set_host_clock(uint64_t (*now_ns)()) {
    g_host_clock = now_ns;
    g_host_pulse_reference_set = false;
}

void runtime_host_pulse(uint32_t n) {
    uint32_t old = g_runtime_host_pulse_calls;
    g_runtime_host_pulse_calls += n;
    if (!g_runtime_host_pulse_callback) return;
    // The host clock is looked at once per 16,384 calls.
    if ((old & kHostPulseCallMask) + uint64_t(n) <= kHostPulseCallMask) return;
    look_at_host_clock();
}

void runtime_set_present_hook(std::function<bool(uint64_t, bool)> hook) {
    g_runtime_present_hook = std::move(hook);
    g_runtime_stop_flags.unwind_requested = false;
    g_runtime_stop_flags.stop_after_present = false;
}

void runtime_set_vblank_callback(std::function<void()> callback) {
    g_runtime_vblank_callback = std::move(callback);
}

void runtime_set_frame_start_callback(std::function<void()> callback) {
    g_runtime_frame_start_callback = std::move(callback);
}

void runtime_set_host_pulse_callback(std::function<void(uint64_t)> callback) {
    g_runtime_host_pulse_callback = std::move(callback);
    g_runtime_host_pulse_step = g_runtime_host_pulse_callback ? 1 : 0;
    g_runtime_host_pulse_look = g_runtime_host_pulse_callback ? 0 : 0xFFFFFFFFu;
}

void runtime_request_present_stop() {
    if (g_runtime_stop_flags.in_present_hook) g_runtime_stop_flags.unwind_requested = true;
}

void runtime_mark_stack_base() {
    g_runtime_stack_base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

void runtime_save_clock(tolvane::RuntimeClockState& out) {
    out.cycles = g_runtime_cycles;
    out.vblank_count = g_runtime_vblank_count;
    out.presented_vblank = g_runtime_presented_vblank;
    out.pending_cycles = g_runtime_pending_cycles;
    out.event_countdown = g_runtime_event_countdown;
}

void runtime_restore_clock(const tolvane::RuntimeClockState& in) {
    g_runtime_cycles = in.cycles;
    g_runtime_vblank_count = in.vblank_count;
    g_runtime_presented_vblank = in.presented_vblank;
    g_runtime_pending_cycles = in.pending_cycles;
    g_runtime_deferred_cycles = 0;
    g_runtime_event_countdown = in.event_countdown;
    tolvane::runtime_machine_lines_changed();  // the machine's lines are looked at again on the next tick
}

void runtime_restore_clock_reset_idle(const tolvane::RuntimeClockState& in) {
    runtime_restore_clock(in);
    runtime_idle_sites_clear();
    g_runtime_last_io = {};
    g_runtime_spin_elisions = 0;
    g_runtime_side_effects += 1;
    g_runtime_clock_epoch += 1;
}

void runtime_clock_save_state(std::vector<uint8_t>& out) {
    tolvane::RuntimeClockState state;
    runtime_save_clock(state);
    tolvane::SectionWriter w(out);
    w.u64(state.cycles);
    w.u64(state.vblank_count);
    w.u64(state.presented_vblank);
    w.u64(state.pending_cycles);
    w.i64(state.event_countdown);
}

bool runtime_clock_check_state(tolvane::SectionReader in, std::string& error) {
    if (in.remaining() != kRuntimeClockSectionSize) {
        error = "TIME section: expected 40 bytes, got " + std::to_string(in.remaining());
        return false;
    }
    return true;
}

void runtime_clock_load_state(tolvane::SectionReader in) {
    tolvane::RuntimeClockState state;
    state.cycles = in.u64();
    state.vblank_count = in.u64();
    state.presented_vblank = in.u64();
    state.pending_cycles = in.u64();
    state.event_countdown = in.i64();
    runtime_restore_clock_reset_idle(state);
}
