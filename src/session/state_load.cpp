// The machine loads: state files (--load-state, slots, suspend resume, the
// debug server) and snapshots in memory (rewind, replay checkpoints).
#include "audio/host_audio_api.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/trace.hpp"
#include "session/session.hpp"
#include "state/snapshot.hpp"
#include "state/snapshot_file.hpp"
#include "video/ppu.hpp"

namespace tolvane {

uint64_t g_runtime_state_generation = 0;

namespace {

template <class Load>
bool load_with_post_steps(Session& s, Load load) {
    const uint16_t host_keys = s.bus->io.host_keys;
    if (!load()) return false;
    // The loaded I/O block holds the saved key mask; the host's is current.
    s.bus->io.set_keys(host_keys);
    s.sync_frames = s.frame_counter();
    g_runtime_cycles = 0;
    runtime_insn_ring_reset();
    ++g_runtime_state_generation;
    return true;
}

} // namespace

bool load_savestate_file(Session& s, const std::string& path, std::string& error) {
    if (!load_with_post_steps(s, [&] { return snapshot_load_file(path, s.snapshot_context(), &error); }))
        return false;
    // Plugin voices belong to the moment left behind.
    audio_api_stop_all();
    return true;
}

bool load_savestate_bytes(Session& s, const std::vector<uint8_t>& bytes, std::string& error) {
    return load_with_post_steps(s, [&] { return snapshot_read(bytes.data(), bytes.size(), s.snapshot_context(), &error); });
}

} // namespace tolvane
