#include "host/input_polling.hpp"

#include <SDL.h>

#include "host/host_window.hpp"

namespace tolvane {

HostInputFrame host_window_poll_input(HostWindow& window) {
    HostInputFrame in;
    if (!window.enabled || !window.state) {
        in.quit = 1;
        return in;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: in.quit = 1; break;
        case SDL_APP_TERMINATING:
            in.terminating = 1;
            in.quit = 1;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.quit = 1;
            break;
        case SDL_KEYDOWN:
            if (!e.key.repeat && e.key.keysym.sym == SDLK_ESCAPE) in.quit = 1;
            break;
        default: break;
        }
    }
    return in;
}

} // namespace tolvane
