/*
 * Prints the time since the previous mark and since the first one, all from one process-wide
 * record that the first call fills. The record has no lock, so marks must not run concurrently.
 */
#include "launcher/core/boot_timing.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

struct BootTiming {
    int decided = 0;  // 0 undecided, 1 on, -1 off
    Clock::time_point start, previous;
} g_boot;

const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

void boot_mark(const char* text) {
    if (g_boot.decided == 0) {
        const char* v = env_text("PSX_LAUNCHER_BOOT_TIMING");
        if (!v) v = env_text("ZORV_BOOT_TIMING");
        g_boot.decided = v && v[0] != '0' ? 1 : -1;
        // Both times start equal, so the first line shows about 0.0 ms twice; after that only
        // previous moves.
        g_boot.start = g_boot.previous = Clock::now();
    }
    if (g_boot.decided != 1) return;
    const Clock::time_point now = Clock::now();
    const double delta = milliseconds(now - g_boot.previous), total = milliseconds(now - g_boot.start);
    g_boot.previous = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", delta, total, text && *text ? text : "?");
    std::fflush(stderr);
}

} // namespace tolvane
