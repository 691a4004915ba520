// Session health with an injected performance counter: gaps are judged one
// present late, long stalls are never counted, a stall just before a report
// is reported as not counted.
#include "host/session_health.hpp"

#include <gtest/gtest.h>

#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "support/output_capture.hpp"

namespace {

using tolvane::HostWindowState;

// Counter in microseconds.
uint64_t g_now_us = 0;

// Rewinds the shared counter to one second and hands the state a clock that reads it. Because
// g_now_us is a global, the lambdas need no capture, and time passes only when a test moves the
// counter.
HostWindowState fake_state() {
    g_now_us = 1000000;
    HostWindowState st;
    st.clock.counter = [] { return g_now_us; };
    st.clock.frequency = [] { return uint64_t(1000000); };
    return st;
}

// Presents after each gap (in microseconds); what the ticks printed.
std::string present_after(HostWindowState& st, std::initializer_list<uint64_t> gaps) {
    return test_support::capture_output([&] {
        for (uint64_t gap : gaps) {
            // The counter moves before the tick, so each number is the gap that ends at this
            // present. The leading 0 in the tests makes the first present, which has no gap before
            // it.
            g_now_us += gap;
            tolvane::session_health_tick(st);
        }
    }).err;
}

TEST(SessionHealth, SteadyPresentsAreNeitherLateNorHitches) {
    HostWindowState st = fake_state();
    // Five presents make four gaps; the last one is still parked when the checks run.
    present_after(st, {0, 16700, 16700, 16700, 16700});
    EXPECT_EQ(st.health.frames, 5u);
    EXPECT_EQ(st.health.late_frames, 0u);
    EXPECT_EQ(st.health.max_gap_us, 16700u);
}

TEST(SessionHealth, AGapIsJudgedAtTheNextPresent) {
    HostWindowState st = fake_state();
    present_after(st, {0, 16700, 40000});
    EXPECT_EQ(st.health.late_frames, 0u) << "the 40 ms gap is parked, not yet counted";
    // The next present settles the parked gap: 40 ms is late but below a hitch, and it becomes the
    // maximum.
    present_after(st, {16700});
    EXPECT_EQ(st.health.late_frames, 1u);
    EXPECT_EQ(st.health.hitches, 0u);
    EXPECT_EQ(st.health.max_gap_us, 40000u);
}

TEST(SessionHealth, HitchLinesStopAfterTwenty) {
    HostWindowState st = fake_state();
    present_after(st, {0, 16700, 150000});
    const std::string first = present_after(st, {16700});
    EXPECT_EQ(first, "host_window: hitch 150.0 ms at frame 2, 0.2 s into the session\n");
    EXPECT_EQ(st.health.hitches, 1u);
    // A hitch counts as a late frame too.
    EXPECT_EQ(st.health.late_frames, 1u);
    // The first pass settles the 16.7 ms gap left by the call above, the other 19 a 150 ms gap
    // each: 1 + 19 = 20 lines, with one more hitch still parked.
    for (int i = 0; i < 20; ++i) present_after(st, {150000});
    EXPECT_EQ(st.health.hitch_lines, 20u);
    const std::string twenty_first = present_after(st, {16700});
    EXPECT_EQ(twenty_first, "") << "the 21st hitch is counted but not printed";
    EXPECT_EQ(st.health.hitches, 21u);
}

TEST(SessionHealth, GapsOfTwoSecondsOrMoreAreNeverCounted) {
    HostWindowState st = fake_state();
    // The presents after the 3 s gap carry it past the point of judgement, so the zeros below do
    // not come from a gap that is still waiting.
    present_after(st, {0, 3000000, 16700, 16700});
    EXPECT_EQ(st.health.late_frames, 0u);
    EXPECT_EQ(st.health.hitches, 0u);
    EXPECT_EQ(st.health.max_gap_us, 16700u);
}

TEST(SessionHealth, AStallBeforeTheReportIsNotCounted) {
    HostWindowState st = fake_state();
    present_after(st, {0, 16700, 500000});
    const std::string report =
        test_support::capture_output([&] { tolvane::session_health_report(st, "background"); }).err;
    // The 500 ms gap is parked when the report comes, so it gets a line of its own and stays out
    // of the totals; max_gap_ms is the settled 16.7 ms gap.
    EXPECT_EQ(report,
              "host_window: 500.0 ms before the last frame (background), not counted\n"
              "host_window: session_health (background) frames=3 late_frames=0 hitches=0 max_gap_ms=16.7 "
              "audio_dry_ms=0.0 audio_dropped_ms=0.0\n");
    present_after(st, {16700});
    EXPECT_EQ(st.health.hitches, 0u) << "the reported stall was dropped";
}

TEST(SessionHealth, AudioTroubleCountsOnlyInFramesThatWereNoHitch) {
    HostWindowState st = fake_state();
    // At 65536 frames a second, 655 frames are 10 ms, 1311 are 20 ms and 6554 are 100 ms.
    const tolvane::AudioStretcherConfig config = tolvane::audio_stretcher_host_config(65536);
    ASSERT_EQ(tolvane::audio_stretcher_init(&st.audio.stretcher, &config), 0);
    st.audio.stretcher_ready = true;
    tolvane::AudioStretcher& s = st.audio.stretcher;
    struct Step {
        uint64_t gap_us;
        uint64_t underruns, overflows;   // added before the present
    };
    // 10 ms dry in a steady frame, 100 ms across a hitch, 20 ms dry and
    // 10 ms dropped in steady frames again; the stretcher then resets
    // (counters back to 0), which adds nothing.
    const Step steps[] = {{0, 0, 0},        {16700, 655, 0}, {150000, 6554, 6554},
                          {16700, 1311, 655}, {16700, 0, 0}};
    for (const Step& k : steps) {
        // The stretcher's counters are running totals, so the health figures depend on differences
        // between presents. s refers into st, where the tick finds them.
        s.underrun_frames += k.underruns;
        s.overflow_drops += k.overflows;
        present_after(st, {k.gap_us});
    }
    // The totals drop from 8520 and 7209 to 0; a plain unsigned difference would wrap to a huge
    // count.
    s.underrun_frames = s.overflow_drops = 0;
    present_after(st, {16700});
    EXPECT_EQ(st.health.audio_dry_frames, 655u + 1311u);
    EXPECT_EQ(st.health.audio_dropped_frames, 655u);
    const std::string report = test_support::capture_output([&] { tolvane::session_health_report(st, "exit"); }).err;
    EXPECT_NE(report.find(" audio_dry_ms=30.0 audio_dropped_ms=10.0\n"), std::string::npos) << report;
    tolvane::audio_stretcher_free(&s);
    st.audio.stretcher_ready = false;
}

TEST(SessionHealth, PercentileSelectsFromTheSortedOrder) {
    struct Case {
        std::vector<uint32_t> values;
        double q;
        uint32_t expected;
    };
    // The expected values fit index q * (n - 1), rounded down, in sorted order: for 1, 3, 5, 9 a q
    // of 0.5 gives 1.5, index 1, value 3, and 0.95 gives 2.85, index 2, value 5. An empty list
    // gives 0.
    const Case cases[] = {{{5, 1, 9, 3}, 0.5, 3}, {{5, 1, 9, 3}, 0.95, 5}, {{5, 1, 9, 3}, 1.0, 9}, {{}, 0.5, 0},
                          {{7}, 0.95, 7}};
    for (Case c : cases) EXPECT_EQ(tolvane::cadence_percentile(c.values, c.q), c.expected) << c.q;
}

TEST(SessionHealth, ClearedHandleIsDisabledAndTheWindowIsAvailable) {
    tolvane::HostWindow w;
    // Set first, so that the false below can come only from the clear.
    w.enabled = true;
    tolvane::host_window_clear_handle(w);
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.state, nullptr);
    EXPECT_TRUE(tolvane::host_window_available());
}

} // namespace
