// --tcp: the guest runs frame by frame on a worker thread; the main thread
// serves the debug server, whose client parks, resumes and steps it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/probes.hpp"
#include "runtime/trace.hpp"
#include "selfheal/miss_records.hpp"
#include "session/debug_server_link.hpp"
#include "session/session.hpp"
#include "state/snapshot_file.hpp"
#include "state/state_paths.hpp"
#include "video/ppu.hpp"

namespace tolvane {

namespace {

// Upper limit of turns for one frame, so a guest that never reaches a VBlank still gives control
// back.
constexpr uint64_t kFrameStepBudget = 2000000;
// Longest time the parked worker sleeps before it looks at the run state again.
constexpr auto kParkSlice = std::chrono::milliseconds(4);
constexpr auto kParkTimeout = std::chrono::seconds(2);
constexpr const char* kNotParked = "core not parked (running/wedged) \xE2\x80\x94 pause first";

const char* run_state_name(int32_t state) {
    switch (state) {
    case GuestRunControl::kParked: return "paused";
    case GuestRunControl::kRun: return "running";
    case GuestRunControl::kStep: return "stepping";
    default: return "quit";
    }
}

// TOLVANE_TEST_WORKER_HOLD_MS: a test seam that holds every running frame
// this long before it starts, so a client can meet a worker that cannot park.
std::chrono::milliseconds worker_hold() {
    // Unset, empty or non-numeric text gives zero, which means no hold.
    const char* v = std::getenv("TOLVANE_TEST_WORKER_HOLD_MS");
    return std::chrono::milliseconds(v && *v ? std::strtoul(v, nullptr, 10) : 0);
}

// Runs guest steps until a VBlank starts or the budget is spent.
bool run_one_frame(Session& s) {
    const uint64_t vblank = g_runtime_vblank_count;
    for (uint64_t turns = 0; turns < kFrameStepBudget;) {
        // A call may come back before the VBlank, so the loop goes on with what is left of the
        // budget.
        turns += run_frame_steps(s, kFrameStepBudget - turns, TurnsUntil::VblankStart);
        if (g_runtime_vblank_count != vblank) {
            s.memory_trace.write();
            return true;
        }
    }
    return false;
}

// Run → parked, then wait up to 2 s for the worker to say it is parked.
bool park(GuestRunControl& c) {
    std::unique_lock lock(c.mutex);
    // Only a free run is turned into a pause; a step under way or a quit request keeps its state.
    if (c.run_state == GuestRunControl::kRun) c.run_state = GuestRunControl::kParked;
    c.condition.notify_all();
    // Waiting releases the mutex, which the worker needs to report itself. After a timeout the
    // state stays kParked, so the worker still parks once its frame ends.
    return c.condition.wait_for(lock, kParkTimeout, [&] { return c.parked; });
}

bool tcp_step_frame(GuestRunControl& c) {
    std::unique_lock lock(c.mutex);
    // Cleared under the same lock that requests the step, so the result of an earlier step cannot
    // end the wait below.
    c.step_done = false;
    c.run_state = GuestRunControl::kStep;
    c.condition.notify_all();
    // There is no timeout: the worker answers after its frame reaches a VBlank or spends its
    // budget. A step requested during a running frame is carried out after that frame.
    c.condition.wait(lock, [&] { return c.step_done; });
    return c.step_result;
}

void tcp_continue(GuestRunControl& c) {
    std::lock_guard lock(c.mutex);
    c.run_state = GuestRunControl::kRun;
    c.condition.notify_all();
}

std::string tcp_run_status(GuestRunControl& c, Session& s) {
    int32_t state;
    bool parked;
    {
        // Both values are copied under one lock so that they belong together: "paused" with parked
        // false means the worker is still finishing its frame.
        std::lock_guard lock(c.mutex);
        state = c.run_state;
        parked = c.parked;
    }
    // The longest reply, with both counters at 20 digits, is 147 characters and fits.
    char text[192];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"cpsr\":\"0x%08X\",\"frame\":%llu,"
                  "\"vblank_starts\":%llu}",
                  run_state_name(state), parked ? "true" : "false", g_cpu.R[15], g_cpu.cpsr,
                  static_cast<unsigned long long>(s.frame_counter()),
                  static_cast<unsigned long long>(g_runtime_vblank_count));
    return text;
}

bool client_path(Session& s, const std::string& name, std::string& path, std::string& error) {
    return client_state_path(s.options.state_dir, s.options.rom_path, name, path, error);
}

// The client's file inside the state folder, with the worker parked.
bool parked_with_path(GuestRunControl& c, Session& s, const std::string& name, std::string& path, std::string& error) {
    // The name is checked before parking, so a refused name does not stop a running guest. After
    // success the worker stays parked until the client resumes or steps it.
    if (!client_path(s, name, path, error)) return false;
    if (park(c)) return true;
    error = kNotParked;
    return false;
}

bool tcp_savestate_save(GuestRunControl& c, Session& s, const std::string& name, std::string& error) {
    std::string path;
    return parked_with_path(c, s, name, path, error) && snapshot_save_file(path, s.snapshot_context(), &error);
}

bool tcp_savestate_load(GuestRunControl& c, Session& s, const std::string& name, std::string& error) {
    std::string path;
    return parked_with_path(c, s, name, path, error) && load_savestate_file(s, path, error);
}

uint32_t tcp_fp_save(Session& s, const std::string& name, std::string& error) {
    std::string path;
    // Zero with an error text means the name was refused; otherwise the result is whatever the
    // ring writer returns.
    if (!client_path(s, name, path, error)) return 0;
    return runtime_insn_ring_write_binary(path.c_str());
}

// One guest step on the server's thread, only with the worker parked: two
// threads must never run the guest at once.
bool tcp_run_frame(GuestRunControl& c, Session& s, std::string& error) {
    if (!park(c)) {
        error = kNotParked;
        return false;
    }
    // The run state stays kParked, so the worker remains parked after this step.
    run_frame_step(s);
    return true;
}

} // namespace

// Each pass reports whether the worker is parked, waits while it is, copies the requested state,
// runs one frame and posts the outcome. The mutex is free during the frame, so the client can
// request a pause meanwhile; it takes effect at the next pass.
void guest_worker_thread(Session& s, GuestRunControl& c) {
    runtime_reset_stack_limits();
    runtime_mark_stack_base();
    const std::chrono::milliseconds hold = worker_hold();
    for (;;) {
        int32_t state;
        {
            std::unique_lock lock(c.mutex);
            // This flag, not the run state, is what park() waits for: it becomes true only here,
            // between frames.
            c.parked = c.run_state == GuestRunControl::kParked;
            if (c.parked) c.condition.notify_all();
            while (c.run_state == GuestRunControl::kParked) c.condition.wait_for(lock, kParkSlice);
            // The copy records what this frame was started for; the shared state may differ by the
            // time it ends.
            state = c.run_state;
            // Not parked from here on, until the next pass sees the parked state.
            c.parked = false;
        }
        // Quit is seen only between frames, so the join in tcp_server_mode can last as long as the
        // current frame.
        if (state == GuestRunControl::kQuit) return;
        if (hold.count() > 0) std::this_thread::sleep_for(hold);
        const bool reached = run_one_frame(s);
        std::lock_guard lock(c.mutex);
        // A state changed meanwhile (a pause, the quit) is never overwritten.
        if (state == GuestRunControl::kStep) {
            c.step_result = reached;
            c.step_done = true;
            if (c.run_state == GuestRunControl::kStep) c.run_state = GuestRunControl::kParked;
        } else if (!reached && c.run_state == GuestRunControl::kRun) {
            // A free run that spends its budget without a VBlank parks itself, and the client then
            // sees "paused".
            c.run_state = GuestRunControl::kParked;
        }
        // Wakes tcp_step_frame, which waits for step_done.
        c.condition.notify_all();
    }
}

bool tcp_server_mode(Session& s) {
    GuestRunControl control;
    // The thread refers to the local control block, so it must be joined before this function
    // returns.
    std::thread worker([&] { guest_worker_thread(s, control); });

    TcpServerControl server;
    tcp_server_control_init(server);
    DebugServerCallbacks cb;
    cb.cpu = &g_cpu;
    cb.bus = s.bus.get();
    cb.ppu = s.ppu.get();
    // A step runs a whole frame on the worker, while step_inst makes a single run_frame_step call
    // on the server's thread.
    cb.step = [&] { return tcp_step_frame(control); };
    cb.step_inst = [&](std::string& error) { return tcp_run_frame(control, s, error); };
    // Despite the parameter's name, this is the client's file name; client_path turns it into the
    // real path.
    cb.savestate_save = [&](const std::string& path, std::string& error) {
        return tcp_savestate_save(control, s, path, error);
    };
    cb.savestate_load = [&](const std::string& path, std::string& error) {
        return tcp_savestate_load(control, s, path, error);
    };
    cb.fp_save = [&](const std::string& path, std::string& error) { return tcp_fp_save(s, path, error); };
    cb.trace_copy = [](RuntimeTraceEvent* out, uint32_t capacity) {
        return uint32_t(runtime_trace_copy_recent(out, capacity));
    };
    cb.misses_query = coverage_json_string;
    cb.irq_entries = &g_runtime_irq_entries;
    cb.swi_entries = &g_runtime_swi_entries;
    cb.halt_steps = &s.halt_steps;
    cb.vblank_irqs_raised = &s.bus->io.vblank_irqs_raised;
    cb.steps = &s.steps;
    cb.cycles_elapsed = &g_runtime_cycles;
    cb.last_step_cycles = &s.last_step_cycles;
    cb.frame = &s.sync_frames;
    cb.resume = [&] { tcp_continue(control); };
    // The result of park() is dropped here, so a client learns from run_status whether the worker
    // really stopped.
    cb.pause = [&] { park(control); };
    cb.run_status = [&] { return tcp_run_status(control, s); };
    const GameCommandContext commands{s.mods_loaded, s.mod_cheat_frames, s.descriptor};
    cb.command_hook = [&](const std::string& line, std::string& reply) {
        return game_command_hook(commands, line, reply);
    };

    const bool served = tcp_debug_server(server, s.options.tcp_port, cb);
    {
        std::lock_guard lock(control.mutex);
        // Set after the server has returned, so no client command can replace the quit with
        // another state.
        control.run_state = GuestRunControl::kQuit;
        control.condition.notify_all();
    }
    worker.join();
    // Read after the join, when the worker can no longer advance the counter.
    s.end_frame = s.frame_counter();
    return served;
}

} // namespace tolvane
