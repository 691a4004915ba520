// The touch state: tuning, geometry, claims, the three history rings, the
// lists handed to the frame step and the menu, and their JSON reports.
#include "host/touch_state.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace tolvane {
namespace {

using Lock = std::lock_guard<std::mutex>;

// Drops entries from the front, so the list stays in order with its latest entries at the end.
template <typename T>
void keep_newest(std::vector<T>& list, size_t limit) {
    if (list.size() > limit) list.erase(list.begin(), list.end() - std::ptrdiff_t(limit));
}

// Recomputes the tuning values that depend on the geometry; the caller holds the lock. A layout
// 960 wide showing a view 240 wide gives 0.25 view pixels per drawable pixel, which is also the
// fallback while there is no layout.
void derive_tuning(TouchState& t) {
    const float raw = t.geometry.px_per_mm;
    t.tuning.px_per_mm = raw > 0.5f ? raw : 0.5f;  // a NaN fails the comparison too
    t.tuning.view_per_pixel = t.geometry.layout_w >= 1 ? float(t.geometry.view_w) / float(t.geometry.layout_w) : 0.25f;
}

// The conversions divide by these sizes, so they run only when all four are at least 1.
bool geometry_valid(const TouchGeometry& g) {
    return g.layout_w >= 1 && g.layout_h >= 1 && g.view_w >= 1 && g.view_h >= 1;
}

// Gives each ring its full fixed size, filled with blank entries. Ring slots are indexed without a
// bounds check, so this has to run before anything is recorded. Events and gestures number from 1,
// so a blank entry's 0 matches no real one.
void reset_rings(TouchState& t) {
    t.event_ring.assign(kTouchEventRing, TouchEvent{});
    t.gesture_ring.assign(kTouchGestureRing, TouchGesture{});
    t.key_synth_ring.assign(kKeySynthRing, KeySynthSample{});
}

const char* source_name(uint8_t source) {
    // Indexed by TouchSource, so the order must follow that enum.
    static const char* const names[] = {"finger", "mouse", "tcp"};
    return source < 3 ? names[source] : "unknown";
}

const char* swipe_name(uint8_t swipe) {
    // Indexed by SwipeDirection, so the order must follow that enum.
    static const char* const names[] = {"none", "left", "right", "up", "down"};
    return swipe < 5 ? names[swipe] : "none";
}

const char* truth(bool b) { return b ? "true" : "false"; }

// The window of sequence numbers a ring still holds.
struct RingWindow {
    // For an empty ring oldest is 0, for the report, while first_kept is 1, so that a loop from
    // first_kept to newest does not run.
    uint64_t newest, first_kept, oldest;
};
// Works out the window from the next number to be given. With a ring of 4 and next_seq 11, newest
// is 10 and first_kept is 10 - 3 = 7, so 7 to 10 remain. With next_seq 4 nothing has been
// overwritten and first_kept is 1.
RingWindow ring_window(uint64_t next_seq, uint64_t ring) {
    const uint64_t newest = next_seq - 1;
    const uint64_t first_kept = newest < ring ? 1 : newest - (ring - 1);
    return {newest, first_kept, newest == 0 ? 0 : first_kept};
}

} // namespace

TouchState::TouchState() { reset_rings(*this); }

// The process-wide state, built on the first call; the language makes that construction safe
// across threads.
TouchState& touch_state() {
    static TouchState state;
    return state;
}

// Milliseconds since the first call, which itself returns about 0. The clock is steady, so changes
// to the system time do not disturb gesture timing. The 32-bit value wraps after about 49.7 days.
uint32_t touch_clock_ms() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void touch_set_geometry(TouchState& t, const TouchGeometry& geometry) {
    Lock lock(t.mutex);
    t.geometry = geometry;
    derive_tuning(t);
}

// Returns a copy, so the caller can work with one consistent geometry after the lock is released.
TouchGeometry touch_geometry(TouchState& t) {
    Lock lock(t.mutex);
    return t.geometry;
}

void touch_set_claims(TouchState& t, uint32_t claims) {
    Lock lock(t.mutex);
    t.claims = claims;
}

uint32_t touch_get_claims(TouchState& t) {
    Lock lock(t.mutex);
    return t.claims;
}

void touch_set_timing(TouchState& t, uint32_t tap_ms, uint32_t long_press_ms) {
    Lock lock(t.mutex);
    t.tuning.tap_ms = tap_ms;
    t.tuning.long_press_ms = long_press_ms;
    derive_tuning(t);
}

TouchTuning touch_tuning(TouchState& t) {
    Lock lock(t.mutex);
    return t.tuning;
}

// Maps drawable pixels to view pixels and tells whether the point lies in the view. With the
// layout at x 100, 960 wide, and a view 240 wide, x 580 becomes (580 - 100) * 240 / 960 = 120.
// Points outside still get their coordinates, possibly negative; an unusable geometry gives 0, 0
// and false. Either output may be null. It takes no lock, so code already holding the mutex can
// use it.
bool touch_geometry_to_view(const TouchGeometry& g, float x, float y, float* vx, float* vy) {
    float ox = 0, oy = 0;
    bool inside = false;
    if (geometry_valid(g)) {
        ox = (x - float(g.layout_x)) * float(g.view_w) / float(g.layout_w);
        oy = (y - float(g.layout_y)) * float(g.view_h) / float(g.layout_h);
        inside = ox >= 0 && ox < float(g.view_w) && oy >= 0 && oy < float(g.view_h);
    }
    if (vx) *vx = ox;
    if (vy) *vy = oy;
    return inside;
}

// The inverse mapping: with the same numbers, view x 120 becomes 960 * 120 / 240 + 100 = 580. An
// unusable geometry gives 0, 0, with no other sign of it.
void touch_geometry_to_drawable(const TouchGeometry& g, float vx, float vy, float* x, float* y) {
    float ox = 0, oy = 0;
    if (geometry_valid(g)) {
        ox = float(g.layout_w) * vx / float(g.view_w) + float(g.layout_x);
        oy = float(g.layout_h) * vy / float(g.view_h) + float(g.layout_y);
    }
    if (x) *x = ox;
    if (y) *y = oy;
}

// Locks only while copying the geometry. The mutex is not recursive, so a caller that holds it
// must use touch_geometry_to_view instead.
bool touch_drawable_to_view(TouchState& t, float x, float y, float* vx, float* vy) {
    return touch_geometry_to_view(touch_geometry(t), x, y, vx, vy);
}

void touch_view_to_drawable(TouchState& t, float vx, float vy, float* x, float* y) {
    touch_geometry_to_drawable(touch_geometry(t), vx, vy, x, y);
}

// Numbers each gesture and hands it to three places: the history ring, the list for the next frame
// step and, for some kinds, the menu's list. The caller must hold the lock.
void touch_publish_gestures(TouchState& t, const std::vector<TouchGesture>& gestures) {
    for (TouchGesture g : gestures) {
        g.seq = t.next_gesture_seq++;
        // Numbers start at 1, so number s lives in slot (s - 1) % size. The reports and the frame
        // stamping rely on the same rule.
        t.gesture_ring[(g.seq - 1) % kTouchGestureRing] = g;
        ++t.gestures_total;
        t.new_gestures.push_back(g);
        // A three-finger tap goes to the menu whatever the claims say. Long press and back go
        // there only while their claim bit is clear; a set bit keeps them from the menu, but they
        // still reach the ring and the frame list.
        const bool for_menu = g.kind == kGestureThreeFingerTap ||
                              (g.kind == kGestureLongPress && !(t.claims & kTouchClaimLongPress)) ||
                              (g.kind == kGestureBack && !(t.claims & kTouchClaimBack));
        if (for_menu) t.menu_gestures.push_back(g);
    }
    // Both lists are emptied by their readers. The limits keep them from growing without end while
    // no frame step runs or no menu collects.
    keep_newest(t.new_gestures, kTouchGestureRing);
    keep_newest(t.menu_gestures, kTouchMenuGestures);
}

// Records one event and runs the recogniser on it, publishing whatever gestures come out. The
// caller must hold the lock: touch_frame_step calls this for script steps while holding it, and
// other callers go through touch_pointer_event.
void touch_process_event(TouchState& t, const TouchEvent& event) {
    TouchEvent e = event;
    e.seq = t.next_event_seq++;
    t.event_ring[(e.seq - 1) % kTouchEventRing] = e;
    ++t.events_total;
    t.new_events.push_back(e);
    keep_newest(t.new_events, kTouchEventRing);
    std::vector<TouchGesture> made;
    gesture_recognise(t.recogniser, t.tuning, e, made);
    touch_publish_gestures(t, made);
}

void touch_pointer_event(TouchState& t, const TouchEvent& event) {
    Lock lock(t.mutex);
    touch_process_event(t, event);
}

void touch_publish_gesture(TouchState& t, const TouchGesture& gesture) {
    Lock lock(t.mutex);
    touch_publish_gestures(t, {gesture});
}

// Lets a held pointer become a long press between events, by host time. touch_frame_step makes the
// same test with script time while a script's clock runs. Both leave it out during a multi-finger
// sequence.
void touch_tick(TouchState& t, uint32_t now) {
    Lock lock(t.mutex);
    // Host time never ages pointers a script holds.
    if (t.clock.clock_running || t.recogniser.sequence.multi) return;
    std::vector<TouchGesture> made;
    touch_long_press_test(t.recogniser, t.tuning, now, made);
    touch_publish_gestures(t, made);
}

void touch_cancel_all(TouchState& t, uint32_t now) {
    Lock lock(t.mutex);
    std::vector<TouchGesture> made;
    touch_cancel_slots(t.recogniser, now, made);
    touch_publish_gestures(t, made);
}

// Swapping with an empty list hands each gesture out once and leaves the stored list empty.
std::vector<TouchGesture> touch_take_menu_gestures(TouchState& t) {
    Lock lock(t.mutex);
    std::vector<TouchGesture> out;
    out.swap(t.menu_gestures);
    return out;
}

std::vector<TouchPoint> touch_active_points(TouchState& t) {
    Lock lock(t.mutex);
    return touch_slot_points(t.recogniser);
}

// The clock goes on running after the last step has been played, until a later frame step finds no
// pointer active. An empty queue alone therefore does not mean the script is over.
bool touch_script_busy(TouchState& t) {
    Lock lock(t.mutex);
    return !t.script.empty() || t.clock.clock_running;
}

// Samples carry no sequence number: the running total picks the slot, so it is raised only after
// the write.
void touch_push_key_synth(TouchState& t, const KeySynthSample& sample) {
    Lock lock(t.mutex);
    t.key_synth_ring[t.key_synth_total % kKeySynthRing] = sample;
    ++t.key_synth_total;
}

// Returns the state to its start but keeps the geometry and tuning. The gestures made by
// cancelling the pointers are dropped, not published.
void touch_reset(TouchState& t) {
    Lock lock(t.mutex);
    std::vector<TouchGesture> discarded;
    touch_cancel_slots(t.recogniser, 0, discarded);
    // Numbering restarts at 1, so the rings are blanked under the same lock; otherwise old entries
    // would carry numbers that are about to be given again.
    t.next_event_seq = t.next_gesture_seq = 1;
    t.events_total = t.gestures_total = t.key_synth_total = 0;
    reset_rings(t);
    t.new_events.clear();
    t.new_gestures.clear();
    t.menu_gestures.clear();
    t.script.clear();
    t.clock.clock_started = 0;
    t.clock.clock_running = 0;
    t.claims = 0;
}

std::string touch_status_json(TouchState& t) {
    Lock lock(t.mutex);
    const TouchGeometry& g = t.geometry;
    char text[640];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"claims\":%u,\"active_pointers\":%zu,\"script_pending\":%zu,\"script_clock\":%s,"
                  "\"events\":%" PRIu64 ",\"gestures\":%" PRIu64 ",\"synth_frames\":%" PRIu64
                  ",\"drawable\":[%d,%d],\"layout\":[%d,%d,%d,%d],\"view\":[%d,%d],\"margins\":[%u,%u,%u,%u],"
                  "\"px_per_mm\":%.3f,\"insets\":[%d,%d,%d,%d]}",
                  t.claims, size_t(touch_active_count(t.recogniser)), t.script.size(), truth(t.clock.clock_running),
                  t.events_total, t.gestures_total, t.key_synth_total, g.drawable_w, g.drawable_h, g.layout_x,
                  g.layout_y, g.layout_w, g.layout_h, g.view_w, g.view_h, g.margins[0], g.margins[1], g.margins[2],
                  g.margins[3], double(g.px_per_mm), g.insets[0], g.insets[1], g.insets[2], g.insets[3]);
    return text;
}

// One ring's report: its counts, then up to `limit` (0: 512) entries after
// `since`, oldest first; `entry` appends the entry of one sequence number.
template <typename Entry>
std::string ring_report(const char* list, uint64_t total, const RingWindow& w, uint64_t since, uint64_t limit,
                        Entry entry) {
    char head[192];
    std::snprintf(head, sizeof head,
                  "{\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"newest\":%" PRIu64 ",\"%s\":[", total,
                  w.oldest, w.newest, list);
    std::string out = head;
    if (limit == 0) limit = 512;
    uint64_t printed = 0;
    // Entries already overwritten are skipped: with since 5 and first_kept 9 the list starts at 9.
    // A reader can notice the loss because oldest is then above since + 1.
    for (uint64_t seq = std::max(since + 1, w.first_kept); seq <= w.newest && printed < limit; ++seq, ++printed) {
        if (printed) out += ',';
        entry(seq, out);
    }
    out += "]}";
    return out;
}

// To read on, pass the last seq received as since. An event's frame stays 0 until the next frame
// step stamps it.
std::string touch_events_json(TouchState& t, uint64_t since, uint64_t limit) {
    Lock lock(t.mutex);
    return ring_report("events", t.events_total, ring_window(t.next_event_seq, kTouchEventRing), since, limit,
                       [&](uint64_t seq, std::string& out) {
                           const TouchEvent& e = t.event_ring[(seq - 1) % kTouchEventRing];
                           char entry[320];
                           std::snprintf(entry, sizeof entry,
                                         "{\"seq\":%" PRIu64 ",\"t_ms\":%u,\"frame\":%" PRIu64
                                         ",\"pointer\":%d,\"phase\":\"%s\",\"source\":\"%s\",\"dx\":%.1f,\"dy\":%.1f,"
                                         "\"vx\":%.2f,\"vy\":%.2f,\"in_view\":%s}",
                                         e.seq, e.t_ms, e.frame, e.pointer, touch_phase_name(e.phase),
                                         source_name(e.source), double(e.dx), double(e.dy), double(e.vx),
                                         double(e.vy), truth(e.in_view));
                           out += entry;
                       });
}

std::string touch_gestures_json(TouchState& t, uint64_t since, uint64_t limit) {
    Lock lock(t.mutex);
    // The entry callback reads the ring directly, so the lock taken above has to cover the whole
    // report.
    return ring_report(
        "gestures", t.gestures_total, ring_window(t.next_gesture_seq, kTouchGestureRing), since, limit,
        [&](uint64_t seq, std::string& out) {
            const TouchGesture& g = t.gesture_ring[(seq - 1) % kTouchGestureRing];
            char entry[448];
            std::snprintf(entry, sizeof entry,
                          "{\"seq\":%" PRIu64 ",\"kind\":\"%s\",\"t_ms\":%u,\"frame\":%" PRIu64
                          ",\"pointer\":%d,\"x\":%.2f,\"y\":%.2f,\"start_x\":%.2f,\"start_y\":%.2f,"
                          "\"velocity_x\":%.1f,\"velocity_y\":%.1f,\"duration_ms\":%u,\"swipe\":\"%s\","
                          "\"fingers\":%u,\"start_in_view\":%s,\"source\":\"%s\"}",
                          g.seq, gesture_kind_name(g.kind), g.t_ms, g.frame, g.pointer, double(g.x), double(g.y),
                          double(g.start_x), double(g.start_y), double(g.velocity_x), double(g.velocity_y),
                          g.duration_ms, swipe_name(g.swipe), unsigned(g.fingers), truth(g.start_in_view),
                          source_name(g.source));
            out += entry;
        });
}

// Unlike the other two reports, this one filters by frame number, and since_frame itself is
// included.
std::string touch_key_synth_json(TouchState& t, uint64_t since_frame, uint64_t limit) {
    Lock lock(t.mutex);
    char head[192];
    std::snprintf(head, sizeof head, "{\"ok\":true,\"total\":%" PRIu64 ",\"samples\":[", t.key_synth_total);
    std::string out = head;
    if (limit == 0) limit = 1024;
    const uint64_t kept = std::min<uint64_t>(t.key_synth_total, kKeySynthRing);
    uint64_t printed = 0;
    // Walks the kept samples from oldest to newest. Those skipped for their frame do not count
    // towards the limit, and the comma depends on entries printed, not on the position in the
    // ring.
    for (uint64_t n = t.key_synth_total - kept; n < t.key_synth_total && printed < limit; ++n) {
        const KeySynthSample& s = t.key_synth_ring[n % kKeySynthRing];
        if (s.frame < since_frame) continue;
        char entry[128];
        std::snprintf(entry, sizeof entry, "%s{\"frame\":%" PRIu64 ",\"host\":%u,\"synth\":%u,\"composed\":%u}",
                      printed ? "," : "", s.frame, unsigned(s.host), unsigned(s.synth), unsigned(s.composed));
        out += entry;
        ++printed;
    }
    out += "]}";
    return out;
}

// The three ring sizes are passed as limits, so everything still held is included. Touch input may
// arrive between the parts, so the counts in the status can be lower than those in the later
// lists.
std::string touch_snapshot_json(TouchState& t) {
    // Each part takes the lock by itself.
    std::string out = "{\"status\":" + touch_status_json(t);
    out += ",\"events\":" + touch_events_json(t, 0, kTouchEventRing);
    out += ",\"gestures\":" + touch_gestures_json(t, 0, kTouchGestureRing);
    out += ",\"key_synth\":" + touch_key_synth_json(t, 0, kKeySynthRing);
    out += "}";
    return out;
}

} // namespace tolvane
