#pragma once
// The launcher's two numeric binding schemes and their labels.
//
// Keyboard code: 0 unbound; 513..517 mouse buttons 1..5 (512 + SDL's
// button number); anything else an SDL scancode.
// Controller code: 0 and below unbound; 1..99 SDL game-controller button
// code - 1; 100..999 axis code / 2 - 50, odd codes pushed positive, even
// codes negative; 1000 and above a chord, bit i of code - 1000 standing for
// button i.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

constexpr int32_t kMouseCodeBase = 512;

// "Mouse1".."Mouse5", SDL's scancode name, or "(unbound)"; at most 31 characters.
std::string keyboard_binding_label(int32_t code);
// SDL's name of the button, shown with the console pad's words: "back" is
// "select", the stick clicks "l3"/"r3", the shoulders "l1"/"r1"; "button"
// when SDL has no name.
const char* gamepad_button_label(int32_t button);
// The controller label of a code, cut to size - 1; nothing without a buffer.
void format_pad_binding(int32_t code, char* out, size_t size);
// A binding given as kind (1 button, 2 axis), SDL index and sign: SDL's
// button name, or the axis name with "+" or "-"; "(unbound)" otherwise.
// Writes at most 31 characters into a 32-character destination.
void format_sdl_binding_label(int32_t kind, int32_t index, int32_t sign, char* out);

} // namespace tolvane
