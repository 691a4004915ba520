#pragma once
// The run loop's side of the developer widescreen probes: arming before the
// guest runs, the sidecar's once-a-frame step and the shut-down reports.
namespace tolvane {

struct Session;

// The provenance probe, then the sidecar while TOLVANE_WS_WIP is on.
void session_arm_widescreen_probes(Session& s);
// Once for every new guest frame while the sidecar is armed: the fill while
// active and wider than 240 pixels, the sync while passive.
void session_widescreen_frame(Session& s);
// The last fill at shut-down; true when it ran (the final frame is then
// composed again with its margins).
bool session_widescreen_final_fill(Session& s);
// The reports named by TOLVANE_WS_PROBE_DUMP and TOLVANE_WS_SC_DUMP.
void session_widescreen_reports(Session& s);

} // namespace tolvane
