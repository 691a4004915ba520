#pragma once
// Pointer events and JSON reading for the touch tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "host/touch_state.hpp"

namespace touch_test {

// A pointer event at a drawable position, its view position a quarter of it
// (the initial geometry's 960 × 640 layout over 240 × 160).
inline tolvane::TouchEvent event(int32_t pointer, uint8_t phase, float x, float y, uint32_t t,
                                 uint8_t source = tolvane::kTouchFinger) {
    tolvane::TouchEvent e;
    e.pointer = pointer;
    e.phase = phase;
    e.source = source;
    e.dx = x;
    e.dy = y;
    e.vx = x / 4;
    e.vy = y / 4;
    e.in_view = 1;
    e.t_ms = t;
    return e;
}

inline tolvane::JsonValue parse(const std::string& text) {
    tolvane::JsonParser parser(text);
    tolvane::JsonValue v;
    EXPECT_TRUE(parser.parse_value(v, 0)) << parser.error << "\n" << text;
    EXPECT_EQ(parser.pos, text.size()) << text;
    return v;
}

inline std::vector<std::string> kinds(const std::vector<tolvane::TouchGesture>& gestures) {
    std::vector<std::string> out;
    for (const auto& g : gestures) out.push_back(tolvane::gesture_kind_name(g.kind));
    return out;
}

// The kinds in a touch_gestures report.
inline std::vector<std::string> reported_kinds(const std::string& json) {
    std::vector<std::string> out;
    const tolvane::JsonValue v = parse(json);
    if (const tolvane::JsonValue* list = v.find("gestures"))
        for (const auto& g : list->items) out.push_back(tolvane::json_get_string(g, "kind", "?"));
    return out;
}

} // namespace touch_test
