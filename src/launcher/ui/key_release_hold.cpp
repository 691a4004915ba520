/*
 * Holds back a key release whose press came in the same frame. The caller passes events to defer
 * and calls next_frame once per frame, which returns the held releases and forgets the presses.
 */
#include "launcher/ui/key_release_hold.hpp"

#include <algorithm>

namespace tolvane {

bool KeyReleaseHold::defer(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) {
        pressed_.push_back(e.key.keysym.scancode);
        return false;
    }
    if (e.type != SDL_KEYUP) return false;
    auto at = std::find(pressed_.begin(), pressed_.end(), e.key.keysym.scancode);
    if (at == pressed_.end()) return false;
    pressed_.erase(at);
    held_.push_back(e);
    return true;
}

std::vector<SDL_Event> KeyReleaseHold::next_frame() {
    pressed_.clear();
    std::vector<SDL_Event> out;
    out.swap(held_);
    return out;
}

} // namespace tolvane
