// The touch state's rings, lists, geometry and JSON reports.
#include "host/touch_state.hpp"

#include <cmath>
#include <memory>

#include "touch_fixture.hpp"

namespace {

using namespace tolvane;
using touch_test::event;
using touch_test::parse;

// Checks how the touch state stores and reports what it is fed: bounded rings and lists, the
// geometry with the conversions and tuning derived from it, and the routing of gestures to the
// menu. Input enters as pointer events, ticks, published gestures or key samples and is read back
// as JSON reports, from the state's lists or by taking the menu list. Event and gesture numbers
// run on while old records are overwritten. No frame step runs here, so what is kept for the next
// one piles up to its cap.
class Touch : public ::testing::Test {
protected:
    std::unique_ptr<TouchState> owned = std::make_unique<TouchState>();
    TouchState& t = *owned;

    // Publishes a gesture without going through the recogniser, so a test needs no pointer
    // history.
    void gesture(uint8_t kind) {
        TouchGesture g;
        g.kind = kind;
        touch_publish_gesture(t, g);
    }
};

TEST_F(Touch, NoEventsReportsZerosAndAnEmptyList) {
    // Numbering starts at 1, so oldest and newest 0 mean that there is no record.
    EXPECT_EQ(touch_events_json(t, 0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"events\":[]}");
    EXPECT_EQ(touch_gestures_json(t, 0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"gestures\":[]}");
    EXPECT_EQ(touch_key_synth_json(t, 0, 0), "{\"ok\":true,\"total\":0,\"samples\":[]}");
}

TEST_F(Touch, TheEventRingKeepsTheNewest8192) {
    for (uint32_t i = 0; i < 10000; ++i) touch_pointer_event(t, event(7, kTouchMove, float(i), 0, i));
    const JsonValue all = parse(touch_events_json(t, 0, 0));
    EXPECT_EQ(all.find("total")->number, 10000);
    // 10000 - 8192 + 1 = 1809: numbers 1 to 1808 are overwritten.
    EXPECT_EQ(all.find("oldest")->number, 1809);
    EXPECT_EQ(all.find("newest")->number, 10000);
    const auto& list = all.find("events")->items;
    ASSERT_EQ(list.size(), 512u) << "limit 0 means 512";
    EXPECT_EQ(list.front().find("seq")->number, 1809);
    // The report starts at the oldest match and goes forward, 1809 + 511 = 2320, so a limit cuts
    // off the newest. A reader gets on by raising since.
    EXPECT_EQ(list.back().find("seq")->number, 2320);
    EXPECT_EQ(list.front().find("t_ms")->number, 1808) << "the record, not a stale one";
    EXPECT_EQ(list.front().find("dx")->number, 1808.0);
    EXPECT_EQ(json_get_string(list.front(), "phase", ""), "move");
    EXPECT_EQ(json_get_string(list.front(), "source", ""), "finger");

    // since is exclusive: after 9997 come 9998 and 9999, where the limit stops.
    const JsonValue tail = parse(touch_events_json(t, 9997, 2));
    ASSERT_EQ(tail.find("events")->items.size(), 2u);
    EXPECT_EQ(tail.find("events")->items[1].find("seq")->number, 9999);
    for (uint64_t since : {10000ull, 20000ull})
        EXPECT_TRUE(parse(touch_events_json(t, since, 0)).find("events")->items.empty()) << since;
    EXPECT_EQ(t.new_events.size(), kTouchEventRing) << "the frame step's list is capped too";
    EXPECT_EQ(t.new_events.front().seq, 1809u);
}

TEST_F(Touch, GeometryIsKeptRawWhileTheRecogniserClampsItsDensity) {
    TouchGeometry g;
    g.px_per_mm = 0.2f;
    g.layout_x = 10;
    g.layout_y = 20;
    g.layout_w = 480;
    g.layout_h = 320;
    g.margins[1] = 22;
    g.insets[3] = 34;
    touch_set_geometry(t, g);
    const std::string status = touch_status_json(t);
    EXPECT_NE(status.find("\"px_per_mm\":0.200,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"layout\":[10,20,480,320],\"view\":[240,160],\"margins\":[0,22,0,0]"), std::string::npos);
    EXPECT_NE(status.find("\"insets\":[0,0,0,34]}"), std::string::npos);
    EXPECT_FLOAT_EQ(touch_tuning(t).px_per_mm, 0.5f);
    // 240 view units over a layout 480 pixels wide.
    EXPECT_FLOAT_EQ(touch_tuning(t).view_per_pixel, 0.5f);
    parse(status);

    float vx = -1, vy = -1;
    EXPECT_TRUE(touch_drawable_to_view(t, 250, 180, &vx, &vy));
    EXPECT_FLOAT_EQ(vx, 120.0f);
    EXPECT_FLOAT_EQ(vy, 80.0f);
    float x = 0, y = 0;
    touch_view_to_drawable(t, 120, 80, &x, nullptr);
    touch_view_to_drawable(t, 120, 80, nullptr, &y);
    EXPECT_FLOAT_EQ(x, 250.0f);
    EXPECT_FLOAT_EQ(y, 180.0f);
    // The picture covers x from 10 up to but not including 490: (490 - 10) / 2 = 240 is the first
    // position outside. Null outputs are accepted when only the answer matters.
    EXPECT_FALSE(touch_drawable_to_view(t, 9, 180, nullptr, nullptr)) << "left of the picture";
    EXPECT_FALSE(touch_drawable_to_view(t, 490, 180, nullptr, nullptr)) << "x = view width is outside";

    // NaN compares false with every number, so a plain compare-and-clamp can let it through; the
    // recogniser must get the lower bound 0.5 instead.
    g.px_per_mm = std::nanf("");
    g.layout_w = 0;
    touch_set_geometry(t, g);
    EXPECT_FLOAT_EQ(touch_tuning(t).px_per_mm, 0.5f);
    // Without a width the scale is 0.25, the same as in the initial layout, 240 / 960.
    EXPECT_FLOAT_EQ(touch_tuning(t).view_per_pixel, 0.25f);
    EXPECT_FALSE(touch_drawable_to_view(t, 250, 180, &vx, &vy));
    EXPECT_EQ(vx, 0.0f);
    EXPECT_EQ(vy, 0.0f);
    touch_view_to_drawable(t, 120, 80, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);

    g.px_per_mm = 9.0f;
    touch_set_geometry(t, g);
    touch_set_timing(t, 300, 650);
    EXPECT_FLOAT_EQ(touch_tuning(t).px_per_mm, 9.0f);
    EXPECT_EQ(touch_tuning(t).tap_ms, 300u);
    EXPECT_EQ(touch_tuning(t).long_press_ms, 650u);
}

TEST_F(Touch, MenuGesturesFollowTheClaims) {
    struct Case {
        uint32_t claims;
        uint8_t kind;
        bool for_menu;
    };
    // Long press and back reach the menu unless they are claimed. A three-finger tap does so even
    // with all claim bits set, and one- and two-finger taps stay out even with none.
    const Case cases[] = {
        {0, kGestureLongPress, true},       {kTouchClaimLongPress, kGestureLongPress, false},
        {0, kGestureBack, true},            {kTouchClaimBack, kGestureBack, false},
        {0xFFFFFFFF, kGestureThreeFingerTap, true}, {0, kGestureTwoFingerTap, false},
        {0, kGestureTap, false},
    };
    for (const Case& c : cases) {
        touch_set_claims(t, c.claims);
        EXPECT_EQ(touch_get_claims(t), c.claims);
        // Claims decide about the menu list alone; the total and the list for the next frame step
        // take the gesture either way.
        const uint64_t before = t.gestures_total;
        gesture(c.kind);
        EXPECT_EQ(t.gestures_total, before + 1);
        EXPECT_EQ(t.new_gestures.back().kind, c.kind);
        EXPECT_EQ(touch_take_menu_gestures(t).size(), c.for_menu ? 1u : 0u) << int(c.kind) << " " << c.claims;
    }
    EXPECT_TRUE(touch_take_menu_gestures(t).empty()) << "taking empties the list";

    touch_set_claims(t, 0);
    for (int i = 0; i < 70; ++i) gesture(kGestureThreeFingerTap);
    const auto menu = touch_take_menu_gestures(t);
    ASSERT_EQ(menu.size(), 64u);
    // next_gesture_seq is the number not yet given out, so the last 64 gestures begin 64 below it;
    // the first 6 of the 70 were dropped.
    EXPECT_EQ(menu.front().seq, t.next_gesture_seq - 64) << "the newest are kept";
}

TEST_F(Touch, RecordedPointersMakeGesturesUnderTheLock) {
    touch_pointer_event(t, event(3, kTouchDown, 100, 100, 0));
    // The pointer went down at 0 and the default long press is 450 ms, so 449 is the last
    // millisecond without one.
    touch_tick(t, 449);
    EXPECT_TRUE(touch_take_menu_gestures(t).empty());
    ASSERT_EQ(touch_active_points(t).size(), 1u);
    EXPECT_EQ(touch_active_points(t)[0].pointer, 3);
    EXPECT_FLOAT_EQ(touch_active_points(t)[0].vx, 25.0f);
    touch_tick(t, 450);
    const auto menu = touch_take_menu_gestures(t);
    ASSERT_EQ(menu.size(), 1u) << "a long press the game leaves to the host opens the menu";
    EXPECT_EQ(menu[0].kind, kGestureLongPress);
    EXPECT_TRUE(touch_active_points(t)[0].long_pressed);
    touch_cancel_all(t, 500);
    EXPECT_TRUE(touch_active_points(t).empty());
    EXPECT_EQ(touch_test::reported_kinds(touch_gestures_json(t, 0, 0)),
              (std::vector<std::string>{"long_press", "cancel"}));
}

TEST_F(Touch, KeySynthesisListsTheNewestSamplesFromAFrame) {
    // Ten more samples than the ring holds, so frames 1 to 10 are overwritten.
    for (uint64_t f = 1; f <= kKeySynthRing + 10; ++f)
        touch_push_key_synth(t, {f, 0x3FF, uint16_t(0x3FE), uint16_t(0x3FE)});
    const JsonValue all = parse(touch_key_synth_json(t, 0, 0));
    EXPECT_EQ(all.find("total")->number, double(kKeySynthRing + 10));
    ASSERT_EQ(all.find("samples")->items.size(), 1024u);
    EXPECT_EQ(all.find("samples")->items[0].find("frame")->number, 11) << "oldest kept first";
    EXPECT_EQ(all.find("samples")->items[0].find("synth")->number, 1022);
    const JsonValue late = parse(touch_key_synth_json(t, kKeySynthRing + 8, 0));
    // Unlike since in the event report, this bound is inclusive: the samples at + 8, + 9 and + 10
    // remain.
    ASSERT_EQ(late.find("samples")->items.size(), 3u);
    EXPECT_EQ(late.find("samples")->items[0].find("frame")->number, double(kKeySynthRing + 8));
    const JsonValue none = parse(touch_key_synth_json(t, 1u << 30, 5));
    EXPECT_TRUE(none.find("samples")->items.empty());
    // total counts the samples pushed, whatever the filter or the ring has left out.
    EXPECT_EQ(none.find("total")->number, double(kKeySynthRing + 10));
}

TEST_F(Touch, SnapshotJoinsTheFourReportsAndResetEmptiesEverything) {
    touch_set_claims(t, 0x22);
    touch_pointer_event(t, event(1, kTouchDown, 100, 100, 0, kTouchMouse));
    touch_pointer_event(t, event(1, kTouchUp, 100, 100, 10, kTouchMouse));
    // Pointer 1 has lifted and made the one gesture; pointer 2 stays down and is the one active
    // pointer.
    touch_pointer_event(t, event(2, kTouchDown, 100, 100, 20));
    touch_push_key_synth(t, {5, 0x3FF, 0x3FE, 0x3FE});
    touch_load_script(t, {TouchScriptStep{}});
    const JsonValue snap = parse(touch_snapshot_json(t));
    const JsonValue* status = snap.find("status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->find("claims")->number, 34);
    EXPECT_EQ(status->find("active_pointers")->number, 1);
    EXPECT_EQ(status->find("script_pending")->number, 1);
    // Each report is nested whole, so its list sits one level below the section of the same name.
    EXPECT_EQ(snap.find("events")->find("events")->items.size(), 3u);
    EXPECT_EQ(json_get_string(snap.find("events")->find("events")->items[0], "source", ""), "mouse");
    EXPECT_EQ(snap.find("gestures")->find("gestures")->items.size(), 1u);
    EXPECT_EQ(snap.find("key_synth")->find("samples")->items.size(), 1u);
    EXPECT_TRUE(touch_script_busy(t));

    TouchGeometry g;
    // Set to something other than the initial 240, so that the check after the reset can tell kept
    // from restored.
    g.view_w = 300;
    touch_set_geometry(t, g);
    touch_reset(t);
    EXPECT_EQ(touch_events_json(t, 0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"events\":[]}");
    EXPECT_EQ(touch_key_synth_json(t, 0, 0), "{\"ok\":true,\"total\":0,\"samples\":[]}");
    EXPECT_TRUE(touch_active_points(t).empty());
    EXPECT_FALSE(touch_script_busy(t));
    EXPECT_EQ(touch_get_claims(t), 0u);
    EXPECT_TRUE(t.new_events.empty());
    // A blank gesture record has one finger and a blank key sample 0x3FF, so filling the rings
    // with zeros would not restore them.
    EXPECT_EQ(t.gesture_ring[0].fingers, 1) << "ring records back to their initial contents";
    EXPECT_EQ(t.key_synth_ring[0].synth, 0x3FF);
    EXPECT_EQ(touch_geometry(t).view_w, 300) << "geometry stays";
    touch_pointer_event(t, event(1, kTouchDown, 0, 0, 0));
    // Number 1 in slot 0 shows that the sequence and the write position have both restarted.
    EXPECT_EQ(t.event_ring[0].seq, 1u) << "numbering starts again";
}

} // namespace
