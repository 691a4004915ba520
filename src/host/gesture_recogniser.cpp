// Pointer events to gestures.
#include "host/gesture_recogniser.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

constexpr uint32_t kVelocityWindowMs = 100;

// Copies the slot as it stands, so the event's position must already be stored in it. The unsigned
// subtraction gives the right duration even when the millisecond clock wraps.
TouchGesture slot_gesture(const TouchSlot& s, uint8_t kind, uint32_t t) {
    TouchGesture g;
    g.kind = kind;
    g.pointer = s.pointer;
    g.t_ms = t;
    g.x = s.vx;
    g.y = s.vy;
    g.start_x = s.start_vx;
    g.start_y = s.start_vy;
    g.draw_x = s.dx;
    g.draw_y = s.dy;
    g.draw_start_x = s.start_dx;
    g.draw_start_y = s.start_dy;
    g.duration_ms = t - s.down_ms;
    g.start_in_view = s.start_in_view;
    g.source = s.source;
    return g;
}

// Drawable pixels per second from the oldest sample at most 100 ms before
// the up (the up itself when the pointer rested longer).
void velocity_estimate(const TouchSlot& s, uint32_t t, float& vx, float& vy) {
    // move_or_up has already stored the up as the newest sample, so the walk starts there and goes
    // back in time. With samples at 0, 40, 80, 120 and 160 ms and the up at 160, the 40 ms sample
    // is 120 ms old and ends the walk, so the speed is measured from 80.
    int candidate = s.history_newest;
    int index = s.history_newest;
    for (int k = 0; k < s.history_count - 1; ++k) {
        // Adding kTouchHistory - 1 steps back one place without going negative: from index 0 the
        // next is 5.
        index = (index + kTouchHistory - 1) % kTouchHistory;
        if (t - s.history_t[index] > kVelocityWindowMs) break;
        candidate = index;
    }
    const uint32_t age = t - s.history_t[candidate];
    // No older sample lies in the window, or the chosen one shares the up's time. Zero speed
    // avoids a division by zero.
    if (age == 0) {
        vx = vy = 0;
        return;
    }
    vx = (s.dx - s.history_x[candidate]) * 1000.0f / float(age);
    vy = (s.dy - s.history_y[candidate]) * 1000.0f / float(age);
}

// Frees the slot and closes the sequence once no pointer is left. A multi-finger tap is decided
// only then, so it is sent once and carries the position of the finger lifted last.
void release(GestureRecogniser& r, const TouchTuning& tuning, TouchSlot& s, uint32_t t,
             std::vector<TouchGesture>& out) {
    s.active = 0;
    if (touch_active_count(r) > 0) return;
    TouchSequence& q = r.sequence;
    if (q.multi && !q.invalid && t - q.first_down_ms <= tuning.multi_tap_ms) {
        // Four or more fingers also give the three-finger kind; the fingers field keeps the real
        // count.
        TouchGesture g = slot_gesture(s, q.max_fingers > 2 ? kGestureThreeFingerTap : kGestureTwoFingerTap, t);
        g.duration_ms = t - q.first_down_ms;
        g.fingers = uint8_t(q.max_fingers);
        out.push_back(g);
    }
    q.started = 0;
    q.multi = 0;
}

// Reached only when the sequence never had two pointers down, as move_or_up sends the others
// straight to release. A swipe is sent in addition to the drag end and after it. A long-pressed
// pointer lifts without a gesture.
void single_up(GestureRecogniser& r, const TouchTuning& tuning, TouchSlot& s, uint32_t t,
               std::vector<TouchGesture>& out) {
    if (s.drag_began) {
        float vx = 0, vy = 0;
        velocity_estimate(s, t, vx, vy);
        TouchGesture end = slot_gesture(s, kGestureDragEnd, t);
        end.velocity_x = vx * tuning.view_per_pixel;
        end.velocity_y = vy * tuning.view_per_pixel;
        out.push_back(end);
        const float dx = s.dx - s.start_dx, dy = s.dy - s.start_dy;
        const bool far = std::sqrt(dx * dx + dy * dy) >= tuning.swipe_min_mm * tuning.px_per_mm;
        const bool fast = std::sqrt(vx * vx + vy * vy) >= tuning.swipe_min_speed * tuning.px_per_mm;
        // The longer axis must be at least twice the shorter: 100 by 40 pixels passes, 100 by 60
        // does not.
        const bool one_axis = std::fabs(dx) >= 2 * std::fabs(dy) || std::fabs(dy) >= 2 * std::fabs(dx);
        if (far && fast && one_axis) {
            TouchGesture swipe = end;
            swipe.kind = kGestureSwipe;
            if (std::fabs(dx) > std::fabs(dy))
                swipe.swipe = dx < 0 ? kSwipeLeft : kSwipeRight;
            else
                swipe.swipe = dy < 0 ? kSwipeUp : kSwipeDown;
            out.push_back(swipe);
        }
    } else if (!s.moved && !s.long_pressed) {
        out.push_back(slot_gesture(s, kGestureTap, t));
    }
    release(r, tuning, s, t, out);
}

void down(GestureRecogniser& r, const TouchTuning& tuning, const TouchEvent& e, std::vector<TouchGesture>& out) {
    TouchSlot* slot = touch_acquire_slot(r, e.pointer);
    if (!slot) return;  // all ten slots held by other pointers
    TouchSlot& s = *slot;
    s.source = e.source;
    s.start_dx = s.dx = e.dx;
    s.start_dy = s.dy = e.dy;
    s.start_vx = s.vx = e.vx;
    s.start_vy = s.vy = e.vy;
    s.start_in_view = e.in_view;
    s.down_ms = e.t_ms;
    s.history_count = 1;
    s.history_newest = 0;
    s.history_x[0] = e.dx;
    s.history_y[0] = e.dy;
    s.history_t[0] = e.t_ms;

    // The new slot is already active, so the count includes this pointer.
    const int n = touch_active_count(r);
    TouchSequence& q = r.sequence;
    if (!q.started) {
        q.first_down_ms = e.t_ms;
        q.started = 1;
        q.invalid = 0;
        q.multi = 0;
        q.max_fingers = std::max(1, n);
    } else if (n <= 1) {
        // A started sequence with one active pointer means a repeated down for the pointer already
        // held.
        q.max_fingers = std::max(q.max_fingers, n);
    } else {
        // A further finger ends what the others were doing alone.
        if (!q.multi) {
            // Runs only when the sequence turns multi-finger. From then on multi suppresses
            // further drag gestures and cancels, so a drag ended here is not ended twice.
            for (TouchSlot& other : r.slots) {
                if (!other.active || other.pointer == e.pointer) continue;
                if (other.drag_began || other.long_pressed) out.push_back(slot_gesture(other, kGestureCancel, e.t_ms));
                other.drag_began = 0;
            }
        }
        q.multi = 1;
        // One late finger rules out the tap until a new sequence clears the flag.
        if (e.t_ms - q.first_down_ms > tuning.multi_gap_ms) q.invalid = 1;
        q.max_fingers = std::max(q.max_fingers, n);
    }
}

// Stores the sample first, then decides. Inside the slop circle only an up has an effect; beyond
// it the pointer drags, unless it was long-pressed or other fingers joined.
void move_or_up(GestureRecogniser& r, const TouchTuning& tuning, const TouchEvent& e,
                std::vector<TouchGesture>& out) {
    TouchSlot* slot = touch_find_slot(r, e.pointer);
    if (!slot) return;
    TouchSlot& s = *slot;
    const bool up = e.phase == kTouchUp;
    s.history_newest = (s.history_newest + 1) % kTouchHistory;
    s.history_x[s.history_newest] = e.dx;
    s.history_y[s.history_newest] = e.dy;
    s.history_t[s.history_newest] = e.t_ms;
    s.history_count = std::min(s.history_count + 1, kTouchHistory);
    s.dx = e.dx;
    s.dy = e.dy;
    s.vx = e.vx;
    s.vy = e.vy;

    const float dx = s.dx - s.start_dx, dy = s.dy - s.start_dy;
    const float slop = tuning.slop_mm * tuning.px_per_mm;
    TouchSequence& q = r.sequence;
    if (!s.moved) {
        // Compares squares to avoid a root. With a slop of 16 pixels, an offset of (12, 9) gives
        // 225 against 256 and still rests, while (13, 10) gives 269 and moves.
        if (dx * dx + dy * dy > slop * slop) {
            s.moved = 1;
            q.invalid = 1;
        } else {
            if (!up) return;
            if (q.multi)
                release(r, tuning, s, e.t_ms, out);
            else
                single_up(r, tuning, s, e.t_ms, out);
            return;
        }
    }
    // multi stays set until the last pointer leaves, so a finger left over from a two-finger touch
    // cannot start a drag.
    if (q.multi) {
        if (up) release(r, tuning, s, e.t_ms, out);
        return;
    }
    if (!s.long_pressed) {
        if (s.drag_began) {
            // An up sends no drag move, because the drag end carries its position.
            if (!up) out.push_back(slot_gesture(s, kGestureDragMove, e.t_ms));
        } else {
            // When the up is the first event beyond the slop, this begin and the end from
            // single_up both come from that one event.
            s.drag_began = 1;
            out.push_back(slot_gesture(s, kGestureDragBegin, e.t_ms));
        }
    }
    if (up) single_up(r, tuning, s, e.t_ms, out);
}

// Drops the pointer without a tap, drag end or swipe. Multi-finger sequences stay silent here,
// since down already cancelled what was running when the second finger came.
void cancel(GestureRecogniser& r, const TouchEvent& e, std::vector<TouchGesture>& out) {
    TouchSlot* slot = touch_find_slot(r, e.pointer);
    if (!slot) return;
    TouchSlot& s = *slot;
    if (!r.sequence.multi && (s.drag_began || s.long_pressed)) out.push_back(slot_gesture(s, kGestureCancel, e.t_ms));
    s.active = 0;
    if (touch_active_count(r) == 0) {
        r.sequence.started = 0;
        r.sequence.multi = 0;
    }
}

} // namespace

TouchSlot* touch_find_slot(GestureRecogniser& r, int32_t pointer) {
    // A freed slot keeps its old pointer number, so the active test is needed.
    for (TouchSlot& s : r.slots)
        if (s.active && s.pointer == pointer) return &s;
    return nullptr;
}

TouchSlot* touch_acquire_slot(GestureRecogniser& r, int32_t pointer) {
    if (TouchSlot* s = touch_find_slot(r, pointer)) return s;
    for (TouchSlot& s : r.slots) {
        if (s.active) continue;
        // Clears the flags and history left by the slot's previous pointer.
        s = TouchSlot{};
        s.active = 1;
        s.pointer = pointer;
        return &s;
    }
    return nullptr;
}

int touch_active_count(const GestureRecogniser& r) {
    int n = 0;
    for (const TouchSlot& s : r.slots) n += s.active ? 1 : 0;
    return n;
}

std::vector<TouchPoint> touch_slot_points(const GestureRecogniser& r) {
    std::vector<TouchPoint> out;
    for (const TouchSlot& s : r.slots) {
        if (!s.active) continue;
        out.push_back({s.pointer, s.vx, s.vy, s.dx, s.dy, s.start_vx, s.start_vy, s.down_ms, s.moved, s.long_pressed});
    }
    return out;
}

void gesture_recognise(GestureRecogniser& r, const TouchTuning& tuning, const TouchEvent& event,
                       std::vector<TouchGesture>& out) {
    switch (event.phase) {
    case kTouchDown: down(r, tuning, event, out); break;
    case kTouchMove:
    case kTouchUp: move_or_up(r, tuning, event, out); break;
    case kTouchCancel: cancel(r, event, out); break;
    default: break;
    }
}

// Events alone never produce a long press, so the caller must run this as time passes. Setting
// long_pressed makes it fire once per press and blocks the later tap or drag.
void touch_long_press_test(GestureRecogniser& r, const TouchTuning& tuning, uint32_t now,
                           std::vector<TouchGesture>& out) {
    for (TouchSlot& s : r.slots) {
        if (!s.active || s.moved || s.long_pressed) continue;
        // With down_ms 1000 and now 990 this wraps to 4294967286, which is -10 as a signed number.
        const uint32_t held = now - s.down_ms;
        // A down stamped after now (another clock) is not old.
        if (held < tuning.long_press_ms || int32_t(held) < 0) continue;
        s.long_pressed = 1;
        out.push_back(slot_gesture(s, kGestureLongPress, now));
    }
}

void touch_cancel_slots(GestureRecogniser& r, uint32_t now, std::vector<TouchGesture>& out) {
    for (TouchSlot& s : r.slots) {
        if (!s.active) continue;
        if (!r.sequence.multi && (s.drag_began || s.long_pressed)) out.push_back(slot_gesture(s, kGestureCancel, now));
        s.active = 0;
    }
    // Cleared after the loop because the cancels above still depend on multi.
    r.sequence.started = 0;
    r.sequence.multi = 0;
}

const char* gesture_kind_name(uint8_t kind) {
    // Indexed by the numeric kind, so the order must match the constants and the bound must match
    // the table's length.
    static const char* const names[] = {"tap",   "long_press",     "drag_begin",       "drag_move", "drag_end",
                                        "swipe", "two_finger_tap", "three_finger_tap", "back",      "cancel"};
    return kind < 10 ? names[kind] : "unknown";
}

const char* touch_phase_name(uint8_t phase) {
    static const char* const names[] = {"down", "move", "up", "cancel"};
    return phase < 4 ? names[phase] : "unknown";
}

} // namespace tolvane
