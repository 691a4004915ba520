#pragma once
// The backstop of a stop signal: the run loop takes a SIGTERM or SIGINT up at
// its next frame boundary, and a guest that is hung reaches none. When the
// loop has not taken the signal up within the grace period, the watch calls
// its action (which ends the process) on its own thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tolvane {

class StopWatch {
public:
    StopWatch(std::chrono::milliseconds grace, std::function<void()> on_hang);
    // Stands down (as finish() does) and joins the thread.
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // The loop is over: the action will not run. False when it already runs;
    // the caller must then leave the session alone, the action ends the process.
    bool finish();

private:
    enum State : int { kWatching, kFinished, kActing };
    void watch();

    std::chrono::milliseconds grace_;
    std::function<void()> on_hang_;
    std::atomic<int> state_{kWatching};
    int done_fd_ = -1;
    std::thread thread_;
};

} // namespace tolvane
