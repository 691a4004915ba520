// Touch commands of the debug protocol.
#include "host/touch_commands.hpp"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/json.hpp"
#include "host/touch_state.hpp"

namespace tolvane {
namespace {

// Positions beyond this are refused: they would not survive the f32 record
// and its fixed-width report entries.
constexpr double kCoordinateLimit = 1.0e6;
constexpr const char* kCoordinateError = "touch coordinate out of range";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One parsed command's shared arguments. The JSON is held by reference, so the parsed value must
// outlive the request; touch_command keeps both on its stack until the answer is made.
struct Request {
    const JsonValue& json;
    bool drawable;
    int32_t pointer;
};

// A JSON number, any other type counting as 0; false when out of range.
bool coordinate(const JsonValue* v, float& out) {
    // A missing key arrives as null and also counts as 0, so a command without x and y acts at the
    // origin rather than failing.
    const double d = v && v->kind == kJsonNumber ? v->number : 0.0;
    if (!std::isfinite(d) || std::fabs(d) > kCoordinateLimit) return false;
    out = float(d);
    return true;
}

// A frame count: its low 32 bits, 0 counting as 1.
uint32_t frames(const JsonValue& json, const char* key, int64_t fallback) {
    const uint32_t n = uint32_t(json_get_int(json, key, fallback));
    return n == 0 ? 1 : n;
}

// Reads a report limit, with 0 meaning the fallback. A negative number turns into a huge unsigned
// one, so the report is then bounded only by what the ring holds.
uint64_t count_or(const JsonValue& json, const char* key, uint64_t fallback) {
    const uint64_t n = uint64_t(json_get_int(json, key, int64_t(fallback)));
    return n == 0 ? fallback : n;
}

std::string queued(size_t steps) {
    char text[64];
    std::snprintf(text, sizeof text, "{\"ok\":true,\"queued_steps\":%zu}", steps);
    return text;
}

// Builds one script step. The frame f counts from the frame at which the script starts playing,
// not from the emulator's own frame number.
TouchScriptStep step(uint32_t f, uint8_t phase, int32_t pointer, float x, float y, bool drawable) {
    return {f, phase, pointer, x, y, uint8_t(drawable ? 1 : 0)};
}

// Feeds one pointer event in at once, without the script queue. The coordinates come in one space
// and the other is derived from the current geometry, so the event carries both. Each touch_ call
// here takes the state's lock by itself, so none may be made with that lock already held.
std::string direct_event(TouchState& touch, const Request& r, uint8_t phase) {
    float x = 0, y = 0;
    if (!coordinate(r.json.find("x"), x) || !coordinate(r.json.find("y"), y)) return json_error_reply(kCoordinateError);
    TouchEvent e;
    e.t_ms = touch_clock_ms();
    e.pointer = r.pointer;
    e.phase = phase;
    e.source = kTouchTcp;
    if (r.drawable) {
        e.dx = x;
        e.dy = y;
        e.in_view = touch_drawable_to_view(touch, x, y, &e.vx, &e.vy);
    } else {
        e.vx = x;
        e.vy = y;
        touch_view_to_drawable(touch, x, y, &e.dx, &e.dy);
        const TouchGeometry g = touch_geometry(touch);
        // A view position needs its own bounds test because the conversion to drawable pixels
        // reports none. The right and bottom edges are outside.
        e.in_view = x >= 0 && x < float(g.view_w) && y >= 0 && y < float(g.view_h);
    }
    touch_pointer_event(touch, e);
    return "{\"ok\":true}";
}

std::string load(TouchState& touch, std::vector<TouchScriptStep> steps) {
    // Counted before the move below, which leaves the vector's contents unspecified.
    const size_t n = steps.size();
    touch_load_script(touch, std::move(steps));
    return queued(n);
}

// A press at frame 0 and a release at the same place hold_frames later. The default separates the
// two commands: 4 frames are about 67 ms of script time, while 40 are about 670 ms, past the
// default long-press time of 450 ms.
std::string tap_script(TouchState& touch, const Request& r, int64_t default_hold) {
    float x = 0, y = 0;
    if (!coordinate(r.json.find("x"), x) || !coordinate(r.json.find("y"), y)) return json_error_reply(kCoordinateError);
    const uint32_t hold = frames(r.json, "hold_frames", default_hold);
    return load(touch, {step(0, kTouchDown, r.pointer, x, y, r.drawable), step(hold, kTouchUp, r.pointer, x, y, r.drawable)});
}

// Plays a tap with several fingers, all down at frame 0 and all up at frame 4. The request's
// pointer is not used: the fingers are numbered from 100 and stand 12 units apart along x, so x=50
// with three fingers gives 50, 62 and 74.
std::string multi_tap_script(TouchState& touch, const Request& r, int fingers) {
    float x = 0, y = 0;
    if (!coordinate(r.json.find("x"), x) || !coordinate(r.json.find("y"), y)) return json_error_reply(kCoordinateError);
    std::vector<TouchScriptStep> steps;
    for (uint8_t phase : {kTouchDown, kTouchUp})
        for (int i = 0; i < fingers; ++i)
            steps.push_back(step(phase == kTouchDown ? 0 : 4, phase, 100 + i, x + 12.0f * float(i), y, r.drawable));
    return load(touch, std::move(steps));
}

// Turns a list of points into a down, a move for every later point and a final up. Nothing is
// queued until all points have passed, so a bad point leaves a running script as it was.
std::string drag_script(TouchState& touch, const Request& r) {
    const JsonValue* points = r.json.find("points");
    if (!points || points->kind != kJsonArray || points->items.size() < 2)
        return json_error_reply("touch_drag needs points:[[x,y],...] (>=2)");
    const uint32_t per_point = frames(r.json, "frames_per_point", 2);
    const uint32_t hold_end = frames(r.json, "hold_end_frames", 1);
    std::vector<TouchScriptStep> steps;
    uint32_t g = 0;
    float x = 0, y = 0;
    for (const JsonValue& p : points->items) {
        // Types are checked here first because coordinate() would quietly take a non-number as 0.
        if (p.kind != kJsonArray || p.items.size() < 2 || p.items[0].kind != kJsonNumber ||
            p.items[1].kind != kJsonNumber)
            return json_error_reply("touch_drag point must be [x,y]");
        if (!coordinate(&p.items[0], x) || !coordinate(&p.items[1], y)) return json_error_reply(kCoordinateError);
        steps.push_back(step(g, steps.empty() ? kTouchDown : kTouchMove, r.pointer, x, y, r.drawable));
        g += per_point;
    }
    // The loop has already stepped past the last point, so one interval is taken back before the
    // end hold is added. Three points at 2 frames each land on 0, 2 and 4, g ends at 6, and the up
    // comes at 6 - 2 + 1 = 5. x and y still hold the last point.
    steps.push_back(step(g - per_point + hold_end, kTouchUp, r.pointer, x, y, r.drawable));
    return load(touch, std::move(steps));
}

// Loads caller-written steps, each with its own pointer. They may come in any order, as
// touch_load_script sorts them by frame and keeps the given order within a frame. An empty list is
// accepted and empties the queue.
std::string script(TouchState& touch, const Request& r) {
    const JsonValue* list = r.json.find("steps");
    if (!list || list->kind != kJsonArray) return json_error_reply("touch_script needs steps:[{f,phase,pointer,x,y}]");
    // The order must match TouchPhase, because the index found is stored as the phase.
    static const char* const phases[] = {"down", "move", "up", "cancel"};
    std::vector<TouchScriptStep> steps;
    for (const JsonValue& item : list->items) {
        const JsonValue* phase = item.kind == kJsonObject ? item.find("phase") : nullptr;
        int found = -1;
        for (int i = 0; phase && phase->kind == kJsonString && i < 4; ++i)
            if (phase->string == phases[i]) found = i;
        // Also turns away items that are not objects, since they never get a phase, before x and y
        // are looked up in them.
        if (found < 0) return json_error_reply("touch_script step needs phase down|move|up|cancel");
        float x = 0, y = 0;
        if (!coordinate(item.find("x"), x) || !coordinate(item.find("y"), y)) return json_error_reply(kCoordinateError);
        steps.push_back(step(uint32_t(json_get_int(item, "f", 0)), uint8_t(found),
                             int32_t(json_get_int(item, "pointer", 0)), x, y, r.drawable));
    }
    return load(touch, std::move(steps));
}

std::string answer(TouchState& touch, const std::string& cmd, const Request& r) {
    const JsonValue& j = r.json;
    if (cmd == "touch_status") return touch_status_json(touch);
    if (cmd == "touch_events") return touch_events_json(touch, uint64_t(json_get_int(j, "since", 0)), count_or(j, "limit", 512));
    if (cmd == "touch_gestures")
        return touch_gestures_json(touch, uint64_t(json_get_int(j, "since", 0)), count_or(j, "limit", 512));
    if (cmd == "key_synth")
        return touch_key_synth_json(touch, uint64_t(json_get_int(j, "since_frame", 0)), count_or(j, "limit", 1024));
    // Back has no pointer behind it, so the gesture is published directly and bypasses the
    // recogniser. The claims still decide whether it reaches the menu.
    if (cmd == "touch_back") {
        TouchGesture g;
        g.kind = kGestureBack;
        g.t_ms = touch_clock_ms();
        g.source = kTouchTcp;
        touch_publish_gesture(touch, g);
        return "{\"ok\":true}";
    }
    if (cmd == "touch_down") return direct_event(touch, r, kTouchDown);
    if (cmd == "touch_move") return direct_event(touch, r, kTouchMove);
    if (cmd == "touch_up") return direct_event(touch, r, kTouchUp);
    if (cmd == "touch_cancel") return direct_event(touch, r, kTouchCancel);
    if (cmd == "touch_tap") return tap_script(touch, r, 4);
    if (cmd == "touch_long_press") return tap_script(touch, r, 40);
    if (cmd == "touch_two_finger_tap") return multi_tap_script(touch, r, 2);
    if (cmd == "touch_three_finger_tap") return multi_tap_script(touch, r, 3);
    if (cmd == "touch_drag") return drag_script(touch, r);
    if (cmd == "touch_script") return script(touch, r);
    return json_error_reply("unknown touch command");
}

} // namespace

// Decides whether a request line belongs to the touch commands. Only a line that parses whole as
// one object with a matching cmd is taken; from then on the result is true even when the reply is
// an error, such as for an unknown touch_ name.
bool touch_command(TouchState& touch, const std::string& line, std::string& reply) {
    if (line.size() < 7) return false;
    // A cheap text search that spares other commands the JSON parse. It can match text elsewhere
    // in the line, so cmd is checked again after parsing.
    if (line.find("\"touch_") == std::string::npos &&
        !(line.size() >= 11 && line.find("\"key_synth\"") != std::string::npos))
        return false;
    size_t start = 0;
    while (start < line.size() && is_space(line[start])) ++start;
    JsonParser parser(std::string_view(line).substr(start));
    JsonValue value;
    if (!parser.parse_value(value, 0)) return false;
    // The parser's position counts from the first non-blank character, hence the added start.
    // Anything but white space after the value refuses the line.
    for (size_t i = start + parser.pos; i < line.size(); ++i)
        if (!is_space(line[i])) return false;
    if (value.kind != kJsonObject) return false;
    const std::string cmd = json_get_string(value, "cmd", "");
    if (cmd.rfind("touch_", 0) != 0 && cmd != "key_synth") return false;
    const std::string space = json_get_string(value, "space", "");
    // Any space other than "drawable", including none, means view pixels.
    const Request request{value, space == "drawable", int32_t(json_get_int(value, "pointer", 0))};
    reply = answer(touch, cmd, request);
    return true;
}

bool touch_command(const std::string& line, std::string& reply) { return touch_command(touch_state(), line, reply); }

} // namespace tolvane
