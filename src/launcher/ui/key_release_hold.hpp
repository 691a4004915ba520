#pragma once
// The packaged Dear ImGui (1.86) reads each key as held or not when a frame
// starts, so a key that goes down and up among one frame's events is never
// seen pressed (a quick tap, or a scripted key). Such a release is held
// back and routed at the start of the next frame.
#include <SDL.h>

#include <vector>

namespace tolvane {

class KeyReleaseHold {
public:
    // True when `event` is a release of a key pressed among this frame's
    // events: it is kept for the next frame instead.
    bool defer(const SDL_Event& event);
    // The releases held back, in their order; the next frame starts.
    std::vector<SDL_Event> next_frame();

private:
    std::vector<SDL_Scancode> pressed_;
    std::vector<SDL_Event> held_;
};

} // namespace tolvane
