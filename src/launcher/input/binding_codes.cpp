// Labels of keyboard and controller binding codes.
#include "launcher/input/binding_codes.hpp"
#include "launcher/input/fixed_text.hpp"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace tolvane {
namespace {

// Turns binding numbers into short display texts, with SDL supplying the names. The range of a
// code, or the kind of a binding, selects the wording, and a fixed word stands in where SDL has no
// name. Controller codes use the console pad's button words, while a binding given by kind, index
// and sign keeps SDL's own.
constexpr size_t kLabelChars = 31;

std::string axis_label(int32_t axis, bool positive) {
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
    return std::string(name && *name ? name : "axis") + (positive ? "+" : "-");
}

} // namespace

std::string keyboard_binding_label(int32_t code) {
    // Mouse codes lie above the scancodes and are sorted out before SDL is asked: 513 gives
    // "Mouse1".
    if (code > kMouseCodeBase && code <= kMouseCodeBase + 5) return "Mouse" + std::to_string(code - kMouseCodeBase);
    if (code == 0) return "(unbound)";
    const char* name = SDL_GetScancodeName(SDL_Scancode(code));
    if (!name || !*name) return "(unbound)";
    return std::string(name).substr(0, kLabelChars);
}

const char* gamepad_button_label(int32_t button) {
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
    if (!name || !*name) return "button";
    static const struct {
        const char* sdl;
        const char* shown;
    } kShown[] = {{"back", "select"},     {"leftstick", "l3"},     {"rightstick", "r3"},
                  {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& s : kShown)
        if (std::strcmp(name, s.sdl) == 0) return s.shown;
    return name;
}

void format_pad_binding(int32_t code, char* out, size_t size) {
    std::string label;
    if (code >= 1 && code <= 99) {
        label = gamepad_button_label(code - 1);
    } else if (code >= 100 && code <= 999) {
        // Each axis has two codes: 108 and 109 both give 4 after the integer division, and the odd
        // one is the positive direction.
        label = axis_label(code / 2 - 50, (code & 1) != 0);
    } else if (code >= 1000) {
        // Code 1003 leaves the bits 3, so buttons 0 and 1 are joined with " + "; code 1000 leaves
        // no bit and ends as "(unbound)".
        const uint32_t bits = uint32_t(code - 1000);
        for (int i = 0; i < 32; ++i) {
            if (!(bits & (uint32_t(1) << i))) continue;
            if (!label.empty()) label += " + ";
            label += gamepad_button_label(i);
        }
    }
    if (label.empty()) label = "(unbound)";
    copy_cut(label.substr(0, 95), out, size);
}

void format_sdl_binding_label(int32_t kind, int32_t index, int32_t sign, char* out) {
    if (!out) return;
    std::string label = "(unbound)";
    if (kind == 1) {
        // The left shoulder therefore reads "leftshoulder" here, not "l1".
        const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(index));
        if (name && *name) label = name;
    } else if (kind == 2) {
        label = axis_label(index, sign >= 0);
    }
    copy_cut(label, out, kLabelChars + 1);
}

} // namespace tolvane
