#include "session/frame_pacer.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace tolvane {
namespace {

int64_t steady_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sleeps the whole duration, resuming after a signal.
void sleep_for_ns(int64_t ns) {
    if (ns <= 0) return;
    timespec req{time_t(ns / 1000000000), long(ns % 1000000000)};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void yield_cpu() { sched_yield(); }

} // namespace

FramePacerClock frame_pacer_system_clock() { return {steady_now_ns, sleep_for_ns, yield_cpu}; }

void frame_pacer_init(FramePacer& pacer, double rate) {
    pacer.uncapped = false;
    pacer.period_ns = rate <= 0 ? kDefaultFramePeriodNs : int64_t(1e9 / rate + 0.5);
    pacer.deadline_ns = pacer.clock.now_ns() + pacer.period_ns;
}

void frame_pacer_wait(FramePacer& pacer, uint64_t frames_elapsed) {
    const FramePacerClock& clock = pacer.clock;
    if (pacer.uncapped) {
        pacer.deadline_ns = clock.now_ns();
        return;
    }
    // Frames that passed without a wait are caught up, at most 15 of them.
    if (frames_elapsed > 1) pacer.deadline_ns += int64_t(std::min<uint64_t>(frames_elapsed - 1, 15)) * pacer.period_ns;

    int64_t now = clock.now_ns();
    if (now > pacer.deadline_ns + pacer.period_ns) {
        pacer.deadline_ns = now + pacer.period_ns;
        return;
    }
    if (now < pacer.deadline_ns) clock.sleep_ns(pacer.deadline_ns - now);
    while ((now = clock.now_ns()) < pacer.deadline_ns) clock.yield();
    // A wake-up more than 1.5 ms late re-bases the schedule instead of rushing frames.
    if (now > pacer.deadline_ns + 1500000) pacer.deadline_ns = now + pacer.period_ns;
    else pacer.deadline_ns += pacer.period_ns;
}

void frame_pacer_reset(FramePacer& pacer) { pacer.deadline_ns = pacer.clock.now_ns() + pacer.period_ns; }

void frame_pacer_close(FramePacer& pacer) { pacer.open = false; }

} // namespace tolvane
