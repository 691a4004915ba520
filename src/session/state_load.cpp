// The machine load of --load-state and suspend resume.
#include "machine/bus.hpp"
#include "runtime/runtime.hpp"
#include "session/session.hpp"
#include "state/snapshot_file.hpp"
#include "video/ppu.hpp"

namespace tolvane {

uint64_t g_runtime_state_generation = 0;

bool load_savestate_file(Session& s, const std::string& path, std::string& error) {
    const uint16_t host_keys = s.bus->io.host_keys;
    if (!snapshot_load_file(path, s.snapshot_context(), &error)) return false;
    // The loaded I/O block holds the saved key mask; the host's is current.
    s.bus->io.set_keys(host_keys);
    s.sync_frames = s.frame_counter();
    g_runtime_cycles = 0;
    runtime_insn_ring_reset();
    ++g_runtime_state_generation;
    return true;
}

} // namespace tolvane
