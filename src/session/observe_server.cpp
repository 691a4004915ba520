// The windowed observe server: the debug server on a thread of its own
// beside the running game. It reads state, and saves and loads states
// through a one-slot request exchange that the host-services pump serves
// between frames; it never steps or pauses the guest.
#include <cstdio>

#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/trace.hpp"
#include "selfheal/miss_records.hpp"
#include "session/debug_server_link.hpp"
#include "session/session.hpp"
#include "state/snapshot_file.hpp"
#include "state/state_paths.hpp"
#include "video/ppu.hpp"

namespace tolvane {

namespace {

// Publishes the request and waits until the pump has served it.
bool observe_request(Session& s, ObserveRequest& request, std::string& error) {
    // The request lives on the caller's stack, so this must not return while the pump could still
    // reach it. The exchange mutex guards pending, done and shutting_down for both sides.
    ObserveExchange& x = s.observe->exchange;
    std::unique_lock lock(x.mutex);
    if (x.shutting_down) {
        error = "shutting down";
        return false;
    }
    // There is one slot and no queue: a second caller is turned away at once instead of waiting
    // its turn.
    if (x.pending) {
        error = "another request pending";
        return false;
    }
    x.pending = &request;
    // The wait releases the mutex, which lets the pump take it and serve. The predicate is tested
    // again after each wake-up, so a spurious one does no harm.
    x.condition.wait(lock, [&] { return request.done || x.shutting_down; });
    if (!request.done) {
        // Shutdown came before the pump did. Emptying the slot under the mutex keeps a later pump
        // call from following a pointer to a request that is gone.
        x.pending = nullptr;
        error = "shutting down";
        return false;
    }
    error = request.error;
    return request.ok;
}

bool observe_state_request(Session& s, uint8_t kind, const std::string& name, std::string& error) {
    ObserveRequest request;
    request.kind = kind;
    // A name that gives no path fails here with its error, before the slot is taken.
    if (!client_state_path(s.options.state_dir, s.options.rom_path, name, request.path, error)) return false;
    return observe_request(s, request, error);
}

std::string observe_status(Session& s) {
    // With both counters at 20 digits the text is 127 characters long, so it fits with room to
    // spare.
    char text[192];
    std::snprintf(text, sizeof text,
                  "{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x%08X\",\"frame\":%llu,"
                  "\"vblank_starts\":%llu}",
                  g_cpu.R[15], static_cast<unsigned long long>(s.frame_counter()),
                  static_cast<unsigned long long>(g_runtime_vblank_count));
    return text;
}

} // namespace

void start_observe_server(Session& s, int port) {
    s.observe = std::make_unique<ObserveServer>();
    ObserveServer& o = *s.observe;
    tcp_server_control_init(o.control);
    DebugServerCallbacks cb;
    cb.cpu = &g_cpu;
    cb.bus = s.bus.get();
    cb.ppu = s.ppu.get();
    cb.trace_copy = [](RuntimeTraceEvent* out, uint32_t capacity) {
        return uint32_t(runtime_trace_copy_recent(out, capacity));
    };
    cb.misses_query = coverage_json_string;
    cb.savestate_save = [&s](const std::string& path, std::string& error) {
        return observe_state_request(s, ObserveRequest::kSave, path, error);
    };
    cb.savestate_load = [&s](const std::string& path, std::string& error) {
        return observe_state_request(s, ObserveRequest::kLoad, path, error);
    };
    // Memory, pictures, traces and sound are read between frames, never
    // while the game's thread changes them.
    cb.machine_job = [&s](const std::function<void()>& job, std::string& error) {
        ObserveRequest request;
        request.kind = ObserveRequest::kCommand;
        request.command = job;
        return observe_request(s, request, error);
    };
    cb.run_status = [&s] { return observe_status(s); };
    cb.command_hook = [&s](const std::string& line, std::string& reply) {
        const GameCommandContext commands{s.mods_loaded, s.mod_cheat_frames, s.descriptor};
        return game_command_hook(commands, line, reply);
    };
    // The callbacks are captured by copy because cb ends with this function. The server object is
    // captured by reference: it sits on the heap under s.observe, and stop_observe_server joins
    // the thread before freeing it.
    o.thread = std::thread([&o, port, cb] { tcp_debug_server(o.control, port, cb); });
    std::fprintf(stderr,
                 "[tolvane:runtime] windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game commands, queued "
                 "savestates; no step)\n",
                 port);
}

bool observe_serve_pending(Session& s) {
    if (!s.observe) return false;
    ObserveExchange& x = s.observe->exchange;
    // Held for the whole service, file work included. The waiting thread cannot wake and drop its
    // request until this function has finished with it.
    std::lock_guard lock(x.mutex);
    ObserveRequest* request = x.pending;
    if (!request || request->done) return false;
    if (request->kind == ObserveRequest::kCommand) {
        // Runs on the thread that called this function, while the requester sleeps. The job must
        // not issue a request of its own, because the mutex is already held.
        request->command();
        request->ok = true;
        request->done = true;
        x.pending = nullptr;
        x.condition.notify_all();
        return false;
    }
    const bool save = request->kind == ObserveRequest::kSave;
    request->ok = save ? snapshot_save_file(request->path, s.snapshot_context(), &request->error)
                       : load_savestate_file(s, request->path, request->error);
    std::printf("observer_savestate_%s path=\"%s\" ok=%d\n", save ? "saved" : "loaded", request->path.c_str(),
                request->ok ? 1 : 0);
    std::fflush(stdout);
    request->done = true;
    x.pending = nullptr;
    x.condition.notify_all();
    // True only after a successful load, the one case where the machine state was replaced; saves,
    // commands and failed loads give false.
    return !save && request->ok;
}

void stop_observe_server(Session& s) {
    if (!s.observe) return;
    ObserveServer& o = *s.observe;
    {
        std::lock_guard lock(o.exchange.mutex);
        // Set before the thread is joined: a server thread asleep in observe_request would
        // otherwise wait for a pump that no longer comes, and the join would never return.
        o.exchange.shutting_down = true;
        o.exchange.condition.notify_all();
    }
    tcp_server_stop(o.control);
    if (o.thread.joinable()) o.thread.join();
    // Last, because the thread uses the control and the exchange until it has been joined.
    s.observe.reset();
}

} // namespace tolvane
