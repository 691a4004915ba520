// Run modes and the run loop: the headless loop with its frame limit, the
// present hooks of a headless run, and the state restore before the loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/env_switch.hpp"
#include "common/stop_signal.hpp"
#include "diagnostics/ws_sidecar.hpp"
#include "machine/bus.hpp"
#include "machine/device_scheduler.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/probes.hpp"
#include "selfheal/self_heal.hpp"
#include "session/debug_server_link.hpp"
#include "session/session.hpp"
#include "session/session_replay.hpp"
#include "session/stop_watch.hpp"
#include "session/touch_hooks.hpp"
#include "session/widescreen_probes.hpp"
#include "session/windowed_run.hpp"
#include "video/ppu.hpp"

namespace tolvane {

namespace {

void dispatch_step() {
    if (g_force_interp) {
        runtime_force_interp_step();
    } else if (g_runtime_dispatch_override &&
               g_runtime_dispatch_override(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0)) {
        runtime_force_interp_step();
    } else {
        runtime_dispatch(g_cpu.R[15]);
    }
}

} // namespace

void run_frame_step(Session& s) {
    self_heal_drain_completions();
    s.last_step_cycles = 0;
    gba::GbaBus& bus = *s.bus;
    try {
        if (bus.io.halted) {
            // Skip to the next device event, at most one frame's cycles per step.
            ++s.halt_steps;
            runtime_skip_halt(s.bus.get(), s.ppu.get(), gba::GbaPpu::kCyclesPerFrame, s.halt_cycles,
                              s.last_step_cycles);
        } else {
            dispatch_step();
        }
    } catch (const RuntimeDispatchYield&) {
        // Guest execution unwound to here; the next step goes on from R15.
    }
    // Back in the loop, by a return or an unwind: no host frame is left under
    // any call-return entry.
    runtime_yield_reached_loop();
    ++s.steps;
    s.sync_frames = s.frame_counter();
    if (g_ws_sidecar.armed) [[unlikely]] session_widescreen_frame(s);
}

namespace {

// Whether the turns may go on past the current one: nothing for the loop to
// do between them (no quit, pause, halt or widescreen sidecar), and the frame
// or the VBlank that ends the stretch not reached yet.
bool turns_run_on(const Session& s, TurnsUntil until, uint64_t vblank_at_start) {
    if (s.quit || !g_force_interp || s.bus->io.halted || g_ws_sidecar.armed) return false;
    if (s.windowed && s.windowed->paused) return false;
    if (until == TurnsUntil::VblankStart) return g_runtime_vblank_count == vblank_at_start;
    return g_runtime_presented_vblank == s.served_vblank;
}

} // namespace

// The forced interpreter runs stretches of plain instructions inside the
// runtime; the others take a whole step each.
uint64_t run_frame_steps(Session& s, uint64_t budget, TurnsUntil until) {
    const uint64_t vblank_at_start = g_runtime_vblank_count;
    run_frame_step(s);
    uint64_t turns = 1;
    const std::atomic<uint32_t>* heal_posted = self_heal_posted_completions();
    while (turns < budget && turns_run_on(s, until, vblank_at_start)) {
        const uint64_t before = s.steps;
        bool yielded = false;
        try {
            runtime_force_interp_run(budget - turns, &s.steps, heal_posted);
        } catch (const RuntimeDispatchYield&) {
            runtime_yield_reached_loop();
            ++s.steps;
            yielded = true;
        }
        if (s.steps != before) {
            turns += s.steps - before;
            s.last_step_cycles = 0;
            s.sync_frames = s.frame_counter();
            if (yielded) break;
            continue;
        }
        self_heal_drain_completions();
        s.last_step_cycles = 0;
        ++turns;
        try {
            runtime_force_interp_step();
        } catch (const RuntimeDispatchYield&) {
            runtime_yield_reached_loop();
            yielded = true;
        }
        ++s.steps;
        s.sync_frames = s.frame_counter();
        if (yielded) break;
    }
    return turns;
}

namespace {

// The headless present hook: the frame's services, then stop once the frame
// limit is reached.
bool headless_frame_hook(Session& s) { return session_frame_service(s); }

// TOLVANE_PRESENT_IN_PLACE: off when set to a value beginning with "0", and
// while the widescreen sidecar is armed (its fill runs guest code between
// frames).
bool present_in_place_switch() {
    const char* v = std::getenv("TOLVANE_PRESENT_IN_PLACE");
    return !(v && v[0] == '0') && !ws_sidecar_armed();
}

int restore_state(Session& s) {
    const LaunchOptions& o = s.options;
    if (o.load_state_path.empty()) return -1;
    std::string error;
    if (!load_savestate_file(s, o.load_state_path, error)) {
        std::fprintf(stderr, "[tolvane:runtime] --load-state \"%s\" failed: %s\n", o.load_state_path.c_str(),
                     error.c_str());
        return 1;
    }
    std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", o.load_state_path.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(s.frame_counter()));
    std::fflush(stdout);
    return -1;
}

// How long a stop signal may wait for a frame boundary before the guest
// counts as hung.
constexpr std::chrono::milliseconds kStopGrace{2000};

// A stop signal the loop has not taken up: the guest reaches no frame
// boundary. The save is written (the hung guest thread may still be running:
// the image is what it holds now) and the process ends as a stop does.
[[noreturn]] void stop_hung_session(Session& s) {
    std::fprintf(stderr,
                 "[tolvane:runtime] stopping on signal %d: no frame boundary came within %lld ms, the guest is hung\n",
                 stop_signal_number(), static_cast<long long>(kStopGrace.count()));
    session_flush_save(s);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

int session_run(Session& s) {
    LaunchOptions& o = s.options;
    // A headless run stops on SIGTERM or SIGINT as a window does when closed.
    if (!o.window) install_stop_signals();
    s.present_in_place = present_in_place_switch();
    if (int code = session_replay_setup(s); code >= 0) return code;

    const bool verify_headless = session_replay_verifying(s) && !o.window;
    if (verify_headless) {
        runtime_set_present_hook([&s](uint64_t, bool) { return replay_frame_hook(s); });
    } else if (o.frames >= 0 && o.tcp_port < 1 && s.present_in_place && !s.input_replay_active && !o.window) {
        std::fputs("[tolvane:runtime] headless present-in-place ON (unwind at final frame only; "
                   "TOLVANE_PRESENT_IN_PLACE=0 to disable)\n",
                   stderr);
        runtime_set_present_hook([&s](uint64_t, bool) { return headless_frame_hook(s); });
    }

    if (int code = restore_state(s); code >= 0) return code;
    // A fatal stop of the guest keeps what the game saved.
    runtime_set_fatal_stop_callback([&s] {
        if (s.bus && s.bus->save_media.dirty) session_flush_save(s);
    });
    if (!o.window && s.descriptor.touch_handler) headless_touch_geometry(s);
    if (o.tcp_port >= 1) {
        s.start_frame = s.frame_counter();
        s.start_ns = int64_t(runtime_monotonic_ns());
        s.server_failed = !tcp_server_mode(s);
        s.end_ns = int64_t(runtime_monotonic_ns());
        return 0;
    }
    if (o.window) return windowed_run_loop(s);

    runtime_mark_stack_base();
    input_replay_step(s);
    s.start_frame = s.frame_counter();
    s.last_hook_frame = s.start_frame;
    s.served_vblank = g_runtime_presented_vblank;
    s.start_ns = int64_t(runtime_monotonic_ns());
    const uint64_t step_limit = o.steps_set ? uint64_t(std::max(o.steps, 0)) : UINT64_MAX;
    uint64_t turns = 0;
    // The loop takes a stop signal up at a frame boundary; a hung guest reaches none.
    StopWatch stop_watch(kStopGrace, [&s] { stop_hung_session(s); });
    while (step_limit != 0 && !s.quit) {
        turns += run_frame_steps(s, step_limit - turns, TurnsUntil::FrameHandedBack);
        // Frames are served where the runtime hands them over (in place by the
        // hook, or here), never in the middle of one: every back end serves
        // each frame at the same guest instruction.
        if (session_frame_handed_back(s)) {
            if (verify_headless) {
                replay_frame_tick(s, 'l');
                if (s.quit) break;
            } else if (session_frame_service(s)) {
                break;
            }
        }
        if (turns >= step_limit) break;
    }
    // Too late: the watch is ending the process.
    if (!stop_watch.finish()) for (;;) ::pause();
    s.end_ns = int64_t(runtime_monotonic_ns());
    s.end_frame = s.frame_counter();
    return 0;
}

} // namespace tolvane
