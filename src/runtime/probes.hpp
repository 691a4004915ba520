#pragma once
// Profiling probes: the cycle probe, the sampler and phase timing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern const char* g_runtime_cycprobe_tag;
// Prints a "[cycprobe]" line when the clock before the change lies in the window.
void runtime_cycprobe(const char* label, uint32_t added, uint64_t before, uint64_t after);
bool runtime_cycprobe_active();
// Starts the sampling profiler once when TOLVANE_SAMPLE is present.
void runtime_sampler_start_if_enabled();
// The "[sample]" report over (pc, count) pairs: the 30 most sampled pcs, or
// nothing at all without samples.
std::string runtime_sampler_report_text(const char* label, std::vector<std::pair<uint32_t, uint64_t>> samples);
// Phase timing of line composition: counts a composed line and says whether
// it is one to time (never while the timing is off); a timed line's time.
// A line costs a decrement: the lines to the next timed one count down, and
// only the line that reaches it calls out (while the timing is off the count
// starts at its largest value and is set back there).
extern uint32_t g_runtime_phase_countdown;
bool runtime_phase_prof_period();
[[gnu::always_inline]] inline bool runtime_phase_prof_line() {
    return __builtin_expect(--g_runtime_phase_countdown == 0, 0) && runtime_phase_prof_period();
}
void runtime_phase_prof_add(uint64_t ns);
uint64_t runtime_monotonic_ns();
void runtime_reset_stack_limits();
