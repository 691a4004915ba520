// Session health: late frames, hitches and the longest present gap, each gap
// judged at the present after the one that ended it.
#include "host/session_health.hpp"

#include <algorithm>
#include <cstdio>

#include "host/host_window.hpp"
#include "host/host_window_state.hpp"

namespace tolvane {
namespace {

constexpr uint64_t kLateUs = 25000;
constexpr uint64_t kHitchUs = 100000;
constexpr uint64_t kLongestParkedUs = 1999999;  // longer gaps (the window was away) are never counted
constexpr uint32_t kHitchLines = 20;

uint64_t now_counter() { return SDL_GetPerformanceCounter(); }
uint64_t counter_frequency() { return SDL_GetPerformanceFrequency(); }
uint32_t now_ticks() { return SDL_GetTicks(); }

} // namespace

HostClock host_system_clock() { return {now_counter, counter_frequency, now_ticks}; }

void session_health_tick(HostWindowState& st) {
    SessionHealth& h = st.health;
    const uint64_t now = st.clock.counter();
    const uint64_t frequency = st.clock.frequency();
    if (h.pending_gap_us != 0) {
        const uint64_t gap = h.pending_gap_us;
        h.pending_gap_us = 0;
        if (gap > kLateUs) {
            ++h.late_frames;
            if (gap > kHitchUs) {
                ++h.hitches;
                if (h.hitch_lines < kHitchLines) {
                    ++h.hitch_lines;
                    std::fprintf(stderr, "host_window: hitch %.1f ms at frame %llu, %.1f s into the session\n",
                                 double(gap) / 1000.0, static_cast<unsigned long long>(h.pending_frame),
                                 frequency ? double(h.pending_time - h.session_start) / double(frequency) : 0.0);
                }
            }
        }
        h.max_gap_us = std::max(h.max_gap_us, gap);
    }
    bool quiet_gap = false;   // a gap was measured and was no hitch
    if (h.last_present != 0 && frequency != 0) {
        const uint64_t gap = uint64_t(static_cast<unsigned __int128>(now - h.last_present) * 1000000u / frequency);
        quiet_gap = gap <= kHitchUs;
        if (gap <= kLongestParkedUs) {
            h.pending_gap_us = gap;
            h.pending_frame = h.frames;
            h.pending_time = now;
        }
    }
    if (h.session_start == 0) h.session_start = now;
    uint64_t underruns = 0, overflows = 0;
    if (host_audio_counters(st, underruns, overflows)) {
        // Sound lost across a hitch is the hitch's, not the audio path's; a
        // counter that went backwards (a stretcher reset) adds nothing.
        if (quiet_gap) {
            if (underruns > h.seen_underruns) h.audio_dry_frames += underruns - h.seen_underruns;
            if (overflows > h.seen_overflows) h.audio_dropped_frames += overflows - h.seen_overflows;
        }
        h.seen_underruns = underruns;
        h.seen_overflows = overflows;
    }
    ++h.frames;
    h.last_present = now;
}

void session_health_report(HostWindowState& st, const char* reason) {
    SessionHealth& h = st.health;
    if (h.pending_gap_us > kHitchUs)
        std::fprintf(stderr, "host_window: %.1f ms before the last frame (%s), not counted\n",
                     double(h.pending_gap_us) / 1000.0, reason);
    h.pending_gap_us = 0;
    double dry_ms = 0.0, dropped_ms = 0.0;
    if (st.audio.stretcher_ready) {
        dry_ms = double(h.audio_dry_frames) * 1000.0 / st.audio.stretcher.config.output_rate;
        dropped_ms = double(h.audio_dropped_frames) * 1000.0 / st.audio.stretcher.config.input_rate;
    }
    std::fprintf(stderr,
                 "host_window: session_health (%s) frames=%llu late_frames=%llu hitches=%llu max_gap_ms=%.1f "
                 "audio_dry_ms=%.1f audio_dropped_ms=%.1f\n",
                 reason, static_cast<unsigned long long>(h.frames), static_cast<unsigned long long>(h.late_frames),
                 static_cast<unsigned long long>(h.hitches), double(h.max_gap_us) / 1000.0, dry_ms, dropped_ms);
    std::fflush(stderr);
}

uint32_t cadence_percentile(std::vector<uint32_t>& values, double q) {
    if (values.empty()) return 0;
    const size_t index = size_t(double(values.size() - 1) * q);
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(index), values.end());
    return values[index];
}

// A handle that still holds a window closes it first: its audio device calls
// back into the state until the device is closed.
void host_window_clear_handle(HostWindow& window) {
    host_window_close(window);
    window.hint = 0;
}

bool host_window_available() { return true; }

} // namespace tolvane
