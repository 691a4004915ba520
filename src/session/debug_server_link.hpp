#pragma once
// The run loop's side of the debug server: the guest worker and its run
// state for --tcp, the command hook both server modes share, and the
// request slot through which the windowed observe server saves and loads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "debugserver/tcp_debug_server.hpp"

namespace tolvane {

struct Session;
struct RunOptions;

// Shared by the guest worker and the server's callbacks; every field under mutex.
struct GuestRunControl {
    static constexpr int32_t kParked = 0, kRun = 1, kStep = 2, kQuit = 3;
    std::mutex mutex;
    std::condition_variable condition;
    int32_t run_state = kParked;
    bool parked = true;        // the worker has seen kParked and is waiting
    bool step_done = false;
    bool step_result = true;   // the last step reached a new frame
};

// The worker's body: frames while the state says run or step, a wait in
// slices of at most 4 ms while parked, the end at quit.
void guest_worker_thread(Session& s, GuestRunControl& control);
// --tcp: the worker started parked and the server on this thread until it
// returns; false when the server did not start.
bool tcp_server_mode(Session& s);

struct GameCommandContext {
    const bool& mods_active;
    const std::atomic<uint64_t>& cheat_frames;
    const RunOptions& descriptor;
};
// The run loop's command hook: the mod-cheats report, then the descriptor's
// own commands; false leaves the line to the server.
bool game_command_hook(const GameCommandContext& context, const std::string& request, std::string& reply);

// One request of the observe server, on the requester's stack: a state to
// save or load, or a command that reads or writes the machine.
struct ObserveRequest {
    static constexpr uint8_t kLoad = 0, kSave = 1, kCommand = 2;
    uint8_t kind = kLoad;
    std::string path;
    std::function<void()> command;
    bool done = false;
    bool ok = false;
    std::string error;
};

struct ObserveExchange {
    std::mutex mutex;
    std::condition_variable condition;
    ObserveRequest* pending = nullptr;
    bool shutting_down = false;
};

struct ObserveServer {
    TcpServerControl control;
    ObserveExchange exchange;
    std::thread thread;
};

// Set-up step 10 of a windowed session: the observe server on its own thread.
void start_observe_server(Session& s, int port);
// The pump's service of a queued request (main thread, once a frame); true
// when a state was loaded.
bool observe_serve_pending(Session& s);
// Shut-down: waiters released with "shutting down", the server stopped and joined.
void stop_observe_server(Session& s);

} // namespace tolvane
