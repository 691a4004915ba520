/*
 * Decides, instruction by instruction, whether the guest may run ahead of the devices or must hand
 * control back to its driver. One shared record holds the open window and the admitted region;
 * runtime_lockstep_break reads it and lets instructions through while a region is admitted or no
 * window is open. A region is admitted first, its memory settled next and its cycles last, because
 * settling the cycles ends the admission.
 */
#include "runtime/lockstep.hpp"

#include <cstdio>
#include <cstdlib>

#include "runtime/core_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"

bool g_runtime_lockstep = false;

namespace {

struct LockstepState {
    bool window_open = false;
    uint64_t window_start = 0;     // clock when the window opened
    bool region_admitted = false;
    uint32_t region_budget = 0;    // cycles admitted
};

LockstepState g_lockstep;

[[noreturn]] void invalid_settlement(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

// `end` is one past the last byte, in 64 bits so that address plus length cannot wrap: 4 bytes at
// 0x0203FFFC end at 0x02040000 and pass, 8 do not.
bool in_work_ram(uint64_t first, uint64_t end) {
    return (first >= 0x02000000 && end <= 0x02040000) || (first >= 0x03000000 && end <= 0x03008000);
}

} // namespace

void runtime_set_lockstep(bool on) {
    if (on == g_runtime_lockstep) return;
    if (on) runtime_give_pending_to_devices();  // the devices start level with the clock
    g_runtime_lockstep = on;
    // A real change of mode drops any open window or admitted region; setting the current mode
    // again returns earlier and keeps them.
    g_lockstep = {};
    runtime_refresh_devices_live();
    if (!on) runtime_resync_events();
}

bool runtime_lockstep_active() { return g_runtime_lockstep; }

bool runtime_devices_follow_clock() { return !g_runtime_lockstep && g_runtime_shadow_tick == 0; }

void runtime_lockstep_open_window() {
    g_lockstep.window_open = true;
    g_lockstep.window_start = g_runtime_cycles;
}

uint64_t runtime_lockstep_close_window() {
    if (!g_lockstep.window_open) return 0;
    g_lockstep.window_open = false;
    return g_runtime_cycles - g_lockstep.window_start;
}

bool runtime_lockstep_window_open() { return g_lockstep.window_open; }

void runtime_lockstep_admit_region(uint32_t cycles) {
    g_lockstep.region_admitted = true;
    g_lockstep.region_budget = cycles;
}

void runtime_lockstep_settle_region(uint32_t cycles_used) {
    if (!g_lockstep.region_admitted || cycles_used > g_lockstep.region_budget)
        invalid_settlement("runtime: invalid native-region settlement");
    g_lockstep.region_admitted = false;
    g_lockstep.region_budget = 0;
}

void runtime_lockstep_settle_private_memory(uint32_t address, uint32_t length) {
    const uint64_t end = uint64_t(address) + length;
    if (!g_lockstep.region_admitted || length == 0 || !in_work_ram(address, end))
        invalid_settlement("runtime: invalid private-memory settlement");
}

bool runtime_lockstep_break() {
    if (g_runtime_pending_stop.pending) return true;
    if (g_lockstep.region_admitted || !g_lockstep.window_open) return false;
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (port.instruction_is_deferrable && port.instruction_is_deferrable()) return false;
    // Closed before the throw, so that entering again without a new window runs the instruction
    // instead of yielding once more.
    g_lockstep.window_open = false;
    throw tolvane::RuntimeDispatchYield{};
}
