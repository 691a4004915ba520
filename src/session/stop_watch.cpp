#include "session/stop_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/stop_signal.hpp"

namespace tolvane {

namespace {

// Waits until one of `fds` is readable or `timeout_ms` passed (-1: no limit);
// the index of the first readable one, or -1.
int wait_readable(const int (&fds)[2], int count, int timeout_ms) {
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(p, nfds_t(count), timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        for (int i = 0; i < count; ++i)
            if (p[i].revents) return i;
        return -1;
    }
}

} // namespace

StopWatch::StopWatch(std::chrono::milliseconds grace, std::function<void()> on_hang)
    : grace_(grace), on_hang_(std::move(on_hang)) {
    done_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (done_fd_ >= 0 && stop_signal_fd() >= 0) thread_ = std::thread([this] { watch(); });
}

StopWatch::~StopWatch() {
    finish();
    if (thread_.joinable()) thread_.join();
    if (done_fd_ >= 0) ::close(done_fd_);
}

bool StopWatch::finish() {
    int expected = kWatching;
    if (!state_.compare_exchange_strong(expected, kFinished)) return expected == kFinished;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(done_fd_, &one, sizeof one);
    return true;
}

void StopWatch::watch() {
    // The signal, or the end of the loop; then the grace period, or the end.
    const int fds[2] = {done_fd_, stop_signal_fd()};
    if (wait_readable(fds, 2, -1) != 1) return;
    if (wait_readable(fds, 1, int(grace_.count())) == 0) return;
    int expected = kWatching;
    if (state_.compare_exchange_strong(expected, kActing)) on_hang_();
}

} // namespace tolvane
