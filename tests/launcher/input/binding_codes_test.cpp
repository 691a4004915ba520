// Labels of the launcher's keyboard and controller binding codes.
#include "launcher/input/binding_codes.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace tolvane;

// Checks the text shown for controller codes, keyboard and mouse codes, and SDL bindings. The pad
// helper formats a controller code into a buffer that starts out holding "untouched", so a call
// that writes nothing shows up as a wrong label. Unknown or empty codes must come out as
// "(unbound)" or a generic word.
std::string pad(int32_t code, size_t size = 64) {
    char out[64] = "untouched";
    format_pad_binding(code, out, size);
    return out;
}

TEST(BindingCodes, ControllerLabels) {
    // Small codes are buttons counted from 1. Codes from 100 are axes in pairs, minus then plus:
    // 111 is 100 + 2 * 5 + 1, axis 5 plus. Codes from 1000 are chords whose bit n stands for
    // button code n + 1, so bits 4 and 6 give codes 5 and 7, "select + start".
    const struct {
        int32_t code;
        const char* label;
    } cases[] = {
        {1, "a"},          {5, "select"},    {7, "start"},       {8, "l3"},
        {9, "r3"},         {10, "l1"},       {11, "r1"},         {12, "dpup"},
        {99, "button"},    {101, "leftx+"},  {100, "leftx-"},    {103, "lefty+"},
        {111, "righttrigger+"}, {110, "righttrigger-"}, {112, "axis-"},
        {1000 + (1 << 4) + (1 << 6), "select + start"},  {1001, "a"},
        {1000, "(unbound)"}, {0, "(unbound)"}, {-5, "(unbound)"},
    };
    for (const auto& c : cases) EXPECT_EQ(pad(c.code), c.label) << c.code;
}

TEST(BindingCodes, LabelIsCutToTheDestinationAndNeverWrittenWithoutOne) {
    // Size 6 leaves room for five characters and the terminator, so "righttrigger+" becomes
    // "right".
    EXPECT_EQ(pad(111, 6), "right");
    EXPECT_EQ(pad(111, 1), "");
    char out[4] = "xyz";
    format_pad_binding(1, out, 0);
    EXPECT_STREQ(out, "xyz");
    format_pad_binding(1, nullptr, 10);
    // The largest chord is cut, not overrun.
    const std::string longest = pad(INT32_MAX, 64);
    EXPECT_EQ(longest.size(), 63u);
}

TEST(BindingCodes, KeyboardLabels) {
    // Mouse buttons are 512 plus their number, 1 to 5, just above the scancodes.
    EXPECT_EQ(keyboard_binding_label(515), "Mouse3");
    EXPECT_EQ(keyboard_binding_label(513), "Mouse1");
    EXPECT_EQ(keyboard_binding_label(517), "Mouse5");
    EXPECT_EQ(keyboard_binding_label(0), "(unbound)");
    EXPECT_EQ(keyboard_binding_label(SDL_SCANCODE_RSHIFT), "Right Shift");
    EXPECT_EQ(keyboard_binding_label(512), "(unbound)") << "a scancode SDL has no name for";
    EXPECT_EQ(keyboard_binding_label(518), "(unbound)");
}

TEST(BindingCodes, SdlBindingLabel) {
    char out[32];
    format_sdl_binding_label(1, SDL_CONTROLLER_BUTTON_BACK, 0, out);
    EXPECT_STREQ(out, "back") << "the file's own names, not the pad's words";
    format_sdl_binding_label(2, SDL_CONTROLLER_AXIS_LEFTY, -1, out);
    EXPECT_STREQ(out, "lefty-");
    // Only a negative direction gives "-"; zero counts as plus.
    format_sdl_binding_label(2, SDL_CONTROLLER_AXIS_LEFTY, 0, out);
    EXPECT_STREQ(out, "lefty+");
    format_sdl_binding_label(1, 40, 0, out);
    EXPECT_STREQ(out, "(unbound)");
    format_sdl_binding_label(0, 1, 0, out);
    EXPECT_STREQ(out, "(unbound)");
    format_sdl_binding_label(0, 1, 0, nullptr);
}

} // namespace
