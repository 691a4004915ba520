#pragma once
// The extended-width compositor: one row of a view wider than the console's
// 240 pixels and taller than its 160 lines, the console picture placed at a
// left and top margin. It runs the native pipeline over the whole row and
// decides what the margins show: the tile maps continued past the screen
// edge, tiles and sprite positions supplied by the game through the hook
// slots below, or black bars.
#include <cstdint>

#include "video/sprites.hpp"

namespace gba {

class GbaHighResolutionFrame;

// Text-map entry for a background pixel in a margin at native (x, y):
// 1 = use *entry, 2 = use the entry in VRAM, other = transparent.
using PpuMarginTileHook = int (*)(int bg, int x, int y, uint16_t* entry);
// Column remap of a listed text background at row column row_x: negative =
// transparent, positive = show native column *x, 0 = no change.
using PpuMarginObjHook = int (*)(int bg, int row_x, int line, int* x);

extern PpuMarginTileHook g_ppu_margin_tile_hook;
extern PpuMarginObjHook g_ppu_margin_obj_hook;
extern uint32_t g_ppu_margin_obj_layers;   // BG0-BG3 routed through the column hook; 15 by default
extern PpuEntityXHook g_ppu_entity_x_hook;
extern int g_ppu_authentic_margins;        // margins drawn from game content
extern int g_ppu_pillarbox;                // margins shown black
extern bool g_ppu_affine_filter;           // affine backgrounds smoothed, at every scale (the session's option)
extern int g_ppu_blank_left_margin;        // left margin columns shown black
extern int g_ppu_blank_right_margin;       // right margin columns shown black

// Start-up state of every slot and flag above.
void ppu_reset_view_hooks();

// Composes console line `line` (-top_margin .. 159 + bottom margin) into the
// row (line + top_margin) of `rgb_frame`, `row_width` pixels a row.
// `plain_line`, when given, becomes true when the row is exactly a native
// line (line 0..159, width 240, no margins) that no hook changed.
// `sprites`, when given, are the native line's sprite candidates
// (find_line_sprites for it); otherwise OAM is walked for them.
void ppu_compose_line_extended(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io,
                               const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                               uint32_t row_width, uint32_t left_margin, uint32_t top_margin,
                               GbaHighResolutionFrame* hd_frame, bool* plain_line,
                               const LineSprites* sprites = nullptr);

} // namespace gba
