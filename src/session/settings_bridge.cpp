// The settings menu's callbacks: a chain of exact key comparisons, the first
// equal key deciding; unserved keys fall through to the descriptor's hooks.
#include "session/settings_bridge.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "host/host_window.hpp"
#include "host/preferences.hpp"
#include "menu/settings_menu_model.hpp"
#include "runtime/clock.hpp"
#include "session/enhanced_audio.hpp"
#include "session/run_options.hpp"

namespace tolvane {
namespace {

// Carries the settings menu's reads, writes and presses to the host window, the sound unit or
// plain fields, with one shared SettingsBridgeState passed in as the context pointer. A write
// applies the value and notes in last_kept where it went; settings_bridge_changed later turns that
// note into a toast, so it reports the latest write and must run after it. Presses mostly leave a
// request in the state and close the menu. A key served here has to be matched in both the read
// and the write chain, or one side goes to the descriptor while the other does not.
constexpr int64_t kQuitWindowNs = 3'000'000'000;

// An item without a key matches nothing, so it drops through every comparison and strcmp never
// sees a null pointer.
bool is(const SettingsItem* item, const char* key) { return item->key && std::strcmp(item->key, key) == 0; }

bool begins_with(const SettingsItem* item, const char* prefix) {
    return item->key && std::strncmp(item->key, prefix, std::strlen(prefix)) == 0;
}

int64_t now(const SettingsBridgeState& s) {
    // A supplied clock replaces the steady clock entirely. Quit deadlines are compared across
    // calls, so the source must not change while one is pending.
    if (s.now_ns) return s.now_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const RunOptions* hooks(const SettingsBridgeState& s) { return s.descriptor; }

// Reads and writes of "audio.enhanced" share this test; when it fails, both fall through to the
// descriptor's hook instead of touching the APU.
bool enhanced_served(const SettingsBridgeState& s) { return s.apu && enhanced_audio_available(*s.apu); }

SettingKept kept(bool stored) { return stored ? SettingKept::saved : SettingKept::not_saved; }

} // namespace

// Returns 1 when a value was written to out. The gyro factor is shown as a percentage and rounded,
// because a float such as 1.15 sits slightly below its decimal value and truncation would show 114
// instead of 115.
int settings_bridge_get(void* context, const SettingsItem* item, int32_t* out) {
    auto* s = static_cast<SettingsBridgeState*>(context);
    // The window is required even for keys that end up at the descriptor's hook.
    if (!s || !item || !out || !s->window) return 0;
    HostWindow& w = *s->window;
    if (is(item, "display.fullscreen")) *out = host_window_fullscreen(w);
    else if (is(item, "display.window_scale")) *out = host_window_scale(w);
    else if (is(item, "display.view_mode")) *out = s->view_mode;
    else if (is(item, "graphics.resolution_scale") && s->resolution_scale) *out = *s->resolution_scale;
    else if (is(item, "graphics.linear_filter")) *out = host_window_linear_filter(w);
    else if (is(item, "audio.enabled")) *out = host_window_audio_playing(w);
    else if (is(item, "audio.volume")) *out = host_window_volume(w);
    else if (is(item, "system.state_slot")) *out = s->state_slot;
    else if (is(item, "display.fps_readout")) *out = host_window_fps_readout(w);
    else if (is(item, "audio.enhanced") && enhanced_served(*s)) *out = enhanced_audio_on(*s->apu);
    else if (is(item, "assist.enabled")) *out = s->assist_enabled;
    else if (is(item, "assist.fast_forward")) *out = s->fast_forward;
    else if (is(item, "assist.fast_forward_speed")) *out = s->fast_forward_speed;
    else if (is(item, "input.gyro_sensitivity") && s->gyro_sensitivity)
        *out = int32_t(std::lround(double(*s->gyro_sensitivity) * 100.0));
    else {
        const RunOptions* d = hooks(*s);
        // With no descriptor, hook or key the result is 0 and out is left untouched.
        return d && d->settings_get && item->key ? d->settings_get(item->key, out) : 0;
    }
    return 1;
}

// Applies one value, forcing some into range first. The state slot's upper bound is raised to at
// least 1, since std::clamp needs its low bound not above its high one: a slot count of 0 still
// yields slot 1. Gyro percentages become factors, so 250 is stored as 2.5 and 10 is raised to
// 0.25.
int settings_bridge_set(void* context, const SettingsItem* item, int32_t value) {
    auto* s = static_cast<SettingsBridgeState*>(context);
    if (!s || !item || !s->window) return 0;
    HostWindow& w = *s->window;
    // Session is the starting assumption; branches that store the value or hand it to the
    // descriptor overwrite it. Without this reset, a branch that sets nothing would report the
    // previous write's result.
    s->last_kept = SettingKept::session;
    if (is(item, "display.fullscreen")) {
        host_window_set_fullscreen(w, value);
        // Stores what the window reports after the change, not the requested value, so the file
        // follows the mode really in effect. Scale and volume do the same.
        s->last_kept = kept(host_window_store_launcher_setting(w, "fullscreen", host_window_fullscreen(w)));
    } else if (is(item, "display.window_scale")) {
        // The window takes a relative step, so going from scale 2 to 5 passes +3.
        host_window_step_scale(w, value - host_window_scale(w));
        s->last_kept = kept(host_window_store_launcher_setting(w, "scale", host_window_scale(w)));
    } else if (is(item, "display.view_mode")) {
        s->view_mode = value;
        // Reads return the new mode at once, while this flag marks that the view has yet to
        // follow.
        s->view_mode_pending = true;
    } else if (is(item, "graphics.resolution_scale") && s->resolution_scale) {
        *s->resolution_scale = std::clamp(value, 1, 128);
    } else if (is(item, "graphics.linear_filter")) {
        host_window_set_linear_filter(w, value != 0);
        s->last_kept = kept(host_window_store_launcher_setting(w, "linear_filter", value != 0 ? 1 : 0));
    } else if (is(item, "audio.enabled")) host_window_set_audio_paused(w, value != 0);
    else if (is(item, "audio.volume")) {
        host_window_set_volume(w, value);
        s->last_kept = kept(host_window_store_launcher_setting(w, "volume", host_window_volume(w)));
    } else if (is(item, "system.state_slot")) s->state_slot = std::clamp(value, 1, std::max(1, s->state_slot_count));
    else if (is(item, "display.fps_readout")) {
        host_window_set_fps_readout(w, value != 0);
        s->last_kept = kept(host_window_store_fps_readout(w, value != 0));
    } else if (is(item, "audio.enhanced") && enhanced_served(*s)) {
        // The mix path changes mid-frame: the devices catch up to the current
        // cycle first, and their event schedule is rebuilt after.
        runtime_flush_pending_cycles();
        enhanced_audio_switch(*s->apu, value != 0);
        runtime_resync();
        s->last_kept = kept(host_window_set_audio_enhanced(w, value != 0));
    } else if (is(item, "assist.enabled")) {
        s->assist_enabled = value != 0;
        // Fast-forward's own item is greyed out while offered assist tools are off, so leaving it
        // running would give the player no menu item to stop it.
        if (!s->assist_enabled) s->fast_forward = false;
    } else if (is(item, "assist.fast_forward")) s->fast_forward = value != 0;
    else if (is(item, "assist.fast_forward_speed")) s->fast_forward_speed = std::clamp(value, 2, 10);
    else if (is(item, "input.gyro_sensitivity") && s->gyro_sensitivity)
        *s->gyro_sensitivity = std::clamp(float(value) / 100.0f, 0.25f, 4.0f);
    else {
        // Set before the hook runs and kept even if the hook returns 0.
        s->last_kept = SettingKept::by_game;
        const RunOptions* d = hooks(*s);
        return d && d->settings_set && item->key ? d->settings_set(item->key, value) : 0;
    }
    return 1;
}

int settings_bridge_action(void* context, const SettingsItem* item) {
    auto* s = static_cast<SettingsBridgeState*>(context);
    if (!s || !item) return 0;
    if (is(item, "system.resume")) {
        settings_menu_close(s->menu);
    } else if (is(item, "system.save_state")) {
        // Copies the slot as it is now, so changing the selection later does not redirect the
        // request. Slots start at 1, which leaves 0 free to mean no request.
        s->save_request = s->state_slot;
        settings_menu_close(s->menu);
    } else if (is(item, "system.load_state")) {
        s->load_request = s->state_slot;
        settings_menu_close(s->menu);
    } else if (is(item, "assist.rewind")) {
        s->rewind_request = true;
        settings_menu_close(s->menu);
    } else if (is(item, "system.quit")) {
        const int64_t t = now(*s);
        // The first press only arms the quit, for three seconds. Armed at 10 s, the deadline is 13
        // s: a press at 12 s quits, while one at 14 s finds it expired and arms again until 17 s.
        // The menu stays open after an arming press.
        if (s->quit_deadline < t) {
            s->quit_deadline = t + kQuitWindowNs;
        } else {
            s->quit_deadline = 0;
            s->quit_request = true;
            settings_menu_close(s->menu);
        }
    } else {
        const RunOptions* d = hooks(*s);
        return d && d->settings_action && item->key ? d->settings_action(item->key) : 0;
    }
    return 1;
}

int settings_bridge_enabled(void* context, const SettingsItem* item) {
    auto* s = static_cast<SettingsBridgeState*>(context);
    // Missing context counts as enabled, unlike the other callbacks, which return 0.
    if (!s || !item) return 1;
    // Scale can be changed in windowed mode only; with no window to ask, the item stays enabled.
    if (is(item, "display.window_scale")) return !s->window || host_window_fullscreen(*s->window) == kDisplayWindowed;
    // The master switch is left out of its own group, otherwise turning it off would disable the
    // one item that turns it back on. When the tools are not offered, assist_enabled is ignored
    // and these keys go to the descriptor.
    if (s->assist_offered && ((begins_with(item, "assist.") && !is(item, "assist.enabled")) ||
                              is(item, "system.state_slot") || is(item, "system.save_state") ||
                              is(item, "system.load_state")))
        return s->assist_enabled;
    const RunOptions* d = hooks(*s);
    return d && d->settings_enabled && item->key ? d->settings_enabled(item->key) : 1;
}

void settings_bridge_changed(void* context) {
    auto* s = static_cast<SettingsBridgeState*>(context);
    if (!s) return;
    // Saved and by_game values add no toast here.
    if (s->last_kept == SettingKept::session) settings_menu_show_toast(s->menu, "Set for this session");
    else if (s->last_kept == SettingKept::not_saved) settings_menu_show_toast(s->menu, "Not saved: config.ini is not writable");
}

int settings_bridge_get_text(void* context, const SettingsItem* item, char* buffer, size_t capacity) {
    auto* s = static_cast<SettingsBridgeState*>(context);
    if (!s || !item || !item->key || !buffer || capacity == 0) return 0;
    const RunOptions* d = hooks(*s);
    if (!d || !d->settings_get_text) return 0;
    return d->settings_get_text(item->key, buffer, capacity) ? 1 : 0;
}

int settings_bridge_set_text(void* context, const SettingsItem* item, const char* text) {
    auto* s = static_cast<SettingsBridgeState*>(context);
    if (!s || !item || !item->key || !text) return 0;
    const RunOptions* d = hooks(*s);
    if (!d || !d->settings_set_text) return 0;
    // Text goes straight to the descriptor, so this replaces whatever an earlier numeric write
    // left for settings_bridge_changed.
    s->last_kept = SettingKept::by_game;
    return d->settings_set_text(item->key, text) ? 1 : 0;
}

} // namespace tolvane
