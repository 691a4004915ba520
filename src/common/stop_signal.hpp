#pragma once
// SIGTERM and SIGINT as a request to stop cleanly: the first one is noted
// for the run loop, which ends at its next frame boundary with the full
// shut-down, and wakes whoever polls stop_signal_fd(); a second one ends the
// process as the default action would.

namespace tolvane {

void install_stop_signals();
bool stop_signal_received();
// The signal that asked to stop, 0 before one came.
int stop_signal_number();
// Readable once a stop signal came; -1 until install_stop_signals.
int stop_signal_fd();

} // namespace tolvane
