#pragma once
// Holds presented frames to the console's refresh rate on the host's wall
// clock: a nanosecond sleep up to the deadline, then a short yield loop.
#include <cstdint>

namespace tolvane {

// The clock and sleep the pacer uses; tests replace them.
struct FramePacerClock {
    int64_t (*now_ns)() = nullptr;        // monotonic time
    void (*sleep_ns)(int64_t ns) = nullptr;
    void (*yield)() = nullptr;
};
FramePacerClock frame_pacer_system_clock();

struct FramePacer {
    int64_t period_ns = 0;
    int64_t deadline_ns = 0;
    bool uncapped = false;
    bool open = false;
    FramePacerClock clock = frame_pacer_system_clock();
};

constexpr double kConsoleFrameRate = 16777216.0 / 280896.0;  // 59.72750056960583
constexpr int64_t kDefaultFramePeriodNs = 16742706;

void frame_pacer_init(FramePacer& pacer, double rate);
void frame_pacer_wait(FramePacer& pacer, uint64_t frames_elapsed);
void frame_pacer_reset(FramePacer& pacer);
void frame_pacer_close(FramePacer& pacer);

} // namespace tolvane
