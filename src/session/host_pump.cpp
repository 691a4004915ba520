// The host services pump: one pass per served frame (and per pause pass)
// between the host window and the machine: rewind capture, host input, the
// assist script, keypad and gyro, the key-input trace, quitting and
// termination, the solar override, fast-forward, window hotkeys and pause,
// state slots and rewind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "host/host_window.hpp"
#include "host/input_polling.hpp"
#include "host/touch_state.hpp"
#include "host/window_policies.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/machine_port.hpp"
#include "session/debug_server_link.hpp"
#include "session/session.hpp"
#include "session/session_replay.hpp"
#include "session/windowed_run.hpp"
#include "state/battery_save.hpp"
#include "state/mod_state.hpp"
#include "state/session_diagnostics.hpp"
#include "state/snapshot.hpp"
#include "state/snapshot_file.hpp"
#include "state/state_paths.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

// The assist tools are usable unless the game offers them and they are off.
bool assist_gate_open(const Session& s) {
    return !s.descriptor.assist_tools || s.windowed->bridge.assist_enabled;
}

void after_load(Session& s) {
    runtime_request_present_stop();
    s.last_hook_frame = s.frame_counter() - 1;
    if (s.windowed->pacer.open) frame_pacer_reset(s.windowed->pacer);
}

void capture_rewind(Session& s, uint64_t frame) {
    RewindCapture& rw = s.windowed->rewind;
    if (rw.limit == 0 || !assist_gate_open(s) || frame < rw.next_capture) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (snapshot_write(&bytes, s.snapshot_context(), &error)) {
        rw.history.push_back({frame, std::move(bytes)});
        while (rw.history.size() > rw.limit) rw.history.pop_front();
    } else {
        std::fprintf(stderr, "[tolvane:runtime] rewind capture failed: %s\n", error.c_str());
    }
    rw.next_capture = frame + rw.interval;
}

struct PendingSlots {
    int32_t save = 0;
    int32_t load = 0;
    bool rewind = false;
};

void play_assist_script(Session& s, PendingSlots& pending) {
    WindowedRun& r = *s.windowed;
    const std::vector<AssistEvent>& events = s.assist_script.events;
    while (r.assist_index < events.size() && r.pump_count >= events[r.assist_index].frame) {
        const AssistEvent& e = events[r.assist_index++];
        switch (e.kind) {
        case kAssistFastForwardOn: r.assist_fast_forward = true; break;
        case kAssistFastForwardOff: r.assist_fast_forward = false; break;
        case kAssistSaveSlot: pending.save = e.slot; break;
        case kAssistLoadSlot: pending.load = e.slot; break;
        case kAssistRewind: pending.rewind = true; break;
        default: break;
        }
        std::printf("assist_script_event pump=%llu action=%s\n", static_cast<unsigned long long>(e.frame),
                    e.text.c_str());
        std::fflush(stdout);
    }
}

// The host's keys and rotation reach the machine unless a recording or a
// key-input trace supplies them: while a replay is verified, while a trace
// is replayed, and on a frame the recorder already took the input of.
void feed_live_input(Session& s, const HostInputFrame& in) {
    if (s.input_replay_active || session_replay_verifying(s) ||
        (s.windowed->replay_frame_expected && session_replay_capturing(s)))
        return;
    gba::GbaBus& bus = *s.bus;
    bus.io.set_keys(in.keys);
    if (!bus.gyro.enabled) return;
    float calibration = s.descriptor.gyro_calibration;
    if (!std::isfinite(calibration) || calibration <= 0) calibration = 1.0f;
    const double v = in.gyro_digital ? double(in.gyro_steps) * 25.0 : double(in.gyro_tilt) * -128.0;
    const double offset = std::clamp(v * s.options.gyro_sensitivity * calibration, -1536.0, 1536.0);
    bus.gyro.set_rate_offset(int32_t(offset));
}

// The host is ending the program, or sending it to the background: the
// battery save and a suspend state the next start can resume from. True
// when the state counts as written (or no frame ran, so the previous one
// stands).
bool write_suspend_state(Session& s, bool terminating) {
    const char* reason = terminating ? "terminating" : "background";
    const uint64_t frame = s.frame_counter();
    const int flushed = session_flush_save(s);
    s.bus->apu.shadow.print_stats(reason);
    SessionDiagnosticsSource diagnostics;
    diagnostics.enabled = s.descriptor.touch_handler != nullptr;
    diagnostics.touch_json = [] { return touch_snapshot_json(touch_state()); };
    write_session_diagnostics(diagnostics, reason, frame);

    const std::string path = suspend_state_path(s.options);
    std::string error;
    bool ok = false;
    bool marker_ok = true;
    if (frame != 0) {
        ok = snapshot_save_file(path, s.snapshot_context(), &error);
        // A state without its marker is never resumed, so its failure is told.
        if (ok) marker_ok = suspend_marker_write(suspend_pending_path(s.options), s.options.save_path, frame);
    } else {
        error = "no frame run, previous state kept";
    }
    const bool written = (ok && marker_ok) || frame == 0;
    if (terminating) s.suspend_written = written;
    std::fprintf(stderr, "[tolvane:runtime] %s: save=%s suspend_state=%s%s%s\n",
                 terminating ? "terminating" : "entering background", flushed == 2 ? "FAILED" : "flushed",
                 ok ? path.c_str() : "FAILED ", ok ? "" : error.c_str(),
                 ok && !marker_ok ? " (marker FAILED, will not resume)" : "");
    std::fflush(stderr);
    return written;
}

// Blocks while the application is away; the session goes on without the
// marker, or ends with the state just written.
void suspend_in_background(Session& s, bool written) {
    WindowedRun& r = *s.windowed;
    if (host_window_suspend_in_background(r.window)) {
        suspend_pending_clear(s.options);
        if (r.pacer.open) frame_pacer_reset(r.pacer);
    } else {
        s.quit = true;
        s.suspend_written = written;
    }
}

void solar_override(Session& s, const HostInputFrame& in) {
    if (!s.bus->solar.enabled || session_replay_verifying(s)) return;
    if (in.solar_release) {
        g_solar_override_level = -1;
        std::printf("solar_override=off (%s)\n",
                    g_solar_light_provider ? "game provider resumes" : "no provider, sensor dark");
        std::fflush(stdout);
        return;
    }
    // Presses the other way cancel out; one step and one line for each left.
    const int32_t net = int32_t(in.solar_raise) - int32_t(in.solar_lower);
    const bool raise = net > 0;
    for (int32_t left = net < 0 ? -net : net; left > 0; --left) {
        const int32_t t = g_solar_override_level;
        const int32_t level = t < 0 ? (raise ? 0 : 8) : raise ? std::min(t + 1, 8) : std::max(t - 1, 0);
        g_solar_override_level = level;
        std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", level + 1,
                    solar_override_brightness(level));
    }
    std::fflush(stdout);
}

void window_hotkeys(Session& s, const HostInputFrame& in) {
    WindowedRun& r = *s.windowed;
    HostWindow& w = r.window;
    // Toggles pressed an even number of times cancel out; steps add up.
    if (in.toggle_fullscreen & 1) {
        host_window_set_fullscreen(w, host_window_fullscreen(w) != kDisplayWindowed ? kDisplayWindowed
                                      : s.options.fullscreen == 0            ? kDisplayBorderless
                                                                             : s.options.fullscreen);
    }
    for (int i = 0; i < in.scale_up; ++i) host_window_step_scale(w, +1);
    for (int i = 0; i < in.scale_down; ++i) host_window_step_scale(w, -1);
    if (in.volume_up != in.volume_down)
        host_window_set_volume(w, host_window_volume(w) + 10 * (int(in.volume_up) - int(in.volume_down)));
    if (in.toggle_fps & 1) host_window_set_fps_readout(w, !host_window_fps_readout(w));
    if (in.toggle_pause & 1) {
        r.paused = !r.paused;
        if (!r.paused && r.pacer.open) frame_pacer_reset(r.pacer);
    }
}

void state_slots(Session& s, const PendingSlots& pending) {
    if (pending.save != 0) {
        const std::string path = savestate_slot_path(s.options, pending.save);
        std::string error;
        if (snapshot_save_file(path, s.snapshot_context(), &error)) {
            std::printf("savestate_saved slot=%d path=\"%s\"\n", pending.save, path.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "[tolvane:runtime] savestate save (slot %d) failed: %s\n", pending.save,
                         error.c_str());
        }
    }
    if (pending.load != 0) {
        const std::string path = savestate_slot_path(s.options, pending.load);
        std::string error;
        if (load_savestate_file(s, path, error)) {
            after_load(s);
            std::printf("savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", pending.load, path.c_str(),
                        g_cpu.R[15], static_cast<unsigned long long>(s.frame_counter()));
            std::fflush(stdout);
            RewindCapture& rw = s.windowed->rewind;
            rw.history.clear();
            rw.next_capture = s.frame_counter();
        } else {
            std::fprintf(stderr, "[tolvane:runtime] savestate load (slot %d) failed: %s\n", pending.load,
                         error.c_str());
        }
    }
}

void rewind_step(Session& s, bool pending_rewind) {
    SettingsBridgeState& bridge = s.windowed->bridge;
    const bool wanted = pending_rewind || bridge.rewind_request;
    bridge.rewind_request = false;
    if (!wanted || !assist_gate_open(s)) return;
    RewindCapture& rw = s.windowed->rewind;
    if (rw.limit == 0) {
        std::fputs("[tolvane:runtime] rewind is off for this game: it keeps no rewind history\n", stderr);
        return;
    }
    const uint64_t frame = s.frame_counter();
    const uint64_t target = frame < 60 ? 0 : frame - 60;
    auto it = std::find_if(rw.history.rbegin(), rw.history.rend(),
                           [target](const RewindEntry& e) { return e.frame <= target; });
    if (it == rw.history.rend()) {
        std::fputs("[tolvane:runtime] rewind history is not ready yet\n", stderr);
        return;
    }
    std::string error;
    if (!load_savestate_bytes(s, it->bytes, error)) {
        std::fprintf(stderr, "[tolvane:runtime] rewind failed: %s\n", error.c_str());
        return;
    }
    // The restored entry stays; everything newer is gone.
    rw.history.erase(it.base(), rw.history.end());
    after_load(s);
    rw.next_capture = s.frame_counter() + rw.interval;
    std::printf("rewind_loaded frame=%llu\n", static_cast<unsigned long long>(s.frame_counter()));
    std::fflush(stdout);
}

} // namespace

void host_services_pump(Session& s) {
    if (!s.options.window || !s.windowed) return;
    WindowedRun& r = *s.windowed;
    capture_rewind(s, s.frame_counter());

    const HostInputFrame in = host_window_poll_input(r.window);
    PendingSlots pending{in.save_slot, in.load_slot, in.rewind != 0};
    if (observe_serve_pending(s)) after_load(s);
    ++r.pump_count;
    play_assist_script(s, pending);
    r.fast_forward_held = in.fast_forward_held || r.assist_fast_forward;
    feed_live_input(s, in);
    session_record_keys(s);
    if (in.quit) s.quit = true;
    if (in.terminating || in.background) {
        const bool written = write_suspend_state(s, in.terminating != 0);
        if (!in.terminating) suspend_in_background(s, written);
    }
    solar_override(s, in);

    const bool gate = assist_gate_open(s);
    r.fast_forward_divisor = std::clamp(r.bridge.fast_forward_speed, 2, 10);
    r.fast_forward = gate && (r.fast_forward_held || r.bridge.fast_forward);
    window_hotkeys(s, in);

    SettingsBridgeState& bridge = r.bridge;
    if (bridge.save_request != 0) pending.save = std::exchange(bridge.save_request, 0);
    if (bridge.load_request != 0) pending.load = std::exchange(bridge.load_request, 0);
    if (bridge.quit_request) {
        bridge.quit_request = false;
        s.quit = true;
    }
    // A verified replay owns the machine: loads and rewinds are dropped,
    // saves still happen.
    if (session_replay_verifying(s)) {
        bridge.rewind_request = false;
        pending.load = 0;
        if (gate) state_slots(s, pending);
        return;
    }
    if (gate) state_slots(s, pending);
    rewind_step(s, pending.rewind);
}

} // namespace tolvane
