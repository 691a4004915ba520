#include "launcher/ui/option_binding.hpp"

#include <cstdio>
#include <cstring>

namespace tolvane {

OptionBindingCapture g_option_binding_capture;

void option_binding_capture_reset() { std::memset(&g_option_binding_capture, 0, sizeof g_option_binding_capture); }

int option_binding_capture_event(const SDL_Event* event) {
    OptionBindingCapture& c = g_option_binding_capture;
    if (!c.widget || !event) return 0;
    switch (event->type) {
    case SDL_KEYDOWN: {
        if (event->key.repeat) return 0;
        if (event->key.keysym.sym == SDLK_ESCAPE) {
            option_binding_capture_reset();
            return 1;
        }
        int code = int(event->key.keysym.scancode);
        if (code >= 1 && code <= 511) std::snprintf(c.text, sizeof c.text, "key:%d", code);
        return 1;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button >= 1 && event->button.button <= 5)
            std::snprintf(c.text, sizeof c.text, "mouse:%d", int(event->button.button));
        return 1;
    case SDL_MOUSEWHEEL: {
        int y = event->wheel.y;
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (c.accepts_wheel && y != 0) std::snprintf(c.text, sizeof c.text, "%s", y > 0 ? "wheel:up" : "wheel:down");
        return 1;
    }
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP: return 1;
    default: return 0;
    }
}

} // namespace tolvane
