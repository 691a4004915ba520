#pragma once
// Everything one session owns, from start-up to shut-down.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios_image.hpp"
#include "machine/rom_header.hpp"
#include "session/instrumentation.hpp"
#include "session/launch_options.hpp"
#include "session/run_options.hpp"
#include "state/snapshot.hpp"

namespace gba {
class GbaBus;
class GbaIo;
class GbaPpu;
}

namespace tolvane {
namespace debug {
struct ReplayRecorder;
}

struct WindowedRun;
struct ObserveServer;

// A launch-time cheat: guest RAM written at every frame start, lowest byte first.
struct FixedRamWrite {
    uint8_t* target;
    uint32_t count;
    uint32_t value;
};

// TOLVANE_WRAM_TRACE: every changed byte of the traced memories, once a frame,
// as JSON lines; "f" counts the writes.
struct MemoryTrace {
    struct Region {
        uint32_t base;
        const uint8_t* live;
        uint64_t size;
        std::vector<uint8_t> shadow;
    };
    std::FILE* file = nullptr;
    uint32_t lo = 0;
    uint32_t hi = 0xFFFFFFFF;
    std::vector<Region> regions;
    // The traced I/O block: its timers count lazily, so it is settled before each read.
    gba::GbaIo* io = nullptr;
    bool started = false;
    uint64_t record = 0;

    MemoryTrace() = default;
    MemoryTrace(const MemoryTrace&) = delete;
    MemoryTrace& operator=(const MemoryTrace&) = delete;
    ~MemoryTrace();
    // Registers a region only when it overlaps [lo, hi].
    void add_region(uint32_t base, const uint8_t* live, uint64_t size);
    void write();
};

// The battery-save flush and autosave schedule of the present step.
struct SaveFlushTracker {
    bool autosave_enabled = false;
    uint64_t next_autosave_frame = 0;
    uint64_t interval_frames = 0;
    bool autosave_failure_reported = false;
    bool tracking = false;
    uint64_t dirty_since = 0;
    uint64_t last_change = 0;
    uint64_t last_generation = 0;
};

struct Session {
    Session(int argc, char** argv, const RunOptions& descriptor);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int argc;
    char** argv;
    const RunOptions& descriptor;
    LaunchOptions options;

    gba::GbaBiosImage bios;
    std::vector<uint8_t> rom;
    std::string rom_sha1;
    gba::RomHeader header;
    std::string miss_proposal_path;   // self-heal's reports ("" = not written)
    std::string coverage_report_path;
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    bool attached = false;            // the execution core holds the bus
    bool mods_loaded = false;         // the mod catalog came up for this run
    bool mods_decide_view = false;
    bool developer_view = false;      // TOLVANE_WS_WIP
    bool density_mode = false;        // the resize-driven view sizes by pixel density
    bool present_in_place = true;

    // Run-loop counters.
    uint64_t steps = 0;
    uint64_t halt_steps = 0;
    uint64_t halt_cycles = 0;
    uint32_t last_step_cycles = 0;
    uint64_t sync_frames = 0;
    uint64_t start_frame = 0;
    uint64_t end_frame = 0;
    uint64_t last_hook_frame = 0;
    uint64_t served_vblank = 0;       // the runtime's presented VBlank the frame service last saw
    uint64_t widescreen_frame = 0;    // the guest frame the widescreen sidecar last stepped on
    int32_t presented_frames = 0;
    uint64_t hd_presented = 0;        // frames presented from the high-resolution surface
    bool quit = false;
    int64_t start_ns = 0;
    int64_t end_ns = 0;

    std::vector<FixedRamWrite> cheats;
    bool mod_cheats = false;                    // enabled mod cheats run at every frame start
    std::atomic<uint64_t> mod_cheat_frames{0};  // frames on which they ran
    MemoryTrace memory_trace;
    std::FILE* input_record = nullptr;  // key-input trace being written (the frame service appends)
    bool input_record_has_last = false;
    uint16_t input_record_last_keys = 0x3FF;
    KeyInputTrace input_replay;
    bool input_replay_active = false;
    size_t input_replay_index = 0;
    SaveFlushTracker save_tracker;
    AssistScript assist_script;
    bool suspend_written = false;       // the pump wrote a suspend state for this exit
    std::unique_ptr<WindowedRun> windowed;
    std::unique_ptr<ObserveServer> observe;   // the windowed observe server, while it runs
    bool server_failed = false;               // --tcp: the debug server did not start
    // Released first: finishing a recording still reads the machine.
    std::unique_ptr<debug::ReplayRecorder> recorder;

    // The snapshot's section owners over this session's machine, built on first use.
    std::vector<SnapshotSection> snapshot_rows;
    SnapshotContext snapshot_context();

    uint64_t frame_counter() const;
    // Detaches the execution core from the bus when it was attached.
    void detach();
};

// The solar sensor's light: a user override level (index 0-8, -1 none), else
// the game's own provider, else dark.
extern int32_t g_solar_override_level;
extern int64_t (*g_solar_light_provider)(const void* sensor, uint64_t a, uint64_t b, uint64_t c);
// The light of override level index 0-8.
uint32_t solar_override_brightness(int32_t index);

// Incremented at every machine-state load; per-game code compares it to notice loads.
extern uint64_t g_runtime_state_generation;

// The phases of run_game. A start-up phase returns -1 to go on, else the exit code.
int session_start(Session& s);
int session_instrumentation(Session& s);
int session_run(Session& s);
int session_shutdown(Session& s, int exit_code);

// One run-loop step: a dispatch from the current pc, or a clock advance to the
// next event while the CPU is halted.
void run_frame_step(Session& s);
// What ends a stretch of turns of run_frame_steps besides its budget: a frame
// handed back to the loop, or the start of a VBlank.
enum class TurnsUntil { FrameHandedBack, VblankStart };
// Up to `budget` turns of run_frame_step, at least one; returns how many ran.
// The forced interpreter runs on while a turn leaves the loop nothing to do
// between turns, until `until` is reached; every counter moves as it would
// over single turns.
uint64_t run_frame_steps(Session& s, uint64_t budget, TurnsUntil until);
// Self-heal set-up before the machine runs, and the exit dumps with its reports.
void session_start_self_heal(Session& s);
void session_write_exit_dumps(Session& s);

// The per-frame services (key-input replay and recording, memory trace,
// battery-save flush and autosave, frame limit), once per frame whatever runs
// the guest; returns the quit flag.
bool session_frame_service(Session& s);
// At a frame boundary: a SIGTERM or SIGINT that came sets quit (said once).
void session_stop_on_signal(Session& s, uint64_t frame);
// True when the runtime handed a frame back to the run loop that no present
// hook served: the loop then serves it itself.
bool session_frame_handed_back(Session& s);
// Appends the keypad state to the key-input trace when it changed (the first
// call always writes).
void session_record_keys(Session& s);

// Applies the key state of the replayed trace that is due at the current frame.
void input_replay_step(Session& s);

// The machine load of --load-state and suspend resume, with its post-load steps.
bool load_savestate_file(Session& s, const std::string& path, std::string& error);
// The same from a snapshot in memory (rewind, replay checkpoints), which
// leaves the plugins' sound playing.
bool load_savestate_bytes(Session& s, const std::vector<uint8_t>& bytes, std::string& error);

// The battery-save flush (0 nothing to write, 1 written, 2 failed) and the
// per-frame save tracking and autosave.
int session_flush_save(Session& s);
void autosave_tick(Session& s, uint64_t frame);
void autosave_write(Session& s, uint64_t frame);

// The suspend marker: the frame, then the digest text of the battery save.
std::string save_file_digest(const std::string& save_path);
bool suspend_marker_write(const std::string& marker_path, const std::string& save_path, uint64_t frame);
bool suspend_marker_matches(const std::string& marker_path, const std::string& save_path);

} // namespace tolvane
