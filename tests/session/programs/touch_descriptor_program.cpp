// run_game with a descriptor that has a touch handler: it presses A while
// any pointer is down. TOUCH_PROGRAM_HOLD "first,last" queues a script with
// one pointer down at frame first and up at frame last; TOUCH_PROGRAM_CLAIMS
// sets the claims; TOUCH_PROGRAM_MENU asks a windowed session to open its
// settings menu at the first poll; TOUCH_PROGRAM_REPORT prints the
// key-synthesis report when the session has ended.
#include <cstdio>
#include <cstdlib>

#include "host/menu_input.hpp"
#include "host/touch_state.hpp"
#include "session/run_game.hpp"

namespace {

uint32_t press_a_while_down(const tolvane::TouchFrameInput& in) {
    return in.point_count > 0 ? 0x3FE : 0x3FF;
}

} // namespace

int main(int argc, char** argv) {
    tolvane::RunOptions options;
    options.title = "Touch test";
    options.short_name = "touch-test";
    options.touch_handler = press_a_while_down;
    if (const char* v = std::getenv("TOUCH_PROGRAM_CLAIMS")) options.touch_claims = uint32_t(std::strtoul(v, nullptr, 0));
    tolvane::TouchState& touch = tolvane::touch_state();
    unsigned first = 0, last = 0;
    if (const char* v = std::getenv("TOUCH_PROGRAM_HOLD"); v && std::sscanf(v, "%u,%u", &first, &last) == 2)
        tolvane::touch_load_script(touch, {{first, tolvane::kTouchDown, 1, 120, 80, 0}, {last, tolvane::kTouchUp, 1, 120, 80, 0}});
    if (std::getenv("TOUCH_PROGRAM_MENU")) tolvane::host_window_request_settings_menu();
    const int code = tolvane::run_game(argc, argv, options);
    if (std::getenv("TOUCH_PROGRAM_REPORT")) {
        std::printf("key_synth %s\n", tolvane::touch_key_synth_json(touch, 0, 0).c_str());
        std::printf("touch_status %s\n", tolvane::touch_status_json(touch).c_str());
    }
    return code;
}
