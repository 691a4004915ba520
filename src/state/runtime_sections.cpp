/*
 * Fills tables of callbacks that let snapshot code save and restore the live CPU core and clock
 * without calling the runtime directly.
 */
#include "state/runtime_sections.hpp"

#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"

namespace tolvane {

CpuContinuation runtime_cpu_continuation() {
    CpuContinuation core;
    core.cpu = &g_cpu;
    core.call_stack = [] {
        // A view, not a copy: read it before the call stack changes again.
        return std::span<const uint32_t>(runtime_call_stack_data(), runtime_call_stack_depth());
    };
    core.restore_call_stack = [](const uint32_t* entries, uint32_t count) {
        runtime_call_stack_restore(entries, count);
    };
    core.save_swi_ledger = [](std::vector<uint64_t>& entries) { runtime_swi_ledger_save(entries); };
    core.restore_swi_ledger = [](const std::vector<uint64_t>& entries) { runtime_swi_ledger_restore(entries); };
    return core;
}

SnapshotClock runtime_snapshot_clock() {
    SnapshotClock clock;
    clock.save = [] {
        RuntimeClockState state;
        runtime_save_clock(state);
        // The order is the record's layout, and restore reads the same positions 0 to 4. The
        // countdown can be negative and travels as unsigned bits: -1 is stored as
        // 0xFFFFFFFFFFFFFFFF and cast back to -1.
        return ClockRecord{state.cycles, state.vblank_count, state.presented_vblank, state.pending_cycles,
                           uint64_t(state.event_countdown)};
    };
    clock.restore = [](const ClockRecord& record) {
        RuntimeClockState state{record[0], record[1], record[2], record[3], int64_t(record[4])};
        runtime_restore_clock_reset_idle(state);
    };
    return clock;
}

} // namespace tolvane
