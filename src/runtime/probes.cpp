// Developer probes: sampling profiler thread, cycle-probe lines, phase timing.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/switches.hpp"
#include "runtime/core_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/probes.hpp"

const char* g_runtime_cycprobe_tag = "gen";
// 0 means the switches have not been read yet, 1 off and 2 on. The first call of
// runtime_cycprobe_active leaves 0 for good.
int g_runtime_cycprobe_state = 0;

namespace {

// Both ends of the window belong to it. They hold zero until runtime_cycprobe_active reads the
// switches.
int64_t g_cycprobe_lo = 0;
int64_t g_cycprobe_hi = 0;

// ---- sampler ----

std::atomic<bool> g_sampler_running{false};
std::thread* g_sampler_thread = nullptr;
std::unordered_map<uint32_t, uint64_t>* g_samples = nullptr;

// Sleeps a quarter of a millisecond. A signal that cuts the sleep short resumes it with the time
// left, so signals do not raise the sampling rate.
void sleep_250us() {
    timespec request{0, 250000};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

// Runs on the sampler thread for live reports and after the join for the last one, so the unlocked
// map is never read while it is being written.
void sampler_report(const char* label) {
    std::fputs(runtime_sampler_report_text(label, {g_samples->begin(), g_samples->end()}).c_str(), stderr);
    std::fflush(stderr);
}

// Counts the guest pc about every 250 microseconds until the running flag clears. The pc is loaded
// atomically because the guest thread keeps changing it.
void sampler_main() {
    uint64_t live = tolvane::switches().sample_live_seconds().value_or(0);
    uint64_t next_live = live ? runtime_monotonic_ns() + live * 1000000000ull : 0;
    while (g_sampler_running.load()) {
        (*g_samples)[__atomic_load_n(&g_cpu.R[15], __ATOMIC_RELAXED)] += 1;
        if (live && runtime_monotonic_ns() >= next_live) {
            sampler_report("live");
            // Steps from the due time and not from now, so the reports keep their cadence: with 5
            // seconds, one printed at 5.1 is still followed by one due at 10.
            next_live += live * 1000000000ull;
        }
        sleep_250us();
    }
}

// The exchange lets one caller through. The flag must clear before the join, or the thread's loop
// would not end, and the join must precede the report, which reads the map without a lock.
void sampler_stop() {
    if (!g_sampler_running.exchange(false)) return;
    g_sampler_thread->join();
    sampler_report("exit");
}

// ---- phase timing ----

// One composed line in kPhaseStride is timed, so that the two clock reads
// (each costing about as much as composing a plain line) do not weigh on
// every line; the stride is prime to the 160 lines of a frame, so every line
// takes its turn. The report counts every line and scales the timed lines'
// sum to all of them.
// The lines counted: the strides before the current one, its timed first
// line and the lines since.
constexpr uint32_t kPhaseStride = 17;
uint64_t g_phase_strides = 0;
uint64_t g_phase_timed = 0;
uint64_t g_phase_timed_ns = 0;

void phase_report() {
    // With 3 strides begun and the countdown at 10, this gives 2 * 17 + 1 + (17 - 10) = 42 lines.
    const uint64_t calls =
        g_phase_strides == 0 ? 0 : (g_phase_strides - 1) * kPhaseStride + 1 + (kPhaseStride - g_runtime_phase_countdown);
    // Scales the timed sum to all lines: 900 ns over 3 timed lines and 42 calls gives 12600 ns.
    // The product is formed in 128 bits because sum times calls can pass 64 bits in a long run.
    const uint64_t ns = g_phase_timed ? uint64_t((unsigned __int128)g_phase_timed_ns * calls / g_phase_timed) : 0;
    std::fprintf(stderr, "[phase] render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n",
                 (unsigned long long)ns, (unsigned long long)calls, calls ? double(ns) / double(calls) : 0.0);
}

// Evaluated during static initialisation, and the exit report is registered only when timing is
// on.
const bool g_phase_prof_on = [] {
    // On unless set to exactly "0".
    const bool on = tolvane::switches().phase_prof();
    if (on) std::atexit(phase_report);
    return on;
}();

thread_local uintptr_t t_stack_limit_low = 0;
thread_local uintptr_t t_stack_limit_high = 0;

} // namespace

uint64_t runtime_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Reads the window on the first call and keeps the answer, so later changes of the switches have
// no effect. An upper end of zero means the probe is off, whatever the lower end is.
bool runtime_cycprobe_active() {
    if (g_runtime_cycprobe_state == 0) {
        g_cycprobe_lo = tolvane::switches().cyc_lo();
        g_cycprobe_hi = tolvane::switches().cyc_hi();
        g_runtime_cycprobe_state = g_cycprobe_hi != 0 ? 2 : 1;
        runtime_refresh_devices_live();  // the clock's inline path waits for this answer
    }
    return g_runtime_cycprobe_state == 2;
}

void runtime_cycprobe(const char* label, uint32_t added, uint64_t before, uint64_t after) {
    if (!runtime_cycprobe_active()) return;
    // Only the clock before the change is tested: with a window of 100 to 200, a step from 99 to
    // 150 prints nothing and one from 200 to 260 prints.
    if (int64_t(before) < g_cycprobe_lo || int64_t(before) > g_cycprobe_hi) return;
    std::fprintf(stderr, "[cycprobe] %-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", label,
                 g_runtime_cycprobe_tag, added, (unsigned long long)before, (unsigned long long)after, g_cpu.R[15],
                 g_cpu.cpsr);
}

std::string runtime_sampler_report_text(const char* label, std::vector<std::pair<uint32_t, uint64_t>> samples) {
    // Takes the samples by value, so this sort leaves the caller's data alone. Equal counts come
    // out in no fixed order.
    std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    uint64_t total = 0;
    for (const auto& e : samples) total += e.second;
    // Also keeps the percentages below from dividing by zero.
    if (total == 0) return "";
    char line[160];
    std::snprintf(line, sizeof line, "[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu", label,
                  (unsigned long long)total, __atomic_load_n(&g_cpu.R[15], __ATOMIC_RELAXED),
                  __atomic_load_n(&g_cpu.cpsr, __ATOMIC_RELAXED),
                  (unsigned long long)__atomic_load_n(&g_runtime_cycles, __ATOMIC_RELAXED));
    std::string text = line;
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (port.ppu && port.ppu_frame_count && port.ppu_vcount) {
        std::snprintf(line, sizeof line, " ppu_frame=%llu vcount=%u",
                      (unsigned long long)__atomic_load_n(port.ppu_frame_count, __ATOMIC_RELAXED),
                      unsigned(__atomic_load_n(port.ppu_vcount, __ATOMIC_RELAXED)));
        text += line;
    }
    text += '\n';
    for (size_t i = 0; i < samples.size() && i < 30; ++i) {
        std::snprintf(line, sizeof line, "  0x%08X", samples[i].first);
        text += line;
        text += runtime_pc_label(samples[i].first);  // any length
        // The share is of all samples, not of the 30 listed, so the column may add up to less than
        // 100.
        std::snprintf(line, sizeof line, "  %5.2f%%  (%llu)\n", double(samples[i].second) * 100.0 / double(total),
                      (unsigned long long)samples[i].second);
        text += line;
    }
    return text;
}

void runtime_sampler_start_if_enabled() {
    // The switch is tested first, so a disabled sampler leaves the flag clear. The flag is set
    // before the thread starts, since sampler_main leaves its loop as soon as it reads false.
    if (!tolvane::switches().sample() || g_sampler_running.exchange(true)) return;
    // The map must exist before the thread that writes to it.
    g_samples = new std::unordered_map<uint32_t, uint64_t>();
    g_sampler_thread = new std::thread(sampler_main);
    std::atexit(sampler_stop);
}

// The first line is timed, then one in each stride.
uint32_t g_runtime_phase_countdown = 1;

// Called when the countdown reaches zero. With timing off it rearms the largest count, so the next
// call is about four billion lines away.
bool runtime_phase_prof_period() {
    if (!g_phase_prof_on) {
        g_runtime_phase_countdown = UINT32_MAX;
        return false;
    }
    g_phase_strides += 1;
    g_runtime_phase_countdown = kPhaseStride;
    return true;
}

// Adds one timed line. The caller passes the time only for lines where runtime_phase_prof_line
// returned true, as the average rests on these two sums.
void runtime_phase_prof_add(uint64_t ns) {
    g_phase_timed_ns += ns;
    g_phase_timed += 1;
}

void runtime_reset_stack_limits() {
    t_stack_limit_low = 0;
    t_stack_limit_high = 0;
}
