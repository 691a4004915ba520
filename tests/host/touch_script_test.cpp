// Touch scripts in script time: 16.7427 ms a frame while steps remain, then
// 17 ms a frame while a pointer stays down.
#include <cmath>
#include <memory>

#include "host/touch_state.hpp"
#include "touch_fixture.hpp"

namespace {

using namespace tolvane;
using touch_test::event;
using touch_test::kinds;

// Plays loaded steps frame by frame and checks which time each frame, event and gesture gets. The
// script clock takes the host time of the first frame step and from then on advances by frames;
// host time counts again once the queue is empty and no pointer is down. run() makes one frame
// step and gathers what it hands out, because a step moves the new events and gestures out of the
// state. Tests that loop over several cases call touch_reset() so that no clock or held pointer
// carries over.
constexpr uint32_t kHostNow = 100000;  // far from any script time

// The closing 0 marks view coordinates, a 1 drawable ones. The default (60, 40) is drawable (240,
// 160) in the initial 4x layout.
TouchScriptStep step(uint32_t f, uint8_t phase, int32_t pointer = 0, float x = 60, float y = 40) {
    return {f, phase, pointer, x, y, 0};
}

class Script : public ::testing::Test {
protected:
    std::unique_ptr<TouchState> owned = std::make_unique<TouchState>();
    TouchState& t = *owned;
    std::vector<TouchEvent> events;
    std::vector<TouchGesture> gestures;

    TouchFrameResult run(uint64_t frame, uint32_t now = kHostNow) {
        TouchFrameResult r = touch_frame_step(t, frame, now);
        events.insert(events.end(), r.events.begin(), r.events.end());
        gestures.insert(gestures.end(), r.gestures.begin(), r.gestures.end());
        return r;
    }
    // The first frame from 0 whose step reports a gesture of that kind, or -1.
    int first_frame_with(uint8_t kind, int frames) {
        for (int f = 0; f < frames; ++f)
            for (const TouchGesture& g : run(uint64_t(f)).gestures)
                if (g.kind == kind) return f;
        return -1;
    }
};

TEST_F(Script, AHeldPointerLongPressesAtTheFrameItsTimeComesDue) {
    for (uint32_t long_press : {650u, 450u}) {
        touch_reset(t);
        touch_set_timing(t, 350, long_press);
        touch_load_script(t, {step(0, kTouchDown)});
        const int frame = first_frame_with(kGestureLongPress, 60);
        // No steps remain after the down, so a frame lasts 17 ms: 38 * 17 = 646 falls short of 650
        // and 39 * 17 = 663 passes it. For 450 the pair is 26 * 17 = 442 and 27 * 17 = 459.
        EXPECT_EQ(frame, long_press == 650 ? 39 : 27) << long_press;
        EXPECT_TRUE(t.clock.clock_running) << "steps ran out, the pointer is still down";
    }
}

TEST_F(Script, TapAndLongPressScriptsLiftAtTheirScriptTimes) {
    for (auto [hold, lift] : {std::pair<uint32_t, uint32_t>{4, 67}, {40, 670}}) {
        touch_reset(t);
        events.clear();
        gestures.clear();
        touch_load_script(t, {step(0, kTouchDown), step(hold, kTouchUp)});
        for (uint64_t f = 500; f <= 500 + hold; ++f) {
            const TouchFrameResult r = run(f, kHostNow + uint32_t(f));
            // The host time passed in moves 1 ms a frame, and only its first value counts. Elapsed
            // time is rounded as a whole, not per frame: 40 frames give 669.7, so 670, where 40
            // rounded frames would add up to 680.
            EXPECT_EQ(r.clock_ms, kHostNow + 500 + uint32_t(std::lround((f - 500) * 16.7427))) << f;
        }
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].t_ms, kHostNow + 500) << "the clock starts from host time";
        EXPECT_EQ(events[1].t_ms, kHostNow + 500 + lift);
        EXPECT_EQ(events[1].frame, 500u + hold);
        EXPECT_EQ(events[0].source, kTouchTcp);
        EXPECT_FLOAT_EQ(events[0].dx, 240.0f) << "view (60, 40) in the initial 4x layout";
        EXPECT_TRUE(events[0].in_view);
    }
}

TEST_F(Script, StepsPlayInFrameOrderKeepingTheGivenOrderWithinAFrame) {
    // Frame 5 holds a down and an up of the same pointer, so a sort that swapped equal frames
    // would lose the second tap.
    touch_load_script(t, {step(3, kTouchUp, 1), step(0, kTouchDown, 1), step(5, kTouchDown, 2), step(5, kTouchUp, 2)});
    for (uint64_t f = 0; f < 6; ++f) run(f);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].phase, kTouchDown);
    EXPECT_EQ(events[1].phase, kTouchUp);
    EXPECT_EQ(events[1].frame, 3u);
    EXPECT_EQ(events[2].phase, kTouchDown);
    EXPECT_EQ(events[3].phase, kTouchUp);
    ASSERT_EQ(kinds(gestures), (std::vector<std::string>{"tap", "tap"}));
    EXPECT_EQ(gestures[1].duration_ms, 0u) << "down and up in one frame";
}

TEST_F(Script, ASecondScriptContinuesTheRunningScriptTime) {
    touch_load_script(t, {step(0, kTouchDown, 1)});
    for (uint64_t f = 0; f < 10; ++f) run(f);  // frame 0 at 100,000, then 17 ms a frame
    EXPECT_EQ(t.clock.script_ms, kHostNow + 9 * 17);
    touch_load_script(t, {step(0, kTouchUp, 1)});
    // The load makes the next frame the new script's frame 0 but keeps script_ms, so times go on
    // from 153 ms after the start.
    EXPECT_FALSE(t.clock.clock_started);
    EXPECT_TRUE(touch_script_busy(t));
    run(10, 5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].t_ms, kHostNow + 9 * 17) << "not the host time 5";
    EXPECT_EQ(kinds(gestures), std::vector<std::string>{"tap"}) << "the earlier script's pointer stayed down";

    // The queue is empty and nothing is down: one more 17 ms step, then host time.
    EXPECT_EQ(run(11, 7).clock_ms, kHostNow + 10 * 17);
    EXPECT_FALSE(touch_script_busy(t));
    // Host time applies again even though it lies far behind the script time.
    EXPECT_EQ(run(12, 7).clock_ms, 7u);
}

TEST_F(Script, HostTimeNeverAgesAScriptPointer) {
    touch_load_script(t, {step(0, kTouchDown, 1)});
    run(0, 0);
    // By host time, a pointer down since 0 would be well past a long press at 5000.
    touch_tick(t, 5000);
    EXPECT_TRUE(t.new_gestures.empty()) << "the script owns the clock";
}

TEST_F(Script, HostEventsCarryFrameZeroUntilTheNextStepStampsThem) {
    touch_pointer_event(t, event(1, kTouchDown, 100, 100, 0));
    touch_pointer_event(t, event(1, kTouchUp, 100, 100, 10));
    // Lists the frames of the two events, then that of the gesture made from them, as the reports
    // show them.
    const auto frames = [&] {
        std::vector<double> out;
        const JsonValue v = touch_test::parse(touch_events_json(t, 0, 0));
        for (const auto& e : v.find("events")->items) out.push_back(e.find("frame")->number);
        const JsonValue g = touch_test::parse(touch_gestures_json(t, 0, 0));
        for (const auto& e : g.find("gestures")->items) out.push_back(e.find("frame")->number);
        return out;
    };
    EXPECT_EQ(frames(), (std::vector<double>{0, 0, 0}));
    const TouchFrameResult r = run(7, 20);
    EXPECT_EQ(frames(), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.gestures.size(), 1u);
    EXPECT_EQ(r.clock_ms, 20u) << "no script: host time";
    EXPECT_TRUE(t.new_events.empty()) << "moved out";
    EXPECT_TRUE(run(8).events.empty());
}

TEST_F(Script, DrawableStepsConvertThroughTheGeometry) {
    TouchGeometry g;
    g.layout_x = 10;
    g.layout_y = 20;
    g.layout_w = 480;
    g.layout_h = 320;
    touch_set_geometry(t, g);
    // The first point maps to (250 - 10) * 240 / 480 = 120 and (180 - 20) * 160 / 320 = 80. The
    // second has x 5, left of the layout's edge at 10.
    touch_load_script(t, {{0, kTouchDown, 1, 250, 180, 1}, {0, kTouchUp, 1, 5, 180, 1}});
    run(0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FLOAT_EQ(events[0].vx, 120.0f);
    EXPECT_FLOAT_EQ(events[0].vy, 80.0f);
    EXPECT_TRUE(events[0].in_view);
    EXPECT_FALSE(events[1].in_view);

    // A layout without width allows no conversion in either direction; the coordinate that would
    // be derived becomes 0.
    g.layout_w = 0;
    touch_set_geometry(t, g);
    touch_load_script(t, {{0, kTouchDown, 2, 250, 180, 1}, {0, kTouchDown, 3, 120, 80, 0}});
    run(1);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].vx, 0.0f);
    EXPECT_FALSE(events[2].in_view);
    EXPECT_EQ(events[3].dx, 0.0f);
    EXPECT_TRUE(events[3].in_view) << "a view step's own position decides";
}

} // namespace
