#pragma once
// The replay writer's disk thread: performs the ring's records in order.
#include "diagnostics/replay_writer.hpp"

namespace tolvane::debug {

void replay_disk_thread_main(ReplayWriterState& state);

} // namespace tolvane::debug
