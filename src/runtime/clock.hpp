#pragma once
// The cycle clock, the device scheduler and the present hook.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/section_io.hpp"
#include "runtime/machine_port.hpp"

namespace tolvane {

struct RuntimeClockState {
    uint64_t cycles;
    uint64_t vblank_count;
    uint64_t presented_vblank;
    uint64_t pending_cycles;
    int64_t event_countdown;
};

struct RuntimeStopFlags {
    bool in_present_hook;
    bool unwind_requested;
    bool stop_after_present;
};

} // namespace tolvane

extern uint64_t g_runtime_cycles;
extern uint64_t g_runtime_vblank_count;
extern uint64_t g_runtime_presented_vblank;
extern uint64_t g_runtime_pending_cycles;
extern int64_t g_runtime_event_countdown;
extern bool g_runtime_in_device_step;
extern uint64_t g_runtime_side_effects;
extern uint64_t g_runtime_clock_epoch;
extern uint32_t g_runtime_shadow_tick;
extern uint64_t g_runtime_shadow_cycles;
extern uint32_t g_runtime_host_pulse_calls;
extern uint8_t* (*g_runtime_memory_view)(uint32_t address, uint32_t length);

extern std::function<bool(uint64_t vblank_count, bool halted)> g_runtime_present_hook;
extern std::function<void()> g_runtime_vblank_callback;
extern std::function<void()> g_runtime_frame_start_callback;
extern std::function<void(uint64_t elapsed_ns)> g_runtime_host_pulse_callback;
extern tolvane::RuntimeStopFlags g_runtime_stop_flags;
extern uintptr_t g_runtime_stack_base;

// The tick floor (g_runtime_tick_floor) while a flagged interrupt is all
// that keeps the clock off its plain path.
inline constexpr int64_t kRuntimeTickFloorFlagged = INT64_MAX - 1;
// True when an interrupt the running CPU cannot take (IME off or the CPSR I
// bit set) is all that keeps the clock off its plain path.
bool runtime_only_a_masked_interrupt();
// The CPU may take interrupts it masked (the CPSR I bit cleared, a mode or a
// whole CPSR restored): an interrupt the clock counted past as masked is
// looked at again on the next tick. I/O writes (IME, IE, IF) need no call.
void runtime_interrupt_masks_changed();

void runtime_tick(uint32_t cycles);
// runtime_tick for a caller that knows its plain path cannot take the tick.
void runtime_tick_due(uint32_t cycles);
void runtime_advance(uint32_t cycles);
void runtime_flush_pending_cycles();
void runtime_resync();
void runtime_resync_events();
// An I/O access the devices need not see at once: the clock looks at IE,
// IF and IME again after a write, and the devices are owed the cycles
// pending now (runtime_settle_devices), since every catch-up up to here would
// have given them those.
void runtime_defer_catch_up(bool wrote);
// Gives the devices the cycles an access deferred, so that what they hold is
// what catching up at each access would have left (before a snapshot).
void runtime_settle_devices();
void runtime_host_pulse(uint32_t n);
// Sets g_runtime_shadow_tick (non-zero: ticks count only shadow cycles) and
// takes the clock off or back onto its plain path accordingly.
void runtime_set_shadow_tick(uint32_t on);
// Seam for tests: the monotonic host clock the host pulse reads (null: steady clock).
void runtime_set_host_clock(uint64_t (*now_ns)());
// Device catch-up: gives the pending cycles to the devices (no-op without a machine).
void runtime_give_pending_to_devices();
// The cycles to the attached machine's next device event when the countdown
// holds them (its plain path is armed and no cycles wait for the devices),
// else 0.
uint32_t runtime_known_event_distance();

gba::GbaBus* runtime_get_bus();
gba::GbaPpu* runtime_get_ppu();

void runtime_set_present_hook(std::function<bool(uint64_t, bool)> hook);
void runtime_set_vblank_callback(std::function<void()> callback);
void runtime_set_frame_start_callback(std::function<void()> callback);
void runtime_set_host_pulse_callback(std::function<void(uint64_t)> callback);
void runtime_request_present_stop();
void runtime_mark_stack_base();

void runtime_save_clock(tolvane::RuntimeClockState& out);
void runtime_restore_clock(const tolvane::RuntimeClockState& in);
void runtime_restore_clock_reset_idle(const tolvane::RuntimeClockState& in);

// "TIME" snapshot section: 40 bytes, the five clock values.
constexpr size_t kRuntimeClockSectionSize = 40;
void runtime_clock_save_state(std::vector<uint8_t>& out);
bool runtime_clock_check_state(tolvane::SectionReader in, std::string& error);
void runtime_clock_load_state(tolvane::SectionReader in);
