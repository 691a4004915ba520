#pragma once
// The windowed session: its host window, pacer and frame buffer, the
// per-frame present hook, the host services pump and the loop that serves
// frames itself when they are not presented in place.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/host_window.hpp"
#include "session/frame_pacer.hpp"
#include "session/run_options.hpp"
#include "session/settings_bridge.hpp"

namespace tolvane {

struct Session;

struct FramePhaseRecord {
    uint64_t frame;
    uint32_t guest_us, render_us, present_us, audio_us, pump_us, pacer_us, compile_us;
};

// TOLVANE_FRAME_PHASE: the last 16,384 frames' phase timings.
struct FramePhaseRing {
    static constexpr uint64_t kSize = 16384;
    std::vector<FramePhaseRecord> entries;
    uint64_t count = 0;
    uint64_t last_end_ns = 0;
    uint64_t last_compile_ns = 0;
    std::string path;  // empty: off
};

// Readings of the steady clock through one frame's service, and of
// self-heal's compile time so far at its end (all in nanoseconds).
struct FramePhaseTimes {
    uint64_t start, composed, presented, sound, pumped, end, compile;
};
void frame_phase_push(FramePhaseRing& ring, uint64_t frame, const FramePhaseTimes& t);
// The CSV at shut-down; false when the file cannot be opened.
bool frame_phase_dump(const FramePhaseRing& ring);

struct RewindEntry {
    uint64_t frame;
    std::vector<uint8_t> bytes;
};

struct RewindCapture {
    uint64_t limit = 0;  // entries kept; 0: rewind off
    uint64_t interval = 1;
    uint64_t next_capture = 0;
    std::deque<RewindEntry> history;
};

// TOLVANE_FRAMEDUMP_DIR/_START/_COUNT: frames the loop serves itself as PNG.
struct FrameDumps {
    std::string dir;  // empty: off
    uint64_t first = 0;
    int64_t count = 200;
    int64_t written = 0;
};

struct WindowedRun {
    HostWindow window;
    FramePacer pacer;
    std::vector<uint8_t> frame_buffer;  // RGB24 at the view size
    FramePhaseRing phase;
    FrameDumps dumps;
    SettingsBridgeState bridge;
    RewindCapture rewind;

    bool fast_forward = false;
    int32_t fast_forward_divisor = 4;
    bool paused = false;
    bool replay_frame_expected = false;

    // Host services pump.
    uint64_t pump_count = 0;
    size_t assist_index = 0;
    bool assist_fast_forward = false;
    bool fast_forward_held = false;

    bool resize_view_active = false;
    bool view_hooks_installed = false;

    ~WindowedRun();
};

// Window creation and the rest of the windowed set-up; -1 to go on, else the exit code.
int windowed_setup(Session& s);
// The run loop of a windowed session, from the suspend resume to its end.
int windowed_run_loop(Session& s);
// Shut-down's windowed part: the frame-phase file, then the window closed.
void windowed_shutdown(Session& s);

// Per-frame service, in place inside guest execution; true ends the session.
bool present_frame_hook(Session& s);
// The same service for a frame the run loop serves itself, with its frame dump.
bool windowed_loop_frame_service(Session& s);
void present_output(Session& s);
void audio_to_host(Session& s);
void pause_loop(Session& s);
void host_services_pump(Session& s);
// The runtime's host pulse during long guest runs: SDL keeps collecting events.
void periodic_host_pump(Session& s);

bool resize_view_update(Session& s);
// Applies a view size with its margins; true when the size changed.
bool apply_view_geometry(Session& s, ViewGeometry g);

} // namespace tolvane
