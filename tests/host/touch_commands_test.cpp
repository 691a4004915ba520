// Touch commands called with request lines, as the debug server hands them.
#include "host/touch_commands.hpp"

#include <memory>

#include "host/touch_state.hpp"
#include "touch_fixture.hpp"

namespace {

using namespace tolvane;
using touch_test::parse;
using touch_test::reported_kinds;

// Sends request lines to the command handler and checks both the reply and what the touch state
// did with the request. Direct events and back act at once, while taps, long presses, drags and
// scripts are queued and need frame steps to play. ask() covers lines that must be claimed,
// frames() advances the queue, and results are mostly read back through the JSON reports. The
// frame steps get a fixed host time, which leaves durations to the script's own clock.
class Commands : public ::testing::Test {
protected:
    std::unique_ptr<TouchState> owned = std::make_unique<TouchState>();
    TouchState& t = *owned;

    std::string ask(const std::string& line) {
        std::string reply = "untouched";
        // EXPECT and not ASSERT: a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(touch_command(t, line, reply)) << line;
        return reply;
    }
    // Runs the frames from `from` up to but not including `to`, with the host time held at 1000.
    void frames(uint64_t from, uint64_t to) {
        for (uint64_t f = from; f < to; ++f) touch_frame_step(t, f, 1000);
    }
    double pending() { return parse(touch_status_json(t)).find("script_pending")->number; }
    std::vector<JsonValue> events() { return parse(touch_events_json(t, 0, 0)).find("events")->items; }
};

TEST_F(Commands, ATapQueuesTwoStepsThatPlayAsOneTcpTap) {
    EXPECT_EQ(ask("{\"cmd\":\"touch_tap\",\"x\":120,\"y\":80}"), "{\"ok\":true,\"queued_steps\":2}");
    EXPECT_EQ(t.new_events.size(), 0u) << "the reply does not wait for the steps";
    // Frames 10 to 13. Step frames count from the first frame run after the load, so the down
    // plays on 10 and the up is due on 14.
    frames(10, 14);
    EXPECT_TRUE(reported_kinds(touch_gestures_json(t, 0, 0)).empty());
    frames(14, 15);
    const JsonValue g = parse(touch_gestures_json(t, 0, 0));
    ASSERT_EQ(g.find("gestures")->items.size(), 1u);
    const JsonValue& tap = g.find("gestures")->items[0];
    EXPECT_EQ(json_get_string(tap, "kind", ""), "tap");
    EXPECT_EQ(json_get_string(tap, "source", ""), "tcp");
    EXPECT_EQ(tap.find("x")->number, 120);
    EXPECT_EQ(tap.find("frame")->number, 14) << "the up four frames after the down";
    // 4 frames of 16.7427 ms are 66.97 ms, rounded to 67.
    EXPECT_EQ(tap.find("duration_ms")->number, 67);
}

TEST_F(Commands, ReportCommandsAnswerWithTheirReports) {
    ask("{\"cmd\":\"touch_down\",\"x\":10,\"y\":10}");
    ask("{\"cmd\":\"touch_up\",\"x\":10,\"y\":10}");
    touch_push_key_synth(t, {3, 0x3FF, 0x3FE, 0x3FE});
    EXPECT_EQ(ask("{\"cmd\":\"touch_status\"}"), touch_status_json(t));
    // Limit 0 is read as 512, and so is a missing limit for gestures below; key_synth falls back
    // to 1024.
    EXPECT_EQ(ask("{\"cmd\":\"touch_events\",\"since\":1,\"limit\":0}"), touch_events_json(t, 1, 512));
    EXPECT_EQ(parse(ask("{\"cmd\":\"touch_events\",\"limit\":1}")).find("events")->items.size(), 1u);
    EXPECT_EQ(ask("{\"cmd\":\"touch_gestures\"}"), touch_gestures_json(t, 0, 512));
    // since_frame may be a hex string, and blanks and line ends around the object are accepted.
    EXPECT_EQ(ask(" {\"cmd\":\"key_synth\",\"since_frame\":\"0x3\"}\r\n"), touch_key_synth_json(t, 3, 1024));
    // The one sample is from frame 3. The bound is inclusive, so 4 is the first value that leaves
    // it out.
    EXPECT_EQ(parse(ask("{\"cmd\":\"key_synth\",\"since_frame\":4}")).find("samples")->items.size(), 0u);
}

TEST_F(Commands, DirectEventsAreRecognisedAtOnce) {
    EXPECT_EQ(ask("{\"cmd\":\"touch_down\",\"pointer\":5,\"x\":100,\"y\":100,\"space\":\"drawable\"}"), "{\"ok\":true}");
    // A single move of 200 drawable pixels is far enough to begin a drag, and the cancel ends it
    // without a drag_end.
    ask("{\"cmd\":\"touch_move\",\"pointer\":5,\"x\":300,\"y\":100,\"space\":\"drawable\"}");
    ask("{\"cmd\":\"touch_cancel\",\"pointer\":5}");
    EXPECT_EQ(reported_kinds(touch_gestures_json(t, 0, 0)), (std::vector<std::string>{"drag_begin", "cancel"}));
    const auto list = events();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].find("vx")->number, 25) << "drawable 100 in the 4x layout";
    EXPECT_EQ(list[0].find("pointer")->number, 5);
    EXPECT_EQ(json_get_string(list[2], "phase", ""), "cancel");

    ask("{\"cmd\":\"touch_down\",\"x\":239.5,\"y\":10}");  // view space by default
    // 239.5 * 4 = 958; the view is 240 wide, so the point is still just inside.
    EXPECT_EQ(events()[3].find("dx")->number, 958);
    EXPECT_TRUE(events()[3].find("in_view")->boolean);

    TouchGeometry g;
    // Without a width there is nothing to scale by: the event is still recorded, but at view 0 and
    // outside the view.
    g.layout_w = 0;
    touch_set_geometry(t, g);
    ask("{\"cmd\":\"touch_down\",\"pointer\":2,\"x\":50,\"y\":50,\"space\":\"drawable\"}");
    EXPECT_EQ(events()[4].find("vx")->number, 0);
    EXPECT_FALSE(events()[4].find("in_view")->boolean);
}

TEST_F(Commands, BackAndMultiFingerTaps) {
    EXPECT_EQ(ask("{\"cmd\":\"touch_back\"}"), "{\"ok\":true}");
    // No claims are set, so back goes to the menu list as well as to the gesture report.
    const auto menu = touch_take_menu_gestures(t);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].kind, kGestureBack);
    EXPECT_EQ(menu[0].source, kTouchTcp);

    EXPECT_EQ(ask("{\"cmd\":\"touch_two_finger_tap\",\"x\":50,\"y\":50}"), "{\"ok\":true,\"queued_steps\":4}");
    // Each finger costs a down and an up, hence 4 steps here and 6 below; both scripts finish
    // within five frames.
    frames(0, 5);
    EXPECT_EQ(ask("{\"cmd\":\"touch_three_finger_tap\",\"x\":50,\"y\":50}"), "{\"ok\":true,\"queued_steps\":6}");
    frames(5, 10);
    const JsonValue g = parse(touch_gestures_json(t, 0, 0));
    ASSERT_EQ(reported_kinds(touch_gestures_json(t, 0, 0)),
              (std::vector<std::string>{"back", "two_finger_tap", "three_finger_tap"}));
    EXPECT_EQ(g.find("gestures")->items[1].find("fingers")->number, 2);
    EXPECT_EQ(g.find("gestures")->items[2].find("fingers")->number, 3);
    EXPECT_EQ(g.find("gestures")->items[2].find("pointer")->number, 102);
    EXPECT_EQ(events()[1].find("vx")->number, 62) << "the second finger 12 to the right";
}

TEST_F(Commands, DragsPlayAPointEveryTwoFramesAndLiftOneFrameAfterTheLast) {
    // Three points make a down, two moves and an up; the up repeats the last point.
    EXPECT_EQ(ask("{\"cmd\":\"touch_drag\",\"points\":[[10,10],[40,10],[70,10]],\"pointer\":4}"),
              "{\"ok\":true,\"queued_steps\":4}");
    frames(0, 6);
    const auto list = events();
    ASSERT_EQ(list.size(), 4u);
    const double expected_frames[] = {0, 2, 4, 5};
    const char* phases[] = {"down", "move", "move", "up"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].find("frame")->number, expected_frames[i]) << i;
        EXPECT_EQ(json_get_string(list[i], "phase", ""), phases[i]) << i;
    }
    EXPECT_EQ(list[3].find("vx")->number, 70);
    // The lift yields both drag_end and swipe: 60 view units in 5 frames, about 84 ms, are fast
    // enough.
    EXPECT_EQ(reported_kinds(touch_gestures_json(t, 0, 0)),
              (std::vector<std::string>{"drag_begin", "drag_move", "drag_end", "swipe"}));
}

TEST_F(Commands, HoldFramesZeroIsOneAndMinusOneNeverComesDue) {
    // A hold of 0 is raised to 1, which keeps the up on a later frame than the down.
    ask("{\"cmd\":\"touch_tap\",\"x\":1,\"y\":1,\"hold_frames\":0}");
    frames(0, 2);
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1].find("frame")->number, 1);
    // -1 turns into the largest 32-bit frame offset, so the down plays and the up waits.
    ask("{\"cmd\":\"touch_long_press\",\"x\":1,\"y\":1,\"hold_frames\":-1}");
    frames(2, 100);
    EXPECT_EQ(events().size(), 3u);
    EXPECT_EQ(pending(), 1) << "the up at frame 4,294,967,295 stays queued";
}

TEST_F(Commands, ErrorsAnswerTrueAndLeaveTheQueueAsItWas) {
    // No frame runs in this test, so these two steps stay queued and serve as the yardstick for
    // each refusal below.
    ask("{\"cmd\":\"touch_tap\",\"x\":1,\"y\":1}");
    struct Case {
        const char* line;
        const char* error;
    };
    // The drags and the script with a good first entry show that a request is checked as a whole
    // before anything replaces the queue. Phases are case-sensitive, so UP is refused.
    const Case cases[] = {
        {"{\"cmd\":\"touch_bogus\"}", "unknown touch command"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[1,2]]}", "touch_drag needs points:[[x,y],...] (>=2)"},
        {"{\"cmd\":\"touch_drag\",\"points\":{}}", "touch_drag needs points:[[x,y],...] (>=2)"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[1,2],[3]]}", "touch_drag point must be [x,y]"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[1,2],[3,\"4\"]]}", "touch_drag point must be [x,y]"},
        {"{\"cmd\":\"touch_script\"}", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"down\"},{\"f\":2,\"phase\":\"UP\"}]}",
         "touch_script step needs phase down|move|up|cancel"},
        {"{\"cmd\":\"touch_script\",\"steps\":[3]}", "touch_script step needs phase down|move|up|cancel"},
        {"{\"cmd\":\"touch_tap\",\"x\":1e38,\"y\":80}", "touch coordinate out of range"},
        {"{\"cmd\":\"touch_down\",\"x\":1,\"y\":-1e300}", "touch coordinate out of range"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[1,2],[3,1e7]]}", "touch coordinate out of range"},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"down\",\"x\":2e6}]}", "touch coordinate out of range"},
    };
    for (const Case& c : cases) {
        const std::string reply = ask(c.line);
        EXPECT_EQ(reply, json_error_reply(c.error)) << c.line;
        // The error texts carry brackets and punctuation; parsing shows that the reply is still
        // valid JSON.
        parse(reply);
        EXPECT_EQ(pending(), 2) << c.line;
    }
    EXPECT_TRUE(events().empty()) << "a refused direct event records nothing";
}

TEST_F(Commands, ScriptStepsAndTheEmptyScript) {
    // The first step has no pointer and the second no f; both count as 0. The space applies to the
    // whole script, so x 8 becomes view 2.
    EXPECT_EQ(ask("{\"cmd\":\"touch_script\",\"space\":\"drawable\",\"steps\":[{\"f\":3,\"phase\":\"up\",\"x\":8},"
                  "{\"phase\":\"down\",\"x\":8,\"y\":4,\"pointer\":9}]}"),
              "{\"ok\":true,\"queued_steps\":2}");
    frames(0, 4);
    const auto list = events();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].find("pointer")->number, 9) << "f 0 first";
    EXPECT_EQ(list[0].find("vx")->number, 2);
    EXPECT_EQ(list[1].find("frame")->number, 3);
    EXPECT_TRUE(reported_kinds(touch_gestures_json(t, 0, 0)).empty()) << "pointer 0 never went down";
    EXPECT_EQ(ask("{\"cmd\":\"touch_script\",\"steps\":[]}"), "{\"ok\":true,\"queued_steps\":0}");
    ask("{\"cmd\":\"touch_tap\",\"x\":1,\"y\":1}");
    // A load replaces what is queued, here the tap's two steps.
    EXPECT_EQ(ask("{\"cmd\":\"touch_script\",\"steps\":[]}"), "{\"ok\":true,\"queued_steps\":0}");
    EXPECT_EQ(pending(), 0) << "an empty script empties the queue";
}

TEST_F(Commands, LinesThatAreNotTouchCommandsAreLeftAlone) {
    // Near misses: the name sits under another key, the JSON is cut off or has a tail, the top
    // level is not an object, or the name differs in case or length.
    const char* lines[] = {
        "{\"cmd\":\"ping\"}",
        "{\"cmd\":\"ping\",\"note\":\"touch_tap\"}",
        "{\"cmd\":\"touch_tap\"",
        "{\"cmd\":\"touch_tap\"} x",
        "[\"touch_tap\"]",
        "{\"cmd\":\"key_synthesis\"}",
        "{\"cmd\":\"Touch_tap\",\"x\":\"touch_\"}",
        "\"touch",
    };
    for (const char* line : lines) {
        std::string reply = "untouched";
        EXPECT_FALSE(touch_command(t, line, reply)) << line;
        EXPECT_EQ(reply, "untouched");
    }
    std::string reply;
    // The prefix touch_ alone claims a line; an unknown name behind it then gets an error reply
    // and not false.
    EXPECT_TRUE(touch_command(t, "{\"cmd\":\"touch_\"}", reply)) << "six characters are enough";
    EXPECT_EQ(reply, json_error_reply("unknown touch command"));
}

} // namespace
