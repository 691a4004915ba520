#pragma once
// Small behaviours of the host window that the run loop switches on or
// reacts to: suspension while the application is in the background, rumble,
// the touch policy, the resize-driven view policy and the on-screen pad's
// visibility.
#include <SDL.h>

#include <cstdint>

namespace tolvane {

struct HostWindow;
struct HostWindowState;

struct HostWindowPolicies {
    bool game_touch = false;  // the game has a touch handler
    uint32_t touch_claims = 0;
    bool touch_emulation = false;
    bool suspended = false;  // from the background event until the suspension returns
    SDL_Haptic* haptic = nullptr;
    bool haptics_tried = false;
};

// Blocks in SDL_WaitEvent until the application is in the foreground again
// (true) or is told to end (false; also for a disabled handle).
bool host_window_suspend_in_background(HostWindow& window);
// Rumble for duration_ms at strength 0..1; the haptic device is looked for
// once, at the first call with a positive duration.
void host_window_rumble(HostWindow& window, int32_t duration_ms, float strength);
void host_window_rumble_current(int32_t duration_ms, float strength);
void host_window_set_touch_policy(HostWindow& window, bool game_touch, uint32_t claims, int32_t pad_default,
                                  bool touch_emulation);
// The adaptive view: no logical size, a resizable window; off at 240x160
// brings the letterboxing logical size back.
void host_window_set_resizable_view(HostWindow& window, bool on);
// Shows or hides the on-screen pad (never shown without touch controls) and
// saves the choice.
void host_window_set_pad_visible(HostWindow& window, bool visible);
void host_window_state_set_pad_visible(HostWindowState& state, bool visible);
bool host_window_touch_pad_visible(const HostWindow& window);

// Teardown's part: the haptic device closed.
void host_policies_close(HostWindowState& state);

} // namespace tolvane
