// Gestures from pointer streams at 6 px/mm: slop 15 px, swipe 48 px and
// 720 px/s, view pixels a quarter of drawable ones.
#include "host/gesture_recogniser.hpp"

#include "touch_fixture.hpp"

namespace {

using namespace tolvane;
using touch_test::event;
using touch_test::kinds;
using Kinds = std::vector<std::string>;

// Feeds made-up pointer events to the recogniser and compares the names of the gestures it
// reports, in order. Each event updates the slot of its pointer and a sequence shared by the
// fingers that are down, and may add gestures to the output list. Long presses don't come from
// events: a separate call with the current time looks for pointers held long enough. Positions go
// in as drawable pixels and times in milliseconds, while the reported x, y and velocities are in
// view pixels, a quarter as large.
class Recogniser : public ::testing::Test {
protected:
    GestureRecogniser r;
    TouchTuning tuning;
    // Gestures are added at the end and stay across calls, so a test that looks at one step alone
    // clears the list first.
    std::vector<TouchGesture> out;

    void feed(const TouchEvent& e) { gesture_recognise(r, tuning, e, out); }
    void feed(std::initializer_list<TouchEvent> events) {
        for (const TouchEvent& e : events) feed(e);
    }
};

TEST_F(Recogniser, ATapHasItsDurationAndNoTimeLimit) {
    // The 10 px of movement stay within the 15 px slop, so this is still a tap. It reports where
    // it ended (110 x 0.25 = 27.5) and where it began (25).
    feed({event(1, kTouchDown, 100, 100, 0), event(1, kTouchUp, 110, 100, 50)});
    ASSERT_EQ(kinds(out), Kinds{"tap"});
    EXPECT_EQ(out[0].duration_ms, 50u);
    EXPECT_EQ(out[0].pointer, 1);
    EXPECT_FLOAT_EQ(out[0].x, 27.5f);
    EXPECT_FLOAT_EQ(out[0].start_x, 25.0f);

    out.clear();
    // Held for 2 s, yet still a tap: without a call to the long-press test no long press is
    // reported, and the lift alone sets no limit.
    feed({event(2, kTouchDown, 100, 100, 1000), event(2, kTouchUp, 100, 100, 3000)});
    EXPECT_EQ(kinds(out), Kinds{"tap"});
}

TEST_F(Recogniser, AHeldPointerLongPressesOnceAndThenMakesNoTap) {
    feed(event(1, kTouchDown, 100, 100, 1000));
    touch_long_press_test(r, tuning, 1449, out);
    EXPECT_TRUE(out.empty()) << "449 ms is short of the long-press time";
    touch_long_press_test(r, tuning, 1450, out);
    // The pointer is still down and older than before, but a press is reported once only.
    touch_long_press_test(r, tuning, 1900, out);
    ASSERT_EQ(kinds(out), Kinds{"long_press"});
    EXPECT_EQ(out[0].duration_ms, 450u);
    EXPECT_EQ(out[0].t_ms, 1450u);
    feed(event(1, kTouchUp, 100, 100, 2000));
    EXPECT_EQ(kinds(out), Kinds{"long_press"});
    // A cancel after a long press is reported.
    out.clear();
    feed(event(3, kTouchDown, 0, 0, 0));
    touch_long_press_test(r, tuning, 500, out);
    feed(event(3, kTouchCancel, 0, 0, 600));
    EXPECT_EQ(kinds(out), (Kinds{"long_press", "cancel"}));
}

TEST_F(Recogniser, ADownStampedAfterTheTestTimeIsNotOld) {
    feed(event(1, kTouchDown, 0, 0, 1000));
    touch_long_press_test(r, tuning, 500, out);  // 500 − 1000 wraps to a huge age
    EXPECT_TRUE(out.empty());
}

TEST_F(Recogniser, AFastStraightDragIsASwipeWithVelocityFromTheOldestRecentSample) {
    feed({event(1, kTouchDown, 100, 100, 0), event(1, kTouchMove, 130, 100, 16), event(1, kTouchMove, 160, 100, 33),
          event(1, kTouchUp, 190, 100, 50)});
    // The first move is 30 px, beyond the slop, and begins the drag. The speed is taken from the
    // down to the lift, 90 px in 50 ms or 1,800 px/s, and the swipe comes after the end of the
    // drag with the same velocity.
    ASSERT_EQ(kinds(out), (Kinds{"drag_begin", "drag_move", "drag_end", "swipe"}));
    EXPECT_FLOAT_EQ(out[2].velocity_x, 450.0f);  // 1,800 px/s × 0.25
    EXPECT_FLOAT_EQ(out[2].velocity_y, 0.0f);
    EXPECT_EQ(out[3].swipe, kSwipeRight);
    EXPECT_FLOAT_EQ(out[3].velocity_x, 450.0f);
    EXPECT_EQ(out[3].duration_ms, 50u);
}

TEST_F(Recogniser, SwipeNeedsDistanceSpeedAndOneDominantAxis) {
    struct Case {
        const char* what;
        float x1, y1;
        uint32_t t_up;
        bool rest;
        Kinds expected;
        uint8_t direction;
    };
    // Most cases go straight from down to up, so the up itself begins the drag and no move is
    // reported. The limits are tested from just below: 47 px is fast enough but short of 48, and
    // 70 px in 100 ms is far enough but only 700 px/s. The diagonal is long and fast, but neither
    // axis leads.
    const Case cases[] = {
        {"rested 200 ms before lifting", 190, 100, 300, true, {"drag_begin", "drag_move", "drag_end"}, 0},
        {"diagonal", 160, 160, 50, false, {"drag_begin", "drag_end"}, 0},
        {"left", 40, 100, 50, false, {"drag_begin", "drag_end", "swipe"}, kSwipeLeft},
        {"up", 110, 40, 50, false, {"drag_begin", "drag_end", "swipe"}, kSwipeUp},
        {"down", 100, 160, 50, false, {"drag_begin", "drag_end", "swipe"}, kSwipeDown},
        {"too short (47 px)", 147, 100, 20, false, {"drag_begin", "drag_end"}, 0},
        {"too slow (700 px/s)", 170, 100, 100, false, {"drag_begin", "drag_end"}, 0},
    };
    for (const Case& c : cases) {
        GestureRecogniser fresh;
        // The feed helper works on the fixture's recogniser, so that one is reset to keep slots
        // and sequence from leaking into the next case.
        r = fresh;
        out.clear();
        feed(event(1, kTouchDown, 100, 100, 0));
        // The second move repeats the position, so by the lift at 300 ms the recent samples show
        // no movement and the velocity is 0, although the finger travelled 90 px.
        if (c.rest) feed({event(1, kTouchMove, 190, 100, 50), event(1, kTouchMove, 190, 100, 100)});
        feed(event(1, kTouchUp, c.x1, c.y1, c.t_up));
        EXPECT_EQ(kinds(out), c.expected) << c.what;
        if (c.rest) {
            EXPECT_FLOAT_EQ(out[2].velocity_x, 0.0f);
        }
        if (c.direction) {
            EXPECT_EQ(out.back().swipe, c.direction) << c.what;
        }
    }
}

TEST_F(Recogniser, AMoveBeyondTheSlopOnlyWithTheUpIsABriefDrag) {
    feed({event(1, kTouchDown, 100, 100, 0), event(1, kTouchMove, 115, 100, 10)});
    EXPECT_TRUE(out.empty()) << "15 px is within the slop";
    feed(event(1, kTouchUp, 116, 100, 50));
    // 16 px is one beyond the slop, which makes it a drag, but far below the 48 px of a swipe.
    EXPECT_EQ(kinds(out), (Kinds{"drag_begin", "drag_end"}));
}

// The downs are times in milliseconds, one for each finger, and all fingers lift at the same time.
// The finger count is compared only where a gesture is expected.
struct MultiCase {
    const char* what;
    std::vector<uint32_t> downs;  // one finger each
    uint32_t lift;
    std::vector<std::string> expected;
    int fingers;
};

TEST_F(Recogniser, MultiFingerTapsNeedCloseDownsAndAQuickLift) {
    // The second case fails on the gap between the downs, the third on the total time, 451 ms from
    // the first down. Four fingers share the name of the three-finger tap, and only the finger
    // count tells them apart.
    const MultiCase cases[] = {
        {"two, 100 ms apart", {0, 100}, 400, {"two_finger_tap"}, 2},
        {"two, 250 ms apart", {0, 250}, 400, {}, 0},
        {"two, lifted after 450 ms", {0, 100}, 451, {}, 0},
        {"three", {0, 10, 20}, 300, {"three_finger_tap"}, 3},
        {"four", {0, 10, 20, 30}, 300, {"three_finger_tap"}, 4},
    };
    for (const MultiCase& c : cases) {
        GestureRecogniser fresh;
        r = fresh;
        out.clear();
        for (size_t i = 0; i < c.downs.size(); ++i) feed(event(int32_t(i), kTouchDown, 100.0f + 40 * i, 100, c.downs[i]));
        // The fingers lift in index order, so the last index completes the gesture and is the
        // pointer it names.
        for (size_t i = 0; i < c.downs.size(); ++i) feed(event(int32_t(i), kTouchUp, 100.0f + 40 * i, 100, c.lift));
        ASSERT_EQ(kinds(out), c.expected) << c.what;
        if (!out.empty()) {
            EXPECT_EQ(out[0].fingers, c.fingers) << c.what;
            EXPECT_EQ(out[0].pointer, int32_t(c.downs.size() - 1)) << "the pointer lifted last";
            // The first down is at 0 in each case, so the duration, counted from there, equals the
            // lift time.
            EXPECT_EQ(out[0].duration_ms, c.lift) << c.what;
        }
        EXPECT_EQ(touch_active_count(r), 0);
    }
}

TEST_F(Recogniser, ASecondFingerCancelsARunningDragAndEndsItsSingleGestures) {
    feed({event(1, kTouchDown, 100, 100, 0), event(1, kTouchMove, 200, 100, 30)});
    ASSERT_EQ(kinds(out), Kinds{"drag_begin"});
    // The cancel names pointer 1, whose drag was running, not the finger that has just landed.
    feed(event(2, kTouchDown, 300, 300, 60));
    ASSERT_EQ(kinds(out), (Kinds{"drag_begin", "cancel"}));
    EXPECT_EQ(out[1].pointer, 1);
    feed({event(1, kTouchMove, 250, 100, 70), event(1, kTouchUp, 260, 100, 80), event(2, kTouchUp, 300, 300, 90)});
    EXPECT_EQ(kinds(out), (Kinds{"drag_begin", "cancel"})) << "no drag_end, no tap, and the moved finger spoils the multi tap";
}

TEST_F(Recogniser, CancelReportsOnlyWhatWasReported) {
    feed({event(1, kTouchDown, 100, 100, 0), event(1, kTouchCancel, 0, 0, 10)});
    EXPECT_TRUE(out.empty()) << "a pointer that only pressed";
    feed({event(2, kTouchDown, 100, 100, 0), event(2, kTouchMove, 200, 100, 10), event(2, kTouchCancel, 0, 0, 20)});
    ASSERT_EQ(kinds(out), (Kinds{"drag_begin", "cancel"}));
    // The last known position is reported, so a cancel event that carries no useful coordinates
    // does no harm.
    EXPECT_FLOAT_EQ(out[1].draw_x, 200.0f) << "the cancel's own position is not used";
    EXPECT_EQ(touch_active_count(r), 0);
    feed(event(9, kTouchCancel, 0, 0, 30));
    feed(event(9, kTouchUp, 0, 0, 30));
    EXPECT_EQ(out.size(), 2u) << "events of pointers without a slot are dropped";
}

TEST_F(Recogniser, CancelAllReportsDragsAndFreesEverySlot) {
    feed({event(1, kTouchDown, 100, 100, 0), event(1, kTouchMove, 200, 100, 10), event(2, kTouchDown, 300, 300, 15)});
    out.clear();
    // The drag was already cancelled when the second finger landed, and that report was cleared
    // above, so cancelling the slots must not report it again.
    touch_cancel_slots(r, 6000, out);
    EXPECT_TRUE(out.empty()) << "no single-pointer gesture once two are down";
    EXPECT_EQ(touch_active_count(r), 0);
    // Both flags have to be reset here, since no up events will follow. Otherwise the next lone
    // finger would count as part of the old multi-finger touch and make no drag or long press.
    EXPECT_FALSE(r.sequence.started);
    EXPECT_FALSE(r.sequence.multi);

    // A lone drag and a lone long press are each cancelled.
    feed({event(1, kTouchDown, 100, 100, 0), event(1, kTouchMove, 200, 100, 10)});
    out.clear();
    touch_cancel_slots(r, 1030, out);
    feed(event(2, kTouchDown, 0, 0, 2000));
    // 500 ms after the down, past the 450 ms limit. The list isn't cleared from here on, so the
    // order of both cancels is checked too.
    touch_long_press_test(r, tuning, 2500, out);
    touch_cancel_slots(r, 2600, out);
    ASSERT_EQ(kinds(out), (Kinds{"cancel", "long_press", "cancel"}));
    EXPECT_EQ(out[0].pointer, 1);
    EXPECT_EQ(out[0].t_ms, 1030u);
    EXPECT_EQ(out[2].pointer, 2);
    EXPECT_EQ(touch_active_count(r), 0);
}

TEST_F(Recogniser, AnEleventhPointerIsDropped) {
    // Pointer ids run from 0 to 10 and there are ten slots, so id 10 finds none free. Its later
    // move and up must be ignored without disturbing the ten fingers still down.
    for (int i = 0; i < 11; ++i) feed(event(i, kTouchDown, 10.0f * i, 0, 0));
    EXPECT_EQ(touch_active_count(r), 10);
    EXPECT_EQ(touch_find_slot(r, 10), nullptr);
    EXPECT_EQ(r.sequence.max_fingers, 10);
    feed({event(10, kTouchMove, 500, 500, 5), event(10, kTouchUp, 500, 500, 6)});
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(touch_active_count(r), 10);
}

TEST(GestureNames, KindsAndPhases) {
    EXPECT_STREQ(gesture_kind_name(kGestureThreeFingerTap), "three_finger_tap");
    EXPECT_STREQ(gesture_kind_name(kGestureCancel), "cancel");
    // Numbers outside the known kinds or phases give a fixed text, not null, so a caller can print
    // the result as it is.
    EXPECT_STREQ(gesture_kind_name(10), "unknown");
    EXPECT_STREQ(touch_phase_name(kTouchCancel), "cancel");
    EXPECT_STREQ(touch_phase_name(4), "unknown");
}

} // namespace
