#include "common/stop_signal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace tolvane {

namespace {

volatile sig_atomic_t g_stop_signal = 0;
int g_stop_fd = -1;

// Async-signal-safe only: a flag and one write to the eventfd.
void on_stop_signal(int number) {
    g_stop_signal = number;
    if (g_stop_fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(g_stop_fd, &one, sizeof one);
    }
}

} // namespace

void install_stop_signals() {
    if (g_stop_fd < 0) g_stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // One-shot: a second signal while the shut-down runs acts as the default.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool stop_signal_received() { return g_stop_signal != 0; }

int stop_signal_number() { return g_stop_signal; }

int stop_signal_fd() { return g_stop_fd; }

} // namespace tolvane
