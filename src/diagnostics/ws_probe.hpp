#pragma once
// The widescreen tilemap-provenance probe: a developer diagnostic that
// watches every entry into the game's metatile drawing routine, remembers
// the world position each of the 1,024 slots of the 32x32 BG tile map was
// last drawn for, and at shutdown writes a report on which columns of the
// extended view the game's 256-pixel tile-map ring can supply. It only reads
// guest state.
#include <cstdint>

namespace tolvane {

// One tile-map slot's owner: metatile coordinates here, world tile
// coordinates in the sidecar.
struct WsOwnerSlot {
    int16_t x = 0;
    int16_t y = 0;
    uint8_t valid = 0;
};

struct WsProbeState {
    bool armed = false;
    uint32_t routine_addr = 0;   // bit 0 clear; 0 while not armed
    uint32_t camera_addr = 0;
    uint32_t main_addr = 0;
    uint32_t field_cb = 0;       // bit 0 clear
    WsOwnerSlot owner_grid[1024];  // row * 32 + column
    uint64_t draws_recorded = 0;
};

// The process-wide probe.
extern WsProbeState g_ws_probe;

// An unsigned number from the environment with the base taken from its text
// ("0x" hexadecimal, a leading "0" octal); parsing stops at the first
// character that does not fit; unset or empty reads as 0.
uint32_t ws_env_number(const char* name);

// Reads TOLVANE_WS_PROBE_* and installs the function-entry hook; a routine
// address of 0 leaves the probe off, silently.
void ws_probe_arm();
bool ws_probe_armed();
void ws_probe_entry_hook(uint32_t pc);
// The provenance report; `extra_px` is the wider side margin in pixels.
bool ws_probe_write_report(const char* path, int32_t extra_px);

} // namespace tolvane
