#pragma once
// The binding row of mod options: up to three alternative inputs (keys,
// mouse buttons, wheel directions) held as one comma-separated text. A click
// arms the process-wide capture; the window loop fills it from raw events.
#include <SDL_events.h>

#include <cstddef>
#include <cstdint>

namespace tolvane {

struct OptionBindingCapture {
    uint32_t widget;      // ImGui id of the capturing row; 0 = no capture
    int32_t slot;         // 0..2
    int32_t frame;        // frame in which the capturing row was last drawn
    bool accepts_wheel;
    char text[32];        // the captured token, empty until one arrives
};
extern OptionBindingCapture g_option_binding_capture;

void option_binding_capture_reset();
// Turns the next key press, mouse button or (when allowed) wheel notch into
// the capture's token. 1 when the event was consumed, 0 when it goes on.
int option_binding_capture_event(const SDL_Event* event);

struct ModOptionInfo;
// The binding row of one option; true when the value changed, the new value
// in `out_value` (128 bytes).
bool draw_mod_binding_option(const ModOptionInfo* option, bool accepts_wheel, char* out_value);
// The button text of one token ("key:4" reads as SDL's name of scancode 4).
const char* binding_token_label(const char* token, char* buffer, size_t size);
// Splits a value into three tokens ("none" for missing ones).
void split_binding_tokens(const char* value, char tokens[3][32]);
// Joins the tokens, leaving out trailing "none" slots after the first.
void join_binding_tokens(const char tokens[3][32], char* out, size_t size);

} // namespace tolvane
