/*
 * Switches window behaviour by editing the shared HostWindowState and passing the result on to
 * SDL, the touch state or the saved preferences. Functions that take a HostWindow do nothing for
 * one that is disabled or has no state. The touch policy decides whether touch controls exist and
 * which default the pad gets, and a later choice by the user is saved and wins over that default.
 * Rumble opens its device lazily and keeps it in the policies record until teardown closes it.
 */
#include "host/window_policies.hpp"

#include <algorithm>
#include <cstdio>

#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "host/preferences.hpp"
#include "host/session_health.hpp"
#include "host/touch_state.hpp"

namespace tolvane {

bool host_window_suspend_in_background(HostWindow& w) {
    if (!w.enabled || !w.state) return false;
    HostWindowState& st = *w.state;
    std::fputs("host_window: background \xE2\x80\x94 emulation suspended\n", stderr);
    session_health_report(st, "background");
    std::fflush(stderr);
    host_window_set_audio_paused(w, false);
    // The loop below discards every event it reads except those that end it, so a finger lifted
    // while away would go unnoticed. Touches and pad pointers are therefore ended before the wait.
    touch_cancel_all(touch_state(), touch_clock_ms());
    pad_pointers_clear(st);

    bool resumed = false;
    for (;;) {
        SDL_Event e;
        // A failed wait leaves resumed false, so the caller gets the same answer as for a quit.
        if (SDL_WaitEvent(&e) == 0) break;
        if (e.type == SDL_APP_DIDENTERFOREGROUND) {
            resumed = true;
            break;
        }
        if (e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING) break;
    }
    st.policies.suspended = false;
    // The time away is no gap between presents.
    st.health.last_present = 0;
    if (resumed && st.audio.direct && st.audio.device != 0) {
        // Queued sound is stale; playback starts again with the next push.
        SDL_ClearQueuedAudio(st.audio.device);
        st.audio.playing = false;
    } else if (resumed) {
        host_window_set_audio_paused(w, true);
    }
    std::fprintf(stderr, "host_window: %s\n",
                 resumed ? "foreground \xE2\x80\x94 emulation resumed" : "terminated while suspended");
    std::fflush(stderr);
    return resumed;
}

void host_window_rumble(HostWindow& w, int32_t duration_ms, float strength) {
    if (!w.enabled || !w.state || duration_ms <= 0) return;
    HostWindowPolicies& p = w.state->policies;
    if (!p.haptics_tried) {
        // Set before the attempt, so a machine without haptics is probed and logged once, not at
        // each rumble.
        p.haptics_tried = true;
        if (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
            if (SDL_NumHaptics() >= 1) p.haptic = SDL_HapticOpen(0);
            // A device that can't do simple rumble is closed again; a null haptic then means that
            // rumble is unavailable.
            if (p.haptic && SDL_HapticRumbleInit(p.haptic) != 0) {
                SDL_HapticClose(p.haptic);
                p.haptic = nullptr;
            }
        }
        std::fprintf(stderr, "host_window: haptics %s\n", p.haptic ? "available" : "unavailable");
    }
    if (p.haptic) SDL_HapticRumblePlay(p.haptic, std::clamp(strength, 0.0f, 1.0f), uint32_t(duration_ms));
}

void host_window_rumble_current(int32_t duration_ms, float strength) {
    if (HostWindow* w = host_window_current()) host_window_rumble(*w, duration_ms, strength);
}

void host_window_set_touch_policy(HostWindow& w, bool game_touch, uint32_t claims, int32_t pad_default,
                                  bool touch_emulation) {
    if (!w.enabled || !w.state) return;
    HostWindowState& st = *w.state;
    HostWindowPolicies& p = st.policies;
    p.game_touch = game_touch;
    p.touch_claims = claims;
    p.touch_emulation = touch_emulation;
    if (touch_emulation) {
        // The mouse then also produces touch events.
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
        // Must precede the pad default below, which shows the pad only with touch controls:
        // emulation with pad_default 1 and no saved choice gives a visible pad.
        st.touch_controls = true;
    }
    if (!st.prefs.pad_visible_saved) st.pad_visible = st.touch_controls && pad_default > 0;
    TouchState& touch = touch_state();
    touch_set_claims(touch, game_touch ? claims : 0);
    // The long press shortens only for a game that handles touch and claims it: claims 0x22 & 0x2
    // is nonzero, giving 450 ms. Without game_touch the same claims give 650 ms.
    touch_set_timing(touch, 350, game_touch && (claims & kTouchClaimLongPress) ? 450 : 650);
    std::fprintf(stderr, "host_window: touch policy=%s claims=0x%x pad=%s(%s) emulation=%s px_per_mm=%.2f "
                         "insets=%d,%d,%d,%d\n",
                 game_touch ? "game" : "none", claims, st.pad_visible ? "visible" : "hidden",
                 st.prefs.pad_visible_saved ? "saved" : "default", touch_emulation ? "on" : "off",
                 double(st.touch_px_per_mm), st.safe_insets[0], st.safe_insets[1], st.safe_insets[2],
                 st.safe_insets[3]);
}

void host_window_set_resizable_view(HostWindow& w, bool on) {
    if (!w.enabled || !w.state) return;
    HostWindowState& st = *w.state;
    st.adaptive_view = on;
    if (st.base_width != 240 || st.base_height != 160 || on) {
        SDL_RenderSetLogicalSize(st.renderer, 0, 0);
        SDL_RenderSetViewport(st.renderer, nullptr);
        SDL_SetWindowResizable(st.window, SDL_TRUE);
    } else {
        SDL_RenderSetLogicalSize(st.renderer, st.base_width, st.base_height);
        SDL_SetWindowResizable(st.window, st.resizable ? SDL_TRUE : SDL_FALSE);
    }
}

void host_window_set_pad_visible(HostWindow& w, bool visible) {
    if (w.enabled && w.state) host_window_state_set_pad_visible(*w.state, visible);
}

void host_window_state_set_pad_visible(HostWindowState& st, bool visible) {
    const bool wanted = visible && st.touch_controls;
    // An unchanged value still goes through while nothing is saved, so that a first choice equal
    // to the default is recorded.
    if (wanted == st.pad_visible && st.prefs.pad_visible_saved) return;
    st.pad_visible = wanted;
    st.prefs.pad_visible_saved = true;
    // Fingers resting on the pad give up their keys, so none stays held across the change.
    for (PadPointerSlot& s : st.pad_pointers)
        if (s.active && s.on_pad) s.keys = 0;
    host_window_save_prefs(st);
    std::fprintf(stderr, "host_window: touch pad %s\n", wanted ? "shown" : "hidden");
}

bool host_window_touch_pad_visible(const HostWindow& w) { return w.enabled && w.state && w.state->pad_visible; }

// Clearing the pointer makes a second call harmless. haptics_tried stays set, so a later rumble
// doesn't reopen the device.
void host_policies_close(HostWindowState& st) {
    if (st.policies.haptic) SDL_HapticClose(st.policies.haptic);
    st.policies.haptic = nullptr;
}

} // namespace tolvane
