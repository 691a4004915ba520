#pragma once
// The gesture recogniser: ten pointer slots and one multi-finger sequence
// turn pointer events into taps, long presses, drags, swipes, multi-finger
// taps and cancels. Thresholds are physical (millimetres through the
// tuning's pixels per millimetre); times come from the events. The caller
// holds the touch state's lock and publishes what each call returns.
#include <cstdint>
#include <vector>

#include "host/touch_records.hpp"

namespace tolvane {

constexpr int kTouchSlots = 10;
constexpr int kTouchHistory = 6;

struct TouchSlot {
    uint8_t active = 0;
    int32_t pointer = 0;
    uint8_t source = 0;
    float start_dx = 0, start_dy = 0, start_vx = 0, start_vy = 0;
    float dx = 0, dy = 0, vx = 0, vy = 0;
    uint8_t start_in_view = 0;
    uint32_t down_ms = 0;
    uint8_t moved = 0;
    uint8_t drag_began = 0;
    uint8_t long_pressed = 0;
    float history_x[kTouchHistory] = {};
    float history_y[kTouchHistory] = {};
    uint32_t history_t[kTouchHistory] = {};
    int32_t history_count = 0;
    int32_t history_newest = 0;
};

struct TouchSequence {
    uint8_t started = 0;
    uint32_t first_down_ms = 0;
    int32_t max_fingers = 0;  // most pointers down at once
    uint8_t invalid = 0;      // can no longer become a multi-finger tap
    uint8_t multi = 0;        // two or more pointers have been down at once
};

struct GestureRecogniser {
    TouchSlot slots[kTouchSlots];
    TouchSequence sequence;
};

void gesture_recognise(GestureRecogniser& r, const TouchTuning& tuning, const TouchEvent& event,
                       std::vector<TouchGesture>& out);
void touch_long_press_test(GestureRecogniser& r, const TouchTuning& tuning, uint32_t now,
                           std::vector<TouchGesture>& out);
void touch_cancel_slots(GestureRecogniser& r, uint32_t now, std::vector<TouchGesture>& out);

TouchSlot* touch_find_slot(GestureRecogniser& r, int32_t pointer);
TouchSlot* touch_acquire_slot(GestureRecogniser& r, int32_t pointer);
int touch_active_count(const GestureRecogniser& r);
// One point per active slot, in slot order.
std::vector<TouchPoint> touch_slot_points(const GestureRecogniser& r);

const char* gesture_kind_name(uint8_t kind);
const char* touch_phase_name(uint8_t phase);

} // namespace tolvane
