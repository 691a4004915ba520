#pragma once
// The sections the snapshot code builds itself: CPU0 (the register file with
// the execution core's call continuation), META (three run counters of the
// caller) and TIME (the execution core's clock record).
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "runtime/cpu_state.hpp"
#include "state/snapshot.hpp"

namespace tolvane {

static_assert(sizeof(GbaCpuState) == 180, "CPU0 stores the register file as 45 words");

constexpr uint32_t kCallStackCapacity = 1024;   // shadow return stack entries
constexpr uint32_t kSwiLedgerCapacity = 64;     // SWI-return ledger entries
constexpr size_t kCpuSectionBaseSize = 188;     // registers and both counts, no entries
constexpr size_t kTimeSectionSize = 40;
constexpr uint64_t kClockLimit = 280896;        // one video frame of cycles

// The register file and what the execution core lends CPU0 of its call
// continuation. The session fills it from the runtime's shadow return stack
// (depth and data, restore) and SWI-return ledger (save, restore).
struct CpuContinuation {
    GbaCpuState* cpu = nullptr;
    // The shadow return stack's entries, bottom entry first.
    std::function<std::span<const uint32_t>()> call_stack;
    // Makes `count` entries the shadow return stack (count <= kCallStackCapacity).
    std::function<void(const uint32_t* entries, uint32_t count)> restore_call_stack;
    // Ledger entries oldest first: continuation address in the low half, the
    // address of the SWI instruction that recorded it in the high half.
    std::function<void(std::vector<uint64_t>& entries)> save_swi_ledger;
    std::function<void(const std::vector<uint64_t>& entries)> restore_swi_ledger;
};

// Checks a CPU0 payload (register image, N <= 1,024 stack entries, M <= 64
// ledger entries, nothing after them); with `apply` set also loads it.
bool snapshot_check_cpu_continuation(SnapshotReader in, bool apply, const CpuContinuation& core);

SnapshotSection cpu_section(CpuContinuation core);

// META: u64 steps, cycles and frames; a null counter is written as 0 and not
// restored. Bytes after the three counters are ignored.
SnapshotSection meta_section(uint64_t* steps, uint64_t* cycles, uint64_t* frame);

// The five clock values in runtime_save_clock order: guest cycle clock, VBlank
// count, last presented VBlank, pending device cycles, cycles to the next
// device event.
using ClockRecord = std::array<uint64_t, 5>;

struct SnapshotClock {
    std::function<ClockRecord()> save;                      // runtime_save_clock
    std::function<void(const ClockRecord&)> restore;        // runtime_restore_clock_reset_idle
};

// TIME: the clock record; refused unless exactly 40 bytes with pending device
// cycles and the next event distance at most one frame.
SnapshotSection time_section(SnapshotClock clock);

} // namespace tolvane
