#pragma once
// The loopback debug server: one client at a time on 127.0.0.1, one request
// per line, one JSON reply line per request. A client that gets nowhere
// while another waits to connect is dropped after a bounded time. The run loop fills the callback
// record through which every command reaches the machine.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct GbaCpuState;
namespace armv4t { struct CpuState; }
namespace gba {
class GbaBus;
class GbaPpu;
}

namespace tolvane {

struct RuntimeTraceEvent;

// Shared by the server's thread and the thread that stops it. The sockets
// are the server's alone (published for reading, closed only by the server);
// a stop sets the flag and signals the wake-up descriptor, which the record
// owns for its whole life and which the server waits on beside its sockets.
struct TcpServerControl {
    TcpServerControl();
    ~TcpServerControl();
    TcpServerControl(const TcpServerControl&) = delete;
    TcpServerControl& operator=(const TcpServerControl&) = delete;

    std::atomic<bool> stop{false};
    std::atomic<int64_t> listen_socket{-1};
    std::atomic<int64_t> client_socket{-1};
    int wake_fd = -1;
    // A connected client that sends nothing (or takes none of a reply) for
    // this long while another client waits to connect is dropped.
    int idle_drop_ms = 10000;
};

// Sees every request line first (without its line end, with an empty reply);
// true when it put one complete reply object into the reply.
using TcpCommandHandler = std::function<bool(const std::string& line, std::string& reply)>;

// An empty callable is "not wired", a null pointer "absent".
struct DebugServerCallbacks {
    const armv4t::CpuState* interp_cpu = nullptr;  // register source when cpu is absent
    GbaCpuState* cpu = nullptr;
    gba::GbaBus* bus = nullptr;
    gba::GbaPpu* ppu = nullptr;
    std::function<bool()> step;
    // False with an error text when the step was refused (the reply carries it).
    std::function<bool(std::string& error)> step_inst;
    std::function<bool(const std::string& path, std::string& error)> savestate_save;
    std::function<bool(const std::string& path, std::string& error)> savestate_load;
    // The records written; a refused path sets the error text instead (the
    // reply carries it).
    std::function<uint32_t(const std::string& path, std::string& error)> fp_save;
    std::function<uint32_t(RuntimeTraceEvent* out, uint32_t capacity)> trace_copy;
    const uint64_t* irq_entries = nullptr;
    const uint64_t* swi_entries = nullptr;
    const uint64_t* halt_steps = nullptr;
    const uint64_t* vblank_irqs_raised = nullptr;
    const uint64_t* steps = nullptr;
    const uint64_t* cycles_elapsed = nullptr;
    const uint32_t* last_step_cycles = nullptr;
    const uint64_t* frame = nullptr;
    std::function<std::string()> misses_query;
    std::function<void()> resume;
    std::function<void()> pause;
    std::function<std::string()> run_status;
    TcpCommandHandler command_hook;
    // Runs a command that reads or writes the machine where the guest is
    // held still (between the windowed game's frames, on its thread); false
    // with an error text when it could not. Unset, such commands run on the
    // server's own thread.
    std::function<bool(const std::function<void()>& job, std::string& error)> machine_job;
};

void tcp_server_control_init(TcpServerControl& control);
// Serves until a "quit" request or a stop; false when it did not start. The
// low 16 bits of port are bound, the full value is printed.
bool tcp_debug_server(TcpServerControl& control, int port, const DebugServerCallbacks& callbacks);
// From any thread: ends the server's wait for a client, a request or a send,
// and the server with it. Touches no socket.
void tcp_server_stop(TcpServerControl& control);

// One request line (without its line end) into one reply object (without a
// line end); true when the line was the quit command.
bool tcp_dispatch_line(std::string_view line, const DebugServerCallbacks& callbacks, std::string& reply);

} // namespace tolvane
