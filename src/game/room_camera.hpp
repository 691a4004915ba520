#pragma once
// The room camera: once a frame, which room position the native picture's
// top-left corner shows, which backgrounds have a room map in work RAM and
// whether that map lines up with the tiles in video RAM. Read by the
// game's margin hooks; an optional CSV trace (TOLVANE_WS_CAMTRACE) writes
// one line per calculation.
#include <cstdint>
#include <cstdio>

namespace gba {
class GbaBus;
}

namespace quelmarch {

struct RoomCameraState {
    uint32_t epoch = 1;
    const gba::GbaBus* cached_bus = nullptr;
    int32_t cached_line = -1;
    uint32_t map_slots[4] = {};
    int32_t camera_x = 0, camera_y = 0;
    int32_t bias_x = 0, bias_y = 0;
    int32_t room_width = 0, room_height = 0;
    uint8_t anchor_flags = 0;
    bool screen_state = false;
    bool bg3_overlay = false;
    int32_t bias_best = 0, bias_zero = 0;
    bool tracker_valid = false;
    int32_t tracked_x = 0, tracked_y = 0;
    int32_t last_scroll_x = 0, last_scroll_y = 0;
    int32_t last_origin_x = 0, last_origin_y = 0;
    bool camera_mode = false;
    std::FILE* trace_file = nullptr;
    uint64_t trace_counter = 0;
};

extern RoomCameraState g_room_camera;

// Called whenever the epoch wraps to 0, so the sprite cache forgets.
extern void (*g_room_camera_epoch_reset)();

// Everything but the tracker, the trace file and its counter back to the
// start; the epoch to 1.
void room_camera_reset();

void solve_room_camera(gba::GbaBus& bus, int line);

// One scroll register change (9-bit values) as the tracker counts it: the
// difference modulo 16, above 8 taken as negative (-7..8).
int32_t scroll_step(int32_t difference);

// Guest memory as the hooks read it: EWRAM and IWRAM little-endian, 0 elsewhere.
uint32_t guest_read(const gba::GbaBus& bus, uint32_t address, uint32_t bytes);

} // namespace quelmarch
