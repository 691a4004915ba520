// The once-a-frame services of a headless session: its present hook runs them
// in place, and the run loop for a frame the runtime handed back without
// presenting it in place; the windowed frame service shares the key-input
// recording and the hand-over test.
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/env_switch.hpp"
#include "common/stop_signal.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "session/instrumentation.hpp"
#include "session/session.hpp"

namespace tolvane {
void session_record_keys(Session& s) {
    if (!s.input_record) return;
    const uint16_t keys = uint16_t(s.bus->io.host_keys & s.bus->io.synthetic_keys & 0x3FF);
    if (s.input_record_has_last && keys == s.input_record_last_keys) return;
    const std::string line = format_key_input_record(s.frame_counter(), keys);
    std::fputs(line.c_str(), s.input_record);
    std::fflush(s.input_record);
    s.input_record_has_last = true;
    s.input_record_last_keys = keys;
}

namespace {

// TOLVANE_TEST_HANG_AT_FRAME: a test seam that stands for a guest that hangs
// at that frame: from there on no frame boundary comes.
uint64_t test_hang_frame() {
    static const uint64_t frame = env_count("TOLVANE_TEST_HANG_AT_FRAME").value_or(UINT64_MAX);
    return frame;
}

} // namespace

bool session_frame_service(Session& s) {
    s.served_vblank = g_runtime_presented_vblank;
    const uint64_t frame = s.frame_counter();
    if (frame == s.last_hook_frame) return s.quit;
    if (frame >= test_hang_frame()) {
        std::fprintf(stderr, "[tolvane:runtime] test seam: hung at frame %llu\n", static_cast<unsigned long long>(frame));
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    input_replay_step(s);
    session_record_keys(s);
    s.memory_trace.write();
    autosave_tick(s, frame);
    s.last_hook_frame = frame;
    if (s.options.frames >= 0 && frame - s.start_frame >= uint64_t(s.options.frames)) s.quit = true;
    session_stop_on_signal(s, frame);
    return s.quit;
}

void session_stop_on_signal(Session& s, uint64_t frame) {
    // The session ends here, at a frame boundary, with its shut-down.
    if (!stop_signal_received() || s.quit) return;
    std::fprintf(stderr, "[tolvane:runtime] stopping at frame %llu on signal %d\n",
                 static_cast<unsigned long long>(frame), stop_signal_number());
    s.quit = true;
}

bool session_frame_handed_back(Session& s) {
    // A halted CPU reaches no instruction boundary: the loop takes its VBlank.
    if (s.bus->io.halted) g_runtime_presented_vblank = g_runtime_vblank_count;
    return g_runtime_presented_vblank != s.served_vblank;
}

} // namespace tolvane
