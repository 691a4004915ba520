// The windowed run: window creation and set-up, the suspend resume, the run
// loop that serves frames not presented in place, and the windowed part of
// shut-down.
#include "session/windowed_run.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "common/file_io.hpp"
#include "host/input_bindings.hpp"
#include "host/preferences.hpp"
#include "host/session_health.hpp"
#include "host/window_policies.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/probes.hpp"
#include "menu/settings_menu_model.hpp"
#include "session/enhanced_audio.hpp"
#include "session/instrumentation.hpp"
#include "session/debug_server_link.hpp"
#include "session/session.hpp"
#include "session/settings_schema.hpp"
#include "state/state_paths.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

constexpr uint64_t kTurnsPerPump = 512;

// Unset variables leave the defaults in FrameDumps. The start may be written in hexadecimal with
// 0x, the count only in decimal.
void read_frame_dump_settings(FrameDumps& d) {
    if (const char* v = std::getenv("TOLVANE_FRAMEDUMP_DIR")) d.dir = v;
    if (const char* v = std::getenv("TOLVANE_FRAMEDUMP_START")) d.first = std::strtoull(v, nullptr, 0);
    if (const char* v = std::getenv("TOLVANE_FRAMEDUMP_COUNT")) d.count = std::atoi(v);
}

// Runs after the window set-up and before the first guest step. A state file given at launch takes
// precedence and leaves the marker in place.
void resume_suspend(Session& s) {
    const LaunchOptions& o = s.options;
    if (!s.descriptor.resume_suspend || !o.load_state_path.empty()) return;
    const std::string marker = suspend_pending_path(o);
    const std::string state = suspend_state_path(o);
    // With an error code exists() does not throw, and a failed query counts as a missing file.
    std::error_code ec;
    // A marker of another battery save is left for the session it belongs to.
    if (!suspend_marker_matches(marker, o.save_path) || !std::filesystem::exists(state, ec)) return;
    std::string error;
    if (load_savestate_file(s, state, error)) {
        std::printf("suspend_resumed path=\"%s\" frame=%llu\n", state.c_str(),
                    static_cast<unsigned long long>(s.frame_counter()));
        std::fflush(stdout);
        // The run loop took last_hook_frame from the counter before the load. One less than the
        // loaded frame makes the two differ again.
        s.last_hook_frame = s.frame_counter() - 1;
    } else {
        std::fprintf(stderr, "[tolvane:runtime] suspend resume failed: %s (booting normally)\n", error.c_str());
    }
    // Cleared after a failed load too, so a bad state is not tried again at the next start.
    suspend_pending_clear(o);
}

void arm_autosave(Session& s) {
    const RunOptions& d = s.descriptor;
    const LaunchOptions& o = s.options;
    // Autosave serves the suspend resume, so it needs that feature and a window. Remote control,
    // an input replay, an explicit state file or a replay diagnosis each leave it off.
    if (d.autosave_seconds == 0 || !d.resume_suspend || !o.window || o.tcp_port >= 1 || s.input_replay_active ||
        !o.load_state_path.empty() || !o.replay_diagnostic_path.empty())
        return;
    SaveFlushTracker& t = s.save_tracker;
    t.autosave_enabled = true;
    // Counted in guest frames at 60 to the second: 30 seconds make 1800 frames.
    t.interval_frames = uint64_t(d.autosave_seconds) * 60;
    // Based on the counter after resume_suspend(). Taken before it, the first target could lie far
    // behind the resumed frame.
    t.next_autosave_frame = s.frame_counter() + t.interval_frames;
}

} // namespace

// The window gives up its menu pointer before the menu is freed, so it is not left pointing at
// released memory.
WindowedRun::~WindowedRun() {
    host_window_set_settings_menu(window, nullptr);
    settings_menu_free(bridge.menu);
    frame_pacer_close(pacer);
}

// The order matters: the window must exist before bindings, preferences and insets are handed to
// it, and the bridge must be filled before the menu is built on it. On a failure s.windowed stays
// set, with the window not created.
int windowed_setup(Session& s) {
    const LaunchOptions& o = s.options;
    const RunOptions& d = s.descriptor;
    s.windowed = std::make_unique<WindowedRun>();
    WindowedRun& r = *s.windowed;
    host_window_clear_handle(r.window);
    r.window.hint = d.window_hints[0];
    read_frame_dump_settings(r.dumps);
    if (const char* v = std::getenv("TOLVANE_FRAME_PHASE"); v && *v) {
        r.phase.path = v;
        // The whole ring is allocated here, and only when a path is given.
        r.phase.entries.assign(FramePhaseRing::kSize, FramePhaseRecord{});
    }
    if (!host_window_available()) {
        std::fputs("[tolvane:runtime] --window requested but SDL2 is not available in this build\n", stderr);
        return 1;
    }

    const gba::GbaPpu& ppu = *s.ppu;
    // All three must agree: the launch option, the game's support and a maximum wider than the
    // console's 240 pixels.
    r.resize_view_active = o.resize_view && d.resize_view && d.resize_max_width > 240;
    const char* title = d.title && *d.title ? d.title : "tolvane";
    if (!host_window_create(r.window, o.scale, int32_t(ppu.frame_width()), int32_t(ppu.frame_height()), title,
                            o.screen.empty() ? nullptr : o.screen.c_str(), o.linear_filter, o.sharp_filter,
                            r.resize_view_active, d.window_hints[1] != 0))
        return 1;
    const std::string folder = host_preference_folder();
    host_window_load_bindings(r.window, folder.c_str(), d.assist_tools_default, d.fast_forward_default,
                              d.config_ini_name, d.keybinds_ini_name);
    host_window_set_touch_policy(r.window, d.touch_handler != nullptr, d.touch_claims, d.touch_pad_default,
                                 o.touch_emulation);
    host_window_load_prefs(r.window, folder.c_str());
    // A saved enhanced-audio choice, unless the environment decides.
    bool enhanced = false;
    // The variable decides as soon as it exists, even when it is empty.
    if (host_window_saved_audio_enhanced(r.window, &enhanced) && !std::getenv("TOLVANE_AUDIO_SHADOW")) {
        runtime_flush_pending_cycles();
        s.bus->apu.shadow.set_player_enabled(enhanced);
        runtime_resync();
    }
    host_window_set_touch_layout(r.window, d.touch_layout);
    host_window_set_pad_insets(r.window, int32_t(ppu.margin_left()), int32_t(ppu.margin_right()),
                               int32_t(ppu.margin_top()), int32_t(ppu.margin_bottom()));
    if (o.tcp_observe_port >= 1) start_observe_server(s, o.tcp_observe_port);
    if (o.fullscreen != 0) host_window_set_fullscreen(r.window, o.fullscreen);
    host_window_set_volume(r.window, o.volume);
    // The readout as the player last chose it in the menu, else the game's.
    bool readout = d.fps_readout;
    host_window_saved_fps_readout(r.window, &readout);
    host_window_set_fps_readout(r.window, readout);

    SettingsBridgeState& bridge = r.bridge;
    bridge.window = &r.window;
    bridge.apu = &s.bus->apu;
    bridge.gyro_sensitivity = &s.options.gyro_sensitivity;
    // Null when the game has no high-resolution support, so the bridge has no scale to change.
    bridge.resolution_scale = d.high_resolution ? &s.options.internal_resolution : nullptr;
    bridge.descriptor = &s.descriptor;
    // The same numbers that resize_view_update() reads: 2 follows the window, 1 is a fixed wide
    // view, 0 the plain one.
    bridge.view_mode = r.resize_view_active ? 2 : ppu.frame_width() > 240 ? 1 : 0;
    bridge.assist_offered = d.assist_tools;
    bridge.assist_enabled = host_window_assist_enabled(r.window);
    bridge.fast_forward_speed = host_window_fast_forward_multiplier(r.window);
    // 0 means the default of 9 slots; 3 stays 3 and 25 is cut to 10.
    bridge.state_slot_count = d.state_slots == 0 ? 9 : std::min<int32_t>(d.state_slots, 10);
    // Without memory for the menu the session runs without one (Escape quits).
    bridge.menu = build_session_settings_menu(d, bridge, enhanced_audio_available(s.bus->apu));
    host_window_set_settings_menu(r.window, bridge.menu);

    const RewindParameters rewind = rewind_parameters(d.rewind_interval, d.rewind_seconds);
    r.rewind.interval = rewind.interval;
    r.rewind.limit = rewind.limit;

    // May already apply a size taken from the real drawable, which also allocates the frame
    // buffer. The next line covers the case where the size did not change.
    resize_view_update(s);
    if (r.frame_buffer.empty()) r.frame_buffer.assign(size_t(ppu.frame_width()) * ppu.frame_height() * 3, 0);
    frame_pacer_init(r.pacer, kConsoleFrameRate);
    r.pacer.uncapped = o.uncapped;
    r.pacer.open = true;
    return -1;
}

int windowed_run_loop(Session& s) {
    const LaunchOptions& o = s.options;
    s.last_hook_frame = s.frame_counter();
    if (s.present_in_place) {
        std::fputs("[tolvane:runtime] present-in-place ON (frame-boundary resume misses eliminated structurally; "
                   "TOLVANE_PRESENT_IN_PLACE=0 to disable)\n",
                   stderr);
        // This hook and the pulse callback below keep a reference to the session, so it must stay
        // alive while the guest can run.
        runtime_set_present_hook([&s](uint64_t, bool) { return present_frame_hook(s); });
    }
    runtime_set_host_pulse_callback([&s](uint64_t) { periodic_host_pump(s); });
    // The resume comes before the autosave is armed and before start_frame is read, since loading
    // a state replaces the frame counter both are based on.
    resume_suspend(s);
    arm_autosave(s);

    runtime_mark_stack_base();
    input_replay_step(s);
    host_services_pump(s);
    s.start_frame = s.frame_counter();
    s.served_vblank = g_runtime_presented_vblank;
    s.start_ns = int64_t(runtime_monotonic_ns());
    // Without a step option the run is unlimited. Zero or a negative count skips the loop, and the
    // end time and frame are still recorded below.
    const uint64_t step_limit = o.steps_set ? uint64_t(std::max(o.steps, 0)) : UINT64_MAX;
    uint64_t turns = 0;
    while (step_limit != 0) {
        if (s.quit) break;
        pause_loop(s);
        // Read again so that a quit raised while paused ends the run before another guest step.
        if (s.quit) break;
        // The host services are pumped after every 512th turn.
        const uint64_t to_pump = kTurnsPerPump - turns % kTurnsPerPump;
        // Never asks for more turns than remain to the next multiple of 512. If a call comes back
        // after 100 turns, the next asks for at most 412, so the pump test below does not step
        // over its multiple.
        turns += run_frame_steps(s, std::min(step_limit - turns, to_pump), TurnsUntil::FrameHandedBack);
        if (turns % kTurnsPerPump == 0) host_services_pump(s);
        // A frame is served where the runtime hands it over (in place by the
        // hook, or here), so every back end serves it at the same instruction.
        if (session_frame_handed_back(s)) windowed_loop_frame_service(s);
        // Leaving here keeps step_limit - turns from wrapping below zero on the next pass.
        if (turns >= step_limit) break;
    }
    s.end_ns = int64_t(runtime_monotonic_ns());
    s.end_frame = s.frame_counter();
    return 0;
}

// Only collects window events; the full host_services_pump() stays with the run loop, since this
// is called in the middle of guest execution.
void periodic_host_pump(Session& s) {
    if (s.windowed) host_window_pump_events(s.windowed->window);
}

void windowed_shutdown(Session& s) {
    // Stands before the test for a window, so it also runs for a session that has none.
    stop_observe_server(s);
    if (!s.windowed) return;
    WindowedRun& r = *s.windowed;
    frame_phase_dump(r.phase);
    host_window_set_settings_menu(r.window, nullptr);
    // The exchange leaves a null pointer behind, so ~WindowedRun() does not free the same menu a
    // second time.
    settings_menu_free(std::exchange(r.bridge.menu, nullptr));
    host_window_destroy(r.window);
    frame_pacer_close(r.pacer);
}

} // namespace tolvane
