#pragma once
// The view geometry as per-game code reads it: the view globals and the
// descriptor's view callback.
#include <cstdint>

#include "session/run_options.hpp"

namespace gba { class GbaPpu; }

// Written whenever the view geometry changes; read by per-game hooks.
extern uint32_t g_view_width;          // 240 + left + right
extern uint32_t g_view_margin_left;
extern uint32_t g_view_margin_right;
extern uint32_t g_view_margin_max;     // the larger side margin
extern uint32_t g_view_margins_active; // 1 when any of the four margins is non-zero

namespace tolvane {

struct Session;

// The view globals from the margins the PPU holds.
void set_view_globals(const gba::GbaPpu& ppu);
// The geometry the PPU holds.
ViewGeometry ppu_view_geometry(const gba::GbaPpu& ppu);
// Calls the descriptor's view callback, when it has one, with this frame's view.
void notify_view_callback(const Session& s);

} // namespace tolvane
