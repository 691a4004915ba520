#pragma once
// Session health: late frames, hitches and the longest gap between presents,
// judged one present late so that a stall just before a report stays out.
#include <cstdint>
#include <vector>

namespace tolvane {

struct HostWindow;
struct HostWindowState;

struct SessionHealth {
    uint64_t frames = 0;
    uint64_t late_frames = 0;     // gaps above 25 ms
    uint64_t hitches = 0;         // gaps above 100 ms
    uint64_t max_gap_us = 0;
    uint64_t last_present = 0;    // performance counter of the previous present
    uint64_t session_start = 0;
    uint32_t hitch_lines = 0;     // at most 20 printed
    uint64_t pending_gap_us = 0;  // measured at the latest present, judged at the next
    uint64_t pending_frame = 0;
    uint64_t pending_time = 0;
    uint64_t seen_underruns = 0;        // the stretcher's counters at the previous present
    uint64_t seen_overflows = 0;
    uint64_t audio_dry_frames = 0;      // underruns within counted frames (output frames)
    uint64_t audio_dropped_frames = 0;  // overflow drops within counted frames (input frames)
};

void session_health_tick(HostWindowState& state);
void session_health_report(HostWindowState& state, const char* reason);

// The value a full ascending sort would put at index trunc((n - 1) * q), found
// by selection; the list is left reordered. 0 for an empty list.
uint32_t cadence_percentile(std::vector<uint32_t>& values, double q);

void host_window_clear_handle(HostWindow& window);
bool host_window_available();

} // namespace tolvane
