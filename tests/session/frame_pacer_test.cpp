/*
 * Checks the frame pacer on a fake clock, so that waits take no real time and results are exact to
 * the nanosecond. A wait test takes a new pacer from fake_pacer, places g_now before or after the
 * deadline, calls the wait and compares the time slept or the next deadline.
 */
#include "session/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace {

using tolvane::FramePacer;

// A fake clock: sleeping and yielding advance it; the test sets "now".
int64_t g_now = 0;
int64_t g_slept = 0;
int g_yields = 0;

FramePacer fake_pacer(double rate = tolvane::kConsoleFrameRate) {
    g_now = 1000000000;
    g_slept = 0;
    g_yields = 0;
    FramePacer p;
    // The hooks are in place before init, so any time init reads is the fake one.
    p.clock = {[] { return g_now; }, [](int64_t ns) { g_slept += ns; g_now += ns; }, [] { ++g_yields; ++g_now; }};
    tolvane::frame_pacer_init(p, rate);
    return p;
}

TEST(FramePacer, PeriodFromRate) {
    EXPECT_EQ(fake_pacer().period_ns, 16742706);
    EXPECT_EQ(fake_pacer(0).period_ns, 16742706);
    EXPECT_EQ(fake_pacer(-5).period_ns, 16742706);
    EXPECT_EQ(fake_pacer(100).period_ns, 10000000);
}

TEST(FramePacer, SleepsToTheDeadlineThenAdvancesOnePeriod) {
    FramePacer p = fake_pacer();
    const int64_t deadline = p.deadline_ns;
    g_now += 5000000;
    tolvane::frame_pacer_wait(p, 1);
    EXPECT_EQ(g_slept, deadline - 1000000000 - 5000000);
    EXPECT_EQ(p.deadline_ns, deadline + p.period_ns);
}

TEST(FramePacer, LateCallsDoNotSleep) {
    struct Case { int64_t late_ns; bool rebased; };
    // 1 ms late keeps the old schedule; 3 ms and 20 ms late restart it at now plus one period.
    const Case cases[] = {{1000000, false}, {3000000, true}, {20000000, true}};
    for (const auto& c : cases) {
        FramePacer p = fake_pacer();
        const int64_t deadline = p.deadline_ns;
        g_now = deadline + c.late_ns;
        tolvane::frame_pacer_wait(p, 1);
        EXPECT_EQ(g_slept, 0);
        EXPECT_EQ(p.deadline_ns, c.rebased ? g_now + p.period_ns : deadline + p.period_ns) << c.late_ns;
    }
}

TEST(FramePacer, CatchesUpAtMostFifteenFrames) {
    FramePacer p = fake_pacer();
    const int64_t deadline = p.deadline_ns;
    g_now = deadline + 15 * p.period_ns;  // exactly on the caught-up deadline
    // Of the 20 frames 15 count, which brings the deadline to the clock; the usual period on top
    // makes 16.
    tolvane::frame_pacer_wait(p, 20);
    EXPECT_EQ(p.deadline_ns, deadline + 16 * p.period_ns);
}

TEST(FramePacer, UncappedNeverSleeps) {
    FramePacer p = fake_pacer();
    p.uncapped = true;
    tolvane::frame_pacer_wait(p, 1);
    EXPECT_EQ(g_slept, 0);
    EXPECT_EQ(p.deadline_ns, g_now);
}

} // namespace
