// Touch scripts and the per-frame step: queued pointer steps play in script
// time, which advances with emulated frames rather than host time.
#include <algorithm>
#include <cmath>

#include "host/touch_state.hpp"

namespace tolvane {
namespace {

// The console's frame period.
constexpr double kFrameMs = 16.7427;
// Script time per frame once the steps have run out.
constexpr uint32_t kTrailingFrameMs = 17;

TouchEvent step_event(const TouchGeometry& g, const TouchScriptStep& step, uint32_t t) {
    TouchEvent e;
    e.t_ms = t;
    e.pointer = step.pointer;
    e.phase = step.phase;
    e.source = kTouchTcp;
    if (step.drawable) {
        e.dx = step.x;
        e.dy = step.y;
        e.in_view = touch_geometry_to_view(g, step.x, step.y, &e.vx, &e.vy);
    } else {
        e.vx = step.x;
        e.vy = step.y;
        touch_geometry_to_drawable(g, step.x, step.y, &e.dx, &e.dy);
        e.in_view = step.x >= 0 && step.x < float(g.view_w) && step.y >= 0 && step.y < float(g.view_h);
    }
    return e;
}

template <typename T>
void stamp(std::vector<T>& fresh, std::vector<T>& ring, uint64_t frame) {
    for (T& item : fresh) {
        item.frame = frame;
        T& kept = ring[(item.seq - 1) % ring.size()];
        if (kept.seq == item.seq) kept.frame = frame;
    }
}

} // namespace

void touch_load_script(TouchState& t, std::vector<TouchScriptStep> steps) {
    // Sorted outside the lock, so a frame step never sees a half-sorted queue.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TouchScriptStep& a, const TouchScriptStep& b) { return a.f < b.f; });
    std::lock_guard<std::mutex> lock(t.mutex);
    t.script.assign(steps.begin(), steps.end());
    t.clock.clock_started = 0;
}

TouchFrameResult touch_frame_step(TouchState& t, uint64_t frame, uint32_t now) {
    std::lock_guard<std::mutex> lock(t.mutex);
    TouchScriptClock& c = t.clock;
    uint32_t time = now;
    if (!t.script.empty()) {
        uint64_t elapsed = 0;
        if (c.clock_started) {
            elapsed = frame - c.start_frame;
        } else {
            c.clock_started = 1;
            c.start_frame = frame;
            // A script loaded while another still runs continues its time.
            c.base_ms = c.clock_running ? c.script_ms : now;
            c.clock_running = 1;
        }
        c.script_ms = c.base_ms + uint32_t(uint64_t(std::round(double(elapsed) * kFrameMs)));
        time = c.script_ms;
        while (!t.script.empty() && t.script.front().f <= elapsed) {
            const TouchScriptStep step = t.script.front();
            t.script.pop_front();
            touch_process_event(t, step_event(t.geometry, step, time));
        }
    } else if (c.clock_running) {
        c.script_ms += kTrailingFrameMs;
        time = c.script_ms;
        if (touch_active_count(t.recogniser) == 0) c.clock_running = 0;
    }
    if (!t.recogniser.sequence.multi) {
        std::vector<TouchGesture> made;
        touch_long_press_test(t.recogniser, t.tuning, time, made);
        touch_publish_gestures(t, made);
    }
    stamp(t.new_events, t.event_ring, frame);
    stamp(t.new_gestures, t.gesture_ring, frame);

    TouchFrameResult result;
    result.events.swap(t.new_events);
    result.gestures.swap(t.new_gestures);
    result.points = touch_slot_points(t.recogniser);
    result.clock_ms = time;
    return result;
}

} // namespace tolvane
