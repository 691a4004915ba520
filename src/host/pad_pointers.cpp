// Fingers on the on-screen pad, its toggle button, and touch emulation's
// share of the host window's pointer input.
#include "host/pad_pointers.hpp"

#include <algorithm>
#include <cmath>

#include "host/host_window_state.hpp"
#include "host/on_screen_pad.hpp"
#include "host/preferences.hpp"
#include "host/touch_state.hpp"
#include "host/window_policies.hpp"
#include "menu/settings_menu_model.hpp"

namespace tolvane {
namespace {

// A toggle press moves the button once it travels this far (in mm).
constexpr float kToggleDragMm = 2.5f;

bool is_pointer_event(Uint32 type) {
    switch (type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL: return true;
    default: return false;
    }
}

// The view position of a drawable point: (p − picture origin) × base size /
// picture size; outside with an empty picture or base size.
bool view_point(const HostWindowState& st, float x, float y, float& vx, float& vy) {
    const PresentLayout& l = st.layout_cache;
    // An empty picture leaves the view position at zero. A point outside a valid picture still
    // gets its computed position, which may be negative, with false as the result.
    vx = vy = 0;
    if (l.w <= 0 || l.h <= 0 || st.base_width <= 0 || st.base_height <= 0) return false;
    // With the picture at x = 100, 480 wide, and a base width of 240, drawable x 340 becomes 120.
    vx = (x - float(l.x)) * float(st.base_width) / float(l.w);
    vy = (y - float(l.y)) * float(st.base_height) / float(l.h);
    return vx >= 0 && vy >= 0 && vx < float(st.base_width) && vy < float(st.base_height);
}

void forward(const HostWindowState& st, const PadPointerSlot& s, uint8_t phase, bool from_mouse) {
    TouchEvent e;
    e.t_ms = touch_clock_ms();
    // Keeps the low 31 bits of SDL's 64-bit finger id, so the pointer number is never negative.
    e.pointer = int32_t(uint32_t(s.id) & 0x7FFFFFFFu);
    e.phase = phase;
    e.source = from_mouse ? kTouchMouse : kTouchFinger;
    // dx and dy carry the position in drawable pixels, not a movement.
    e.dx = s.x;
    e.dy = s.y;
    e.in_view = view_point(st, s.x, s.y, e.vx, e.vy);
    touch_pointer_event(touch_state(), e);
}

bool in_grown_toggle(const HostWindowState& st, const PadLayout& l, float x, float y) {
    // Two millimetres more on each side than the drawn button.
    const float grow = 2 * st.touch_px_per_mm;
    const PadRect& r = l.toggle_rect;
    return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
}

bool toggle_press(const HostWindowState& st, const PadLayout& l, PadPointerSlot& s) {
    if (!st.policies.game_touch || !in_grown_toggle(st, l, s.x, s.y)) return false;
    s.on_toggle = true;
    // Remembers where on the button the finger landed, so a drag moves the button without a jump
    // to the finger.
    s.offset_x = l.toggle_rect.x + l.toggle_rect.w / 2 - s.x;
    s.offset_y = l.toggle_rect.y + l.toggle_rect.h / 2 - s.y;
    return true;
}

PadPointerSlot* find(HostWindowState& st, int64_t id) {
    for (PadPointerSlot& s : st.pad_pointers)
        if (s.active && s.id == id) return &s;
    return nullptr;
}

void finger_down(HostWindowState& st, const SDL_TouchFingerEvent& f, float x, float y) {
    // A second down with a known id takes its old slot again; otherwise the first free one is
    // used.
    PadPointerSlot* slot = find(st, f.fingerId);
    for (PadPointerSlot& s : st.pad_pointers)
        if (!slot && !s.active) slot = &s;
    if (!slot) return;  // ten fingers down already
    PadPointerSlot& s = *slot;
    s = PadPointerSlot{};
    s.active = true;
    s.id = f.fingerId;
    s.x = s.start_x = x;
    s.y = s.start_y = y;
    const PadLayout l = pad_layout(st);
    const HostWindowPolicies& p = st.policies;
    // The finger's role is settled here once and kept until it lifts: toggle button, pad or
    // forwarded. The toggle is tested before the keys and wins where the two overlap.
    if (st.pad_visible && st.touch_controls) {
        if (!toggle_press(st, l, s)) {
            s.keys = pad_hit_test(l, x, y, st.touch_px_per_mm);
            // A finger that hits no key is not a pad finger, so it is forwarded below and cannot
            // slide onto a button later.
            s.on_pad = s.keys != 0;
        }
    } else if ((st.pad_visible && p.game_touch && p.touch_emulation) ||
               (!st.pad_visible && p.game_touch && (st.touch_controls || p.touch_emulation))) {
        // The pad takes no keys in these cases, and only its toggle button can claim the finger.
        // The result shows in s.on_toggle.
        toggle_press(st, l, s);
    }
    if (s.on_toggle || s.on_pad) return;
    s.forwarded = true;
    forward(st, s, kTouchDown, f.touchId == SDL_MOUSE_TOUCHID);
}

// Handles one motion or up of a finger that began on the toggle button: a tap flips the pad's
// visibility, a drag moves the button.
void toggle_pointer(HostWindowState& st, PadPointerSlot& s, bool up) {
    const PadLayout l = pad_layout(st);
    const float limit = kToggleDragMm * st.touch_px_per_mm;
    if (!s.dragging_toggle) {
        // Measured from the starting point. Once passed, the press remains a drag even if the
        // finger returns, so it no longer flips the pad.
        if (std::hypot(s.x - s.start_x, s.y - s.start_y) > limit) {
            s.dragging_toggle = true;
        } else {
            // The flip waits for the up and needs the finger to be still over the button.
            if (up && in_grown_toggle(st, l, s.x, s.y)) host_window_state_set_pad_visible(st, !st.pad_visible);
            return;
        }
    }
    const int32_t* inset = st.safe_insets;
    const float width = std::max(1.0f, float(st.layout_cache.drawable_width - inset[0] - inset[2]));
    const float height = std::max(1.0f, float(st.layout_cache.drawable_height - inset[1] - inset[3]));
    // The button's centre as a fraction of the area inside the insets: with a left inset of 100
    // and a width of 1000, a centre at 850 is stored as 0.75.
    st.prefs.toggle_x = std::clamp((s.x + s.offset_x - float(inset[0])) / width, 0.0f, 1.0f);
    st.prefs.toggle_y = std::clamp((s.y + s.offset_y - float(inset[1])) / height, 0.0f, 1.0f);
    st.prefs.toggle_saved = true;
    // Written once when the drag ends, not on each motion.
    if (up) host_window_save_prefs(st);
}

} // namespace

bool host_touch_input_on(const HostWindowState& st) {
    return st.touch_controls || st.policies.game_touch || st.policies.touch_emulation;
}

bool pad_pointer_guard(HostWindowState& st, const SDL_Event& e) {
    const uint32_t now = st.clock.ticks_ms();
    // The signed difference stays right when the clock wraps; zero in menu_quiet_until means that
    // no quiet time is set.
    const bool quiet = st.menu_quiet_until != 0 && int32_t(st.menu_quiet_until - now) > 0;
    if (st.menu_held_pointers <= 0 && !quiet) return false;
    if (!is_pointer_event(e.type)) return false;
    // A finger that lands while input is blocked is counted too, so that its up is swallowed as
    // well.
    if (e.type == SDL_FINGERDOWN) ++st.menu_held_pointers;
    // The last finger to lift starts a new quiet time of 250 ms. The count is reset to zero
    // because an up without a counted down would take it below.
    if (e.type == SDL_FINGERUP && --st.menu_held_pointers <= 0) {
        st.menu_held_pointers = 0;
        st.menu_quiet_until = now + kMenuFingerQuietMs;
    }
    return true;
}

bool pad_pointer_event(HostWindowState& st, const SDL_Event& e) {
    if (e.type != SDL_FINGERDOWN && e.type != SDL_FINGERUP && e.type != SDL_FINGERMOTION) return false;
    // With touch input off, finger events still count as handled and go no further.
    if (!host_touch_input_on(st)) return true;
    const SDL_TouchFingerEvent& f = e.tfinger;
    const bool up = e.type == SDL_FINGERUP;
    if (settings_menu_is_open(st.settings_menu)) {
        // Freeing the slot keeps a pad key from staying pressed after the menu closes.
        if (PadPointerSlot* s = up ? find(st, f.fingerId) : nullptr) *s = PadPointerSlot{};
        return true;
    }
    // SDL reports finger positions as fractions of the window, 0 to 1.
    const float x = f.x * float(st.layout_cache.drawable_width), y = f.y * float(st.layout_cache.drawable_height);
    if (e.type == SDL_FINGERDOWN) {
        finger_down(st, f, x, y);
        return true;
    }
    PadPointerSlot* slot = find(st, f.fingerId);
    // A finger whose down got no slot is ignored until it lifts.
    if (!slot) return true;
    PadPointerSlot& s = *slot;
    s.x = x;
    s.y = y;
    if (s.forwarded)
        forward(st, s, up ? kTouchUp : kTouchMove, f.touchId == SDL_MOUSE_TOUCHID);
    else if (s.on_pad)
        s.keys = pad_hit_test(pad_layout(st), x, y, st.touch_px_per_mm);  // a finger slides across buttons
    else if (s.on_toggle)
        toggle_pointer(st, s, up);
    // Cleared last, because forward and toggle_pointer still need the slot's id, position and drag
    // state for the up.
    if (up) s = PadPointerSlot{};
    return true;
}

void pad_mouse_button(HostWindowState& st, const SDL_MouseButtonEvent& b) {
    // Mouse events that SDL makes from touches are skipped, or a finger would count twice.
    if (!st.policies.touch_emulation || b.which == SDL_TOUCH_MOUSEID) return;
    if (b.button != SDL_BUTTON_RIGHT && b.button != SDL_BUTTON_MIDDLE) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(st.window, &ww, &wh);
    TouchGesture g;
    g.kind = b.button == SDL_BUTTON_RIGHT ? kGestureTwoFingerTap : kGestureThreeFingerTap;
    g.fingers = b.button == SDL_BUTTON_RIGHT ? 2 : 3;
    g.t_ms = touch_clock_ms();
    g.source = kTouchMouse;
    // From window units to drawable pixels, which differ on high-density displays: 100 in an 800
    // wide window with a 1600 wide drawable is 200. The start equals the end, since a click stands
    // for a tap without travel.
    g.draw_x = g.draw_start_x = ww > 0 ? float(b.x) * float(st.layout_cache.drawable_width) / float(ww) : 0;
    g.draw_y = g.draw_start_y = wh > 0 ? float(b.y) * float(st.layout_cache.drawable_height) / float(wh) : 0;
    g.start_in_view = view_point(st, g.draw_x, g.draw_y, g.x, g.y);
    g.start_x = g.x;
    g.start_y = g.y;
    touch_publish_gesture(touch_state(), g);
}

void pad_touch_housekeeping(HostWindowState& st) {
    if (!host_touch_input_on(st)) return;
    TouchState& touch = touch_state();
    // A finger held still sends no events, so the long press has to be tested against the clock
    // here.
    touch_tick(touch, touch_clock_ms());
    // However many menu gestures are returned, the menu is opened once.
    if (!touch_take_menu_gestures(touch).empty()) host_window_open_menu(st);
}

// Joins the keys of all pad fingers, so two fingers on one button hold it until both are gone.
uint16_t pad_pointer_keys(const HostWindowState& st) {
    uint16_t keys = 0;
    for (const PadPointerSlot& s : st.pad_pointers)
        if (s.active && s.on_pad) keys |= s.keys;
    return keys;
}

// Later motions and ups of the cleared fingers find no slot and do nothing in pad_pointer_event.
void pad_pointers_clear(HostWindowState& st) {
    for (PadPointerSlot& s : st.pad_pointers) s = PadPointerSlot{};
}

} // namespace tolvane
