#pragma once
// The on-screen pad: its layout from the drawable, density, insets and the
// picture's rectangle, the hit test that turns a position into keys, and
// the drawing of everything the window puts over the picture.
#include <cstdint>

namespace tolvane {

struct HostWindowState;
class HostOverlay;

struct PadRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct PadLayout {
    float dpad_x = 0, dpad_y = 0;
    float dpad_half = 0;  // centre to the tip of an arm
    float dpad_arm = 0;   // width of an arm
    float a_x = 0, a_y = 0, a_radius = 0;
    float b_x = 0, b_y = 0, b_radius = 0;
    PadRect l_rect, r_rect, select_rect, start_rect, toggle_rect;
};

// Keypad bits.
constexpr uint16_t kPadA = 1u << 0, kPadB = 1u << 1, kPadSelect = 1u << 2, kPadStart = 1u << 3;
constexpr uint16_t kPadRight = 1u << 4, kPadLeft = 1u << 5, kPadUp = 1u << 6, kPadDown = 1u << 7;
constexpr uint16_t kPadR = 1u << 8, kPadL = 1u << 9;

PadLayout pad_layout(const HostWindowState& state);
// The keys under (x, y); slop widens the rectangles by twice its value.
uint16_t pad_hit_test(const PadLayout& layout, float x, float y, float slop);
void draw_pad_controls(const HostWindowState& state, HostOverlay& overlay);
// Frame-rate badge, the game's touch layout, the pad, its toggle button and
// the long-press rings, in that order.
void draw_touch_overlay(const HostWindowState& state, HostOverlay& overlay);

} // namespace tolvane
