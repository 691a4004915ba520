/*
 * Publishes the PPU's view to per-game code in two forms: plain globals outside the namespace, and
 * a ViewFrameInfo passed to the descriptor's callback. After a size change apply_view_geometry()
 * refreshes the globals before it calls notify_view_callback(), so a callback that reads them
 * finds the new view.
 */
#include "session/view_state.hpp"

#include <algorithm>

#include "machine/bus.hpp"
#include "session/session.hpp"
#include "video/ppu.hpp"

uint32_t g_view_width = 240;
uint32_t g_view_margin_left = 0;
uint32_t g_view_margin_right = 0;
uint32_t g_view_margin_max = 0;
uint32_t g_view_margins_active = 0;

namespace tolvane {

void set_view_globals(const gba::GbaPpu& ppu) {
    g_view_margin_left = ppu.margin_left();
    g_view_margin_right = ppu.margin_right();
    // Side margins of 22 and 22 make this 284.
    g_view_width = 240 + g_view_margin_left + g_view_margin_right;
    g_view_margin_max = std::max(g_view_margin_left, g_view_margin_right);
    g_view_margins_active = ppu.has_margins() ? 1 : 0;
}

ViewGeometry ppu_view_geometry(const gba::GbaPpu& ppu) {
    return {ppu.frame_width(), ppu.margin_left(), ppu.margin_right(),
            ppu.frame_height(), ppu.margin_top(), ppu.margin_bottom()};
}

void notify_view_callback(const Session& s) {
    if (!s.descriptor.view_callback) return;
    s.bus->io.settle_timers();  // the image's timer counters as they stand
    const ViewFrameInfo info{s.frame_counter(), ppu_view_geometry(*s.ppu), s.bus->io.regs, sizeof s.bus->io.regs,
                             g_runtime_state_generation};
    // The info is a local, so its address is good only during the call.
    s.descriptor.view_callback(&info);
}

} // namespace tolvane
