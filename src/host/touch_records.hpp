#pragma once
// The plain records touch emulation passes around: its tuning, one pointer
// event, one recognised gesture and one active pointer.
#include <cstdint>

namespace tolvane {

enum TouchPhase : uint8_t { kTouchDown = 0, kTouchMove = 1, kTouchUp = 2, kTouchCancel = 3 };
// "tcp" covers scripts and debug-server commands.
enum TouchSource : uint8_t { kTouchFinger = 0, kTouchMouse = 1, kTouchTcp = 2 };

enum GestureKind : uint8_t {
    kGestureTap = 0,
    kGestureLongPress = 1,
    kGestureDragBegin = 2,
    kGestureDragMove = 3,
    kGestureDragEnd = 4,
    kGestureSwipe = 5,
    kGestureTwoFingerTap = 6,
    kGestureThreeFingerTap = 7,
    kGestureBack = 8,
    kGestureCancel = 9,
};

enum SwipeDirection : uint8_t { kSwipeNone = 0, kSwipeLeft = 1, kSwipeRight = 2, kSwipeUp = 3, kSwipeDown = 4 };

struct TouchTuning {
    float px_per_mm = 6.0f;        // drawable pixels per mm, at least 0.5
    float view_per_pixel = 0.25f;  // view pixels per drawable pixel
    float slop_mm = 2.5f;
    uint32_t tap_ms = 350;  // reported only: a tap has no time limit
    uint32_t long_press_ms = 450;
    float swipe_min_mm = 8.0f;
    float swipe_min_speed = 120.0f;  // mm per second
    uint32_t multi_gap_ms = 200;     // first down to any further down
    uint32_t multi_tap_ms = 450;     // first down to last up
};

struct TouchEvent {
    uint64_t seq = 0;
    uint32_t t_ms = 0;
    uint64_t frame = 0;
    int32_t pointer = 0;
    uint8_t phase = kTouchDown;
    uint8_t source = kTouchFinger;
    float dx = 0, dy = 0;  // drawable pixels
    float vx = 0, vy = 0;  // view pixels
    uint8_t in_view = 0;
};

struct TouchGesture {
    uint64_t seq = 0;
    uint8_t kind = kGestureTap;
    int32_t pointer = 0;
    uint32_t t_ms = 0;
    uint64_t frame = 0;
    float x = 0, y = 0, start_x = 0, start_y = 0;  // view pixels
    float draw_x = 0, draw_y = 0, draw_start_x = 0, draw_start_y = 0;
    float velocity_x = 0, velocity_y = 0;  // view pixels per second
    uint32_t duration_ms = 0;
    uint8_t swipe = kSwipeNone;
    uint8_t fingers = 1;
    uint8_t start_in_view = 0;
    uint8_t source = kTouchFinger;
};

struct TouchPoint {
    int32_t pointer = 0;
    float vx = 0, vy = 0;
    float dx = 0, dy = 0;
    float start_vx = 0, start_vy = 0;
    uint32_t down_ms = 0;
    uint8_t moved = 0;
    uint8_t long_pressed = 0;
};

} // namespace tolvane
