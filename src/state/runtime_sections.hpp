#pragma once
// CPU0 and TIME over the execution core itself: g_cpu with the runtime's
// shadow return stack and SWI-return ledger, and the runtime's clock record.
#include "state/snapshot_sections.hpp"

namespace tolvane {

CpuContinuation runtime_cpu_continuation();
SnapshotClock runtime_snapshot_clock();

} // namespace tolvane
