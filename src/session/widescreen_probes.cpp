// The developer widescreen probes in the session.
#include "session/widescreen_probes.hpp"

#include <algorithm>
#include <cstdlib>

#include "diagnostics/ws_probe.hpp"
#include "diagnostics/ws_sidecar.hpp"
#include "session/session.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

// At exactly 240 pixels there are no side margins to fill.
bool filling(const Session& s) { return ws_sidecar_active() && s.ppu->frame_width() > 240; }

int32_t wider_margin(const Session& s) { return int32_t(std::max(s.ppu->margin_left(), s.ppu->margin_right())); }

// An empty variable counts as unset.
const char* dump_path(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

void session_arm_widescreen_probes(Session& s) {
    ws_probe_arm();
    if (s.developer_view) ws_sidecar_arm();
}

[[gnu::noinline, gnu::cold]] void session_widescreen_frame(Session& s) {
    const uint64_t frame = s.frame_counter();
    // Further calls within the same guest frame do nothing.
    if (frame == s.widescreen_frame) return;
    s.widescreen_frame = frame;
    // A frame gets either the sync or the fill; if the sync makes the sidecar active, filling
    // starts with the next frame.
    if (!ws_sidecar_active()) ws_sidecar_sync();
    else if (filling(s)) ws_sidecar_fill();
}

// Does not look at widescreen_frame, so it fills again even when the current frame has already had
// its step.
bool session_widescreen_final_fill(Session& s) {
    if (!ws_sidecar_armed() || !filling(s)) return false;
    ws_sidecar_fill();
    return true;
}

void session_widescreen_reports(Session& s) {
    // A report needs both its path and its armed probe; the two are independent of each other.
    if (const char* path = dump_path("TOLVANE_WS_PROBE_DUMP"); path && ws_probe_armed())
        ws_probe_write_report(path, wider_margin(s));
    if (const char* path = dump_path("TOLVANE_WS_SC_DUMP"); path && ws_sidecar_armed())
        ws_sidecar_write_report(path, wider_margin(s));
}

} // namespace tolvane
