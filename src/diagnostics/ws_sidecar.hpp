#pragma once
// The widescreen sidecar: an experimental source of margin content for the
// extended view, armed only by developers. It keeps BG tile-map entries keyed
// by world tile position (64 x 32 tiles for each of BG layers 1 to 3) and
// serves them to the compositor's margin tile hook. Passive: it watches the
// game's metatile drawing routine and copies the game's tile-map buffers
// into the cache once a frame. Active: once a frame it calls that routine
// itself, without advancing the machine, for the metatiles just outside the
// central view and stores what it drew into scratch video memory.
#include <cstdint>

#include "diagnostics/ws_probe.hpp"

namespace gba {
class GbaBus;
}

namespace tolvane {

struct WsSidecarState {
    static constexpr int kColumns = 64;
    static constexpr int kRows = 32;
    static constexpr int kCells = kColumns * kRows;

    bool armed = false;
    bool active = false;
    bool log_calls = false;
    bool in_fill = false;
    uint32_t routine_addr = 0;       // bit 0 clear
    uint32_t tilemap_ptrs_addr = 0;  // three u32 pointers: the buffers of BG1, BG2, BG3
    uint32_t map_header_addr = 0;    // the u32 handed to the routine in R0
    uint32_t main_addr = 0;
    uint32_t field_cb = 0;           // bit 0 clear
    uint32_t coords_addr = 0;        // i16 x, i16 y, in metatiles
    int32_t center_x = 14;
    int32_t center_y = 9;
    int32_t anchor_x = 12;
    int32_t anchor_y = 14;
    WsOwnerSlot owner_grid[1024];    // world tiles of each tile-map slot
    uint16_t tile_cache[3][kCells];
    bool cache_valid[kCells];
    uint32_t cache_owner[kCells];    // key of the world tile the cell holds
    int32_t view_x = 0;
    int32_t view_y = 0;
    const uint8_t* io_regs = nullptr;
    bool cache_ready = false;
    uint64_t draws = 0;
    uint64_t syncs = 0;
    uint64_t active_calls = 0;
    uint64_t provider_calls = 0;
    uint64_t provider_hits = 0;
};

// The process-wide sidecar.
extern WsSidecarState g_ws_sidecar;

// The cell of world tile (wx, wy) and the key that names that tile.
int ws_sidecar_cell(int32_t wx, int32_t wy);
uint32_t ws_sidecar_key(int32_t wx, int32_t wy);

// Reads TOLVANE_WS_SIDECAR and TOLVANE_WS_SC_*, then takes the function-entry
// and margin tile hooks.
void ws_sidecar_arm();
bool ws_sidecar_armed();
bool ws_sidecar_active();
void ws_sidecar_entry_hook(uint32_t pc);
// The passive and the active per-frame step.
void ws_sidecar_sync();
void ws_sidecar_fill();
// Margin lookup for BG layer 1-3 at pixel (x, y) relative to the central
// view's top-left corner: 1 with the entry stored, else 0.
int ws_sidecar_margin_tile(int bg, int x, int y, uint16_t* entry);
int ws_sidecar_lookup(int bg, int x, int y, uint16_t* entry);
// The verify report; `extra_px` is the wider side margin in pixels.
bool ws_sidecar_write_report(const char* path, int32_t extra_px);

// A u32 of EWRAM, IWRAM or video memory read straight from the machine
// (two halfwords, each 0 unless both its bytes lie in one of them).
uint32_t ws_guest_read_u32(const gba::GbaBus& bus, uint32_t address);
uint16_t ws_guest_read_u16(const gba::GbaBus& bus, uint32_t address);

} // namespace tolvane
