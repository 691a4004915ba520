#pragma once
// Process-wide touch emulation: pointer events from fingers, the mouse,
// scripts and debug commands become gestures that the game's touch handler,
// the settings menu and test tools consume. One mutex guards it all; it is
// taken by host input on the main thread, by the VBlank frame step on the
// guest thread and by touch commands on the debug connection's thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/gesture_recogniser.hpp"
#include "host/touch_records.hpp"

namespace tolvane {

constexpr size_t kTouchEventRing = 8192;
constexpr size_t kTouchGestureRing = 4096;
constexpr size_t kKeySynthRing = 16384;
constexpr size_t kTouchMenuGestures = 64;

// Claims bits the touch code consults.
constexpr uint32_t kTouchClaimLongPress = 0x2;
constexpr uint32_t kTouchClaimBack = 0x20;

struct TouchGeometry {
    int32_t drawable_w = 960, drawable_h = 640;
    int32_t layout_x = 0, layout_y = 0, layout_w = 960, layout_h = 640;
    int32_t scale = 4;  // carried for the caller
    int32_t view_w = 240, view_h = 160;
    uint32_t margins[4] = {0, 0, 0, 0};  // left, right, top, bottom (view pixels)
    float px_per_mm = 6.0f;              // raw host value
    int32_t insets[4] = {0, 0, 0, 0};    // left, top, right, bottom (drawable pixels)
};

struct KeySynthSample {
    uint64_t frame = 0;
    uint16_t host = 0x3FF;      // active low
    uint16_t synth = 0x3FF;
    uint16_t composed = 0x3FF;  // host & synth & 0x3FF
};

struct TouchScriptStep {
    uint32_t f = 0;  // frames after the script starts
    uint8_t phase = kTouchDown;
    int32_t pointer = 0;
    float x = 0, y = 0;
    uint8_t drawable = 0;  // 1: x, y are drawable pixels; 0: view pixels
};

struct TouchFrameResult {
    std::vector<TouchEvent> events;
    std::vector<TouchGesture> gestures;
    std::vector<TouchPoint> points;
    uint32_t clock_ms = 0;
};

struct TouchScriptClock {
    uint8_t clock_started = 0;
    uint64_t start_frame = 0;
    uint32_t base_ms = 0;
    uint8_t clock_running = 0;
    uint32_t script_ms = 0;
};

struct TouchState {
    std::mutex mutex;
    TouchTuning tuning;
    GestureRecogniser recogniser;
    TouchGeometry geometry;
    uint32_t claims = 0;

    uint64_t next_event_seq = 1;
    uint64_t next_gesture_seq = 1;
    uint64_t events_total = 0;
    uint64_t gestures_total = 0;
    uint64_t key_synth_total = 0;

    std::vector<TouchEvent> event_ring;
    std::vector<TouchGesture> gesture_ring;
    std::vector<KeySynthSample> key_synth_ring;

    // Recorded since the last frame step, which stamps and takes them.
    std::vector<TouchEvent> new_events;
    std::vector<TouchGesture> new_gestures;
    // Gestures that ask the host to open the settings menu.
    std::vector<TouchGesture> menu_gestures;

    std::deque<TouchScriptStep> script;
    TouchScriptClock clock;

    TouchState();
    TouchState(const TouchState&) = delete;
    TouchState& operator=(const TouchState&) = delete;
};

// The process's one touch state, built on first use.
TouchState& touch_state();
// Whole milliseconds of a steady clock since the first call.
uint32_t touch_clock_ms();

void touch_set_geometry(TouchState& touch, const TouchGeometry& geometry);
TouchGeometry touch_geometry(TouchState& touch);
void touch_set_claims(TouchState& touch, uint32_t claims);
uint32_t touch_get_claims(TouchState& touch);
void touch_set_timing(TouchState& touch, uint32_t tap_ms, uint32_t long_press_ms);
TouchTuning touch_tuning(TouchState& touch);

// Drawable → view; (0, 0) and false under an invalid geometry. Either out
// pointer may be null. True when the point is inside the view.
bool touch_drawable_to_view(TouchState& touch, float x, float y, float* vx, float* vy);
void touch_view_to_drawable(TouchState& touch, float vx, float vy, float* x, float* y);
// The same on a given geometry record.
bool touch_geometry_to_view(const TouchGeometry& geometry, float x, float y, float* vx, float* vy);
void touch_geometry_to_drawable(const TouchGeometry& geometry, float vx, float vy, float* x, float* y);

// Records one event and publishes the gestures it completes.
void touch_pointer_event(TouchState& touch, const TouchEvent& event);
void touch_publish_gesture(TouchState& touch, const TouchGesture& gesture);
// The host's long-press test, skipped while a script owns the clock.
void touch_tick(TouchState& touch, uint32_t now);
void touch_cancel_all(TouchState& touch, uint32_t now);
std::vector<TouchGesture> touch_take_menu_gestures(TouchState& touch);
std::vector<TouchPoint> touch_active_points(TouchState& touch);
bool touch_script_busy(TouchState& touch);
void touch_push_key_synth(TouchState& touch, const KeySynthSample& sample);
// Back to the starting contents; tuning and geometry stay.
void touch_reset(TouchState& touch);

std::string touch_status_json(TouchState& touch);
std::string touch_events_json(TouchState& touch, uint64_t since, uint64_t limit);
std::string touch_gestures_json(TouchState& touch, uint64_t since, uint64_t limit);
std::string touch_key_synth_json(TouchState& touch, uint64_t since_frame, uint64_t limit);
std::string touch_snapshot_json(TouchState& touch);

// Replaces the queued script with steps sorted stably by f.
void touch_load_script(TouchState& touch, std::vector<TouchScriptStep> steps);
// One emulated frame: due script steps, the long-press test, frame stamps.
TouchFrameResult touch_frame_step(TouchState& touch, uint64_t frame, uint32_t now);

// Lock held by the caller.
void touch_process_event(TouchState& touch, const TouchEvent& event);
void touch_publish_gestures(TouchState& touch, const std::vector<TouchGesture>& gestures);

} // namespace tolvane
