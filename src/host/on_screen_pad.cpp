// The on-screen pad's layout, hit test and drawing.
#include "host/on_screen_pad.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_overlay.hpp"
#include "host/host_window_state.hpp"
#include "host/touch_state.hpp"

namespace tolvane {
namespace {

// The action buttons' half-span in millimetres, never scaled.
constexpr float kActionHalfMm = 13.975f;

// Colours are packed as rgba() below does it, red in the lowest byte and alpha in the highest:
// 0xE64AD6FF is red FF, green D6, blue 4A, alpha E6.
constexpr uint32_t kBaseFill = 0x961C100C;
constexpr uint32_t kPressedFill = 0xE64AD6FF;
constexpr uint32_t kAFill = 0xBE4034C4;
constexpr uint32_t kBFill = 0xBEC87828;
constexpr uint32_t kOutline = 0xD2FCF4F0;
constexpr uint32_t kLabel = 0xEBFFFFFF;
constexpr uint32_t kBadgeFill = 0xAA000000;
constexpr uint32_t kToggleOutline = 0x96F8EEE6;
constexpr uint32_t kToggleGlyph = 0xBEF8EEE6;
constexpr uint32_t kRing = 0xC8FFD250;
// A touch has to last this long before its ring shows, so short taps do not flash one.
constexpr uint32_t kRingDelayMs = 150;

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

bool in_rect(const PadRect& r, float x, float y, float grow) {
    return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
}

void labelled_rect(HostOverlay& o, const PadRect& r, float rounding, float outline, float p, bool pressed,
                   const char* label) {
    o.overlay_fill_rect(r.x, r.y, r.w, r.h, rounding, pressed ? kPressedFill : kBaseFill, true);
    o.overlay_stroke_rect(r.x, r.y, r.w, r.h, rounding, outline, kOutline, true);
    if (!o.overlay_supports_text()) return;
    // The text is 3.4 mm high unless the box is too low for it. At full size a 7.5 mm shoulder
    // button allows 4.65 mm and keeps 3.4, while the 4.5 mm SELECT box cuts it to 2.79.
    const float f = std::min(3.4f * p, 0.62f * r.h);
    o.overlay_draw_text(r.x + r.w / 2, r.y + (r.h - f) / 2, f, kLabel, label, kOverlayAlignCentre, true);
}

void round_button(HostOverlay& o, float x, float y, float radius, uint32_t fill, float outline, float p,
                  const char* label) {
    o.overlay_fill_circle(x, y, radius, fill, true);
    o.overlay_stroke_circle(x, y, radius, outline, kOutline, true);
    if (o.overlay_supports_text()) o.overlay_draw_text(x, y - 2.6f * p, 5.2f * p, kLabel, label, kOverlayAlignCentre, true);
}

void fps_badge(const HostWindowState& st, HostOverlay& o, float p) {
    // Written as a negated comparison so that a NaN rate hides the badge as well as zero does.
    if (!st.fps_readout || !(st.last_fps > 0) || !o.overlay_supports_text()) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f fps", st.last_fps);
    const float f = 3 * p;
    const float tw = o.overlay_measure_text(text, f, true);
    const float left = float(st.safe_insets[0]), top = float(st.safe_insets[1]);
    // The plate starts one p before the text and is two p wider than its measured width, which
    // leaves an equal margin on every side.
    o.overlay_fill_rect(left + 2 * p, top + 2 * p, tw + 2 * p, f + 2 * p, p, kBadgeFill, true);
    o.overlay_draw_text(left + 3 * p, top + 3 * p, f, kLabel, text, kOverlayAlignLeft, true);
}

void toggle_button(const HostWindowState& st, HostOverlay& o, const PadLayout& l) {
    // Drawn only where a press can act on it: toggle_press also asks for game_touch, and
    // finger_down tests the button only with touch controls or touch emulation.
    if (!st.policies.game_touch || !(st.touch_controls || st.policies.touch_emulation)) return;
    bool held = false;
    for (const PadPointerSlot& s : st.pad_pointers) held = held || (s.active && s.on_toggle);
    const uint32_t fill = held ? rgba(0x50, 0xD2, 0xFF, 0xAA)
                          : st.pad_visible ? rgba(0xFF, 0xD6, 0x4A, 0x78)
                                           : rgba(0x14, 0x1A, 0x26, 0x6E);
    const PadRect& r = l.toggle_rect;
    o.overlay_fill_rect(r.x, r.y, r.w, r.h, 0.3f * r.h, fill, true);
    o.overlay_stroke_rect(r.x, r.y, r.w, r.h, 0.3f * r.h, 1.5f, kToggleOutline, true);
    // A small game-pad glyph: a cross and two buttons.
    const float k = 0.18f * r.h, cy = r.y + r.h / 2, lx = r.x + 0.32f * r.w;
    o.overlay_fill_rect(lx - 0.4f * k, cy - 1.2f * k, 0.8f * k, 2.4f * k, 0, kToggleGlyph, true);
    o.overlay_fill_rect(lx - 1.2f * k, cy - 0.4f * k, 2.4f * k, 0.8f * k, 0, kToggleGlyph, true);
    o.overlay_fill_circle(r.x + 0.68f * r.w, cy - 0.5f * k, 0.55f * k, kToggleGlyph, true);
    o.overlay_fill_circle(r.x + 0.8f * r.w, cy + 0.5f * k, 0.55f * k, kToggleGlyph, true);
}

// Progress towards the long press that opens the menu, filling clockwise.
void long_press_rings(const HostWindowState& st, HostOverlay& o, float p) {
    // No ring when the long press is claimed through the policies or when there is no settings
    // menu to open.
    if ((st.policies.touch_claims & kTouchClaimLongPress) || !st.settings_menu) return;
    TouchState& touch = touch_state();
    const uint32_t long_press = touch_tuning(touch).long_press_ms;
    const uint32_t now = touch_clock_ms();
    // Zero would be the divisor of the progress below.
    if (long_press == 0) return;
    for (const TouchPoint& point : touch_active_points(touch)) {
        if (point.moved || point.long_pressed) continue;
        // Unsigned subtraction keeps the held time right when the 32-bit millisecond clock wraps.
        const uint32_t held = now - point.down_ms;
        if (held < kRingDelayMs) continue;
        // With a long press of 500 ms the ring first appears at 150 ms already 0.3 full, and is
        // half full at 250 ms.
        const float progress = std::min(1.0f, float(held) / float(long_press));
        o.overlay_stroke_arc(point.dx, point.dy, 7 * p, 1.2f * p, 0, progress, kRing, true);
    }
}

} // namespace

// Works the layout out afresh from the state on every call. Drawing and hit testing call it
// separately, so it must depend on nothing but the state, or buttons would be pressed where they
// are not drawn. Sizes are millimetres times m; positions are drawable pixels inside the safe
// insets, which are stored left, top, right, bottom.
PadLayout pad_layout(const HostWindowState& st) {
    // At least one pixel per millimetre, so a density of zero cannot shrink the pad to nothing or
    // divide by zero below.
    const float m = std::max(1.0f, st.touch_px_per_mm);
    const float Li = float(st.safe_insets[0]), Ti = float(st.safe_insets[1]);
    const float W = float(st.layout_cache.drawable_width), H = float(st.layout_cache.drawable_height);
    const float r = W - float(st.safe_insets[2]), b = H - float(st.safe_insets[3]);
    const float px = float(st.layout_cache.x), py = float(st.layout_cache.y);
    const float pw = float(st.layout_cache.w), ph = float(st.layout_cache.h);
    const bool portrait = H > W;

    float s = 1;
    if (portrait) {
        const float room = (b - (py + ph)) / m;
        const float fit = std::clamp((r - Li) / m / 63.95f, 0.65f, 1.0f);
        // Scale by the room below the picture, but never above what the width allows. With 40 mm
        // below and 60 mm of width, fit is about 0.94 and s is 40 / 50 = 0.8. From 32.5 mm up,
        // room / 50 is at least 0.65, the same floor as fit; with less room the height is ignored
        // and the pad covers part of the picture.
        s = room >= 32.5f ? std::min(room / 50, fit) : fit;
    }
    PadLayout l;
    const float sm = s * m;
    l.dpad_half = 11.5f * sm;
    l.dpad_arm = 9 * sm;
    const float D = 6.5f * sm;
    l.a_radius = l.b_radius = D;
    const float g = 4 * sm;
    const float shoulder_w = 18 * sm, shoulder_h = 7.5f * sm;
    const float small_w = 11 * sm, small_h = 4.5f * sm;

    float a = 0;  // top of SELECT and START
    if (!portrait) {
        const float room_left = std::max(0.0f, px - Li), room_right = std::max(0.0f, r - (px + pw));
        // Centred in the bar beside the picture if that bar is at least 2 * (4 + 11.5) = 31 mm
        // wide, otherwise 4 mm from the edge, where it may overlap the picture.
        l.dpad_x = room_left >= 2 * (g + l.dpad_half) ? Li + room_left / 2 : Li + g + l.dpad_half;
        // Half the width of the A and B pair, 1.15 * 6.5 + 6.5 mm. It can stay unscaled because s
        // is 1 in landscape; changing D or the 1.15 offsets below means changing the constant too.
        const float half = kActionHalfMm * m;
        const float P = room_right >= 2 * (g + half) ? r - room_right / 2 : r - g - half;
        // The lower tip of the pad ends 10 mm above the bottom edge, 1.5 mm clear of the top of
        // SELECT and START at 8.5 mm.
        const float Y = b - g - l.dpad_half - 6 * m;
        l.dpad_y = Y;
        l.a_x = P + 1.15f * D;
        l.a_y = Y - 0.9f * D;
        l.b_x = P - 1.15f * D;
        l.b_y = Y + 0.9f * D;
        l.l_rect = {Li + g, Ti + g, shoulder_w, shoulder_h};
        l.r_rect = {r - g - shoulder_w, Ti + g, shoulder_w, shoulder_h};
        a = b - g - small_h;
    } else {
        // Too little room below the picture: the pad overlaps it.
        const float u = b - (py + ph) < 50 * sm ? b - 50 * sm : py + ph;
        // The shoulder buttons start at u, the picture's lower edge, or 50 * s mm above the bottom
        // when there is less room than that.
        l.l_rect = {Li + g, u, shoulder_w, shoulder_h};
        l.r_rect = {r - g - shoulder_w, u, shoulder_w, shoulder_h};
        a = b - 0.75f * g - small_h;
        // Midway between the shoulder buttons and SELECT. With s = 1 and u 50 mm above the bottom,
        // the free band runs from 42.5 down to 7.5 mm and the centre lies at 25.
        const float Y = (u + shoulder_h + a) / 2;
        l.dpad_x = Li + g + l.dpad_half;
        l.dpad_y = Y;
        l.a_x = r - g - D;
        l.a_y = Y - 0.9f * D;
        // The same 2.3 D between the centres as in landscape, measured here from the right edge.
        l.b_x = r - g - D - 2.3f * D;
        l.b_y = Y + 0.9f * D;
    }
    const float c = (Li + r) / 2;
    l.select_rect = {c - small_w - 3 * m, a, small_w, small_h};
    l.start_rect = {c + 3 * m, a, small_w, small_h};

    const float hw = 4 * m, hh = 2.88f * m;
    float cx = r - 3 * m - hw, cy = b - 3 * m - hh;
    if (st.prefs.toggle_saved) {
        // A saved position is a fraction of the area inside the insets, so it carries over to
        // another window size or orientation. toggle_pointer computes the inverse.
        cx = Li + st.prefs.toggle_x * (r - Li);
        cy = Ti + st.prefs.toggle_y * (b - Ti);
    }
    // The upper bound is raised to the lower one when the area is narrower than the button,
    // because std::clamp is undefined with its bounds reversed.
    cx = std::clamp(cx, Li + hw, std::max(r - hw, Li + hw));
    cy = std::clamp(cy, Ti + hh, std::max(b - hh, Ti + hh));
    l.toggle_rect = {cx - hw, cy - hh, 8 * m, 5.76f * m};
    return l;
}

// Tests every control and joins the bits, so one position can press several keys where enlarged
// areas overlap.
uint16_t pad_hit_test(const PadLayout& l, float x, float y, float slop) {
    uint16_t keys = 0;
    const float dx = x - l.dpad_x, dy = y - l.dpad_y;
    // At full size the pad answers up to about 15.5 mm from its centre on each axis and ignores
    // the middle 2 mm. An offset of (5, -3) mm gives right alone; diagonals take two fingers.
    const float reach = 1.35f * l.dpad_half, dead = 0.18f * l.dpad_half;
    if (std::fabs(dx) <= reach && std::fabs(dy) <= reach) {
        // One direction at most; a tie goes to the vertical axis.
        if (std::fabs(dx) > std::fabs(dy)) {
            if (dx > dead) keys |= kPadRight;
            if (dx < -dead) keys |= kPadLeft;
        } else {
            if (dy < -dead) keys |= kPadUp;
            if (dy > dead) keys |= kPadDown;
        }
    }
    const auto within = [&](float cx, float cy, float radius) {
        // Touch circles are 30% larger than the drawn ones. In pad_layout's arrangement the
        // centres of A and B lie about 2.9 radii apart, more than the 2.6 the two circles cover,
        // so one finger cannot press both.
        return std::hypot(x - cx, y - cy) <= 1.3f * radius;
    };
    if (within(l.a_x, l.a_y, l.a_radius)) keys |= kPadA;
    if (within(l.b_x, l.b_y, l.b_radius)) keys |= kPadB;
    if (in_rect(l.select_rect, x, y, 2 * slop)) keys |= kPadSelect;
    if (in_rect(l.start_rect, x, y, 2 * slop)) keys |= kPadStart;
    if (in_rect(l.l_rect, x, y, 2 * slop)) keys |= kPadL;
    if (in_rect(l.r_rect, x, y, 2 * slop)) keys |= kPadR;
    return keys;
}

void draw_pad_controls(const HostWindowState& st, HostOverlay& o) {
    if (!st.touch_controls || !st.pad_visible) return;
    const PadLayout l = pad_layout(st);
    const uint16_t keys = pad_pointer_keys(st);
    const float p = st.touch_px_per_mm;
    // Never thinner than two pixels, even at a low density.
    const float outline = std::max(2.0f, 0.45f * p);

    const float x = l.dpad_x, y = l.dpad_y, h = l.dpad_half, w = l.dpad_arm;
    const float rounding = 0.2f * w;
    o.overlay_fill_rect(x - w / 2, y - h, w, 2 * h, rounding, kBaseFill, true);
    o.overlay_fill_rect(x - h, y - w / 2, 2 * h, w, rounding, kBaseFill, true);
    // A pressed arm is filled from its tip to the edge of the centre square, h - w / 2 long, so
    // the centre keeps the base colour.
    if (keys & kPadUp) o.overlay_fill_rect(x - w / 2, y - h, w, h - w / 2, rounding, kPressedFill, true);
    if (keys & kPadDown) o.overlay_fill_rect(x - w / 2, y + w / 2, w, h - w / 2, rounding, kPressedFill, true);
    if (keys & kPadLeft) o.overlay_fill_rect(x - h, y - w / 2, h - w / 2, w, rounding, kPressedFill, true);
    if (keys & kPadRight) o.overlay_fill_rect(x + w / 2, y - w / 2, h - w / 2, w, rounding, kPressedFill, true);
    o.overlay_stroke_rect(x - w / 2, y - h, w, 2 * h, rounding, outline, kOutline, true);
    o.overlay_stroke_rect(x - h, y - w / 2, 2 * h, w, rounding, outline, kOutline, true);

    round_button(o, l.a_x, l.a_y, l.a_radius, keys & kPadA ? kPressedFill : kAFill, outline, p, "A");
    round_button(o, l.b_x, l.b_y, l.b_radius, keys & kPadB ? kPressedFill : kBFill, outline, p, "B");
    labelled_rect(o, l.l_rect, 2 * p, outline, p, keys & kPadL, "L");
    labelled_rect(o, l.r_rect, 2 * p, outline, p, keys & kPadR, "R");
    labelled_rect(o, l.select_rect, l.select_rect.h / 2, outline, p, keys & kPadSelect, "SELECT");
    labelled_rect(o, l.start_rect, l.start_rect.h / 2, outline, p, keys & kPadStart, "START");
}

// Later items cover earlier ones, so the pad and its toggle lie over whatever the game's layout
// draws.
void draw_touch_overlay(const HostWindowState& st, HostOverlay& o) {
    const float p = st.touch_px_per_mm;
    fps_badge(st, o, p);
    if (st.touch_layout) st.touch_layout(o);
    draw_pad_controls(st, o);
    // Outside draw_pad_controls because the button must stay visible while the pad is hidden; it
    // is the way to bring the pad back.
    toggle_button(st, o, pad_layout(st));
    long_press_rings(st, o, p);
}

} // namespace tolvane
