/*
 * Works out, once per frame, where in the room the screen's top-left corner lies, and publishes it
 * in g_room_camera. solve_room_camera finds which backgrounds have a room map, takes the camera
 * from work RAM or follows the scroll registers, then compares map entries with video RAM at nine
 * small shifts to find a bias. The tracker fields carry over between frames, while most other
 * results are rebuilt each time. The environment switches are read on the first calculation, and a
 * trace line is written last, when all values are final.
 */
#include "game/room_camera.hpp"

#include <cstdlib>

#include "machine/bus.hpp"

namespace quelmarch {

RoomCameraState g_room_camera;
void (*g_room_camera_epoch_reset)() = nullptr;

namespace {

constexpr uint32_t kPrimaryLayerPointer = 0x02025EB0;
constexpr uint32_t kSecondaryLayerPointer = 0x0200B650;
constexpr uint32_t kPrimaryRoomMap = 0x02019EE0;
constexpr uint32_t kSecondaryRoomMap = 0x02002F00;
constexpr uint32_t kLayerBlocks[4] = {0x03000F58, 0x03000F64, 0x03000F70, 0x03000F7C};

constexpr const char* kTraceHeader =
    "n,vcount,cam_x,cam_y,scroll_x,scroll_y,origin_x,origin_y,shake_x,shake_y,hofs0,vofs0,hofs1,vofs1,hofs2,"
    "vofs2,hofs3,vofs3,bias_x,bias_y,bias_best,bias_zero,room_w,room_h,maps,cammode";

int layer_of(uint32_t pointer) {
    // The position of the matching block is the background number, so 0x03000F64 gives 1; an
    // unlisted pointer gives -1.
    for (int n = 0; n < 4; ++n)
        if (pointer == kLayerBlocks[n]) return n;
    return -1;
}

// Settings read once for the process.
struct Switches {
    bool read = false;
    bool camera_from_ram = false;
};
Switches g_switches;

void read_switches(RoomCameraState& st) {
    // The flag outlives room_camera_reset, so later changes to the environment have no effect and
    // the trace file is not opened, and emptied, a second time.
    if (g_switches.read) return;
    g_switches.read = true;
    const char* ram = std::getenv("TOLVANE_WS_CAM_EWRAM");
    // Unset, empty or starting with 0 means off, so a value such as 01 is off as well.
    g_switches.camera_from_ram = ram && ram[0] && ram[0] != '0';
    const char* trace = std::getenv("TOLVANE_WS_CAMTRACE");
    if (trace && trace[0]) {
        st.trace_file = std::fopen(trace, "w");
        if (st.trace_file) std::fprintf(st.trace_file, "%s\n", kTraceHeader);
    }
}

// Text-mode map entry of background n at map position (x, y).
uint16_t screen_entry(const gba::GbaBus& bus, uint16_t bgcnt, uint32_t x, uint32_t y) {
    const bool wide = (bgcnt >> 14) & 1, tall = (bgcnt >> 15) & 1;
    x &= wide ? 511 : 255;
    y &= tall ? 511 : 255;
    uint32_t block = (bgcnt >> 8) & 0x1F;
    if (x >= 256) block += 1;
    // Blocks run left to right, then down. At x = 300, y = 260 a map both wide and tall adds 1 + 2
    // = 3 blocks; a tall, narrow one wraps x to 44 and adds 1.
    if (y >= 256) block += wide ? 2 : 1;
    const uint32_t offset = block * 2048 + 2 * (((y / 8) % 32) * 32 + (x / 8) % 32);
    if (offset + 1 >= gba::GbaBus::kVramSize) return 0;
    return uint16_t(bus.vram[offset] | (bus.vram[offset + 1] << 8));
}

int32_t room_entry_score(const gba::GbaBus& bus, const RoomCameraState& st, const uint16_t* bgcnt,
                         const uint16_t* hofs, const uint16_t* vofs, int32_t bx, int32_t by) {
    static constexpr int32_t kRows[6] = {0, 31, 63, 95, 127, 159};
    static constexpr int32_t kColumns[6] = {0, 47, 95, 143, 191, 239};
    int32_t score = 0;
    for (int n = 0; n < 4; ++n) {
        if (!st.map_slots[n]) continue;
        for (int32_t sy : kRows)
            for (int32_t sx : kColumns) {
                // The trial shift moves only the room position; the screen position stays put, so
                // a match shows how far the two are apart.
                const int32_t x = st.camera_x + sx + bx, y = st.camera_y + sy + by;
                // Points outside the room are skipped and count neither for nor against the shift.
                if (x < 0 || y < 0 || x >= st.room_width || y >= st.room_height) continue;
                // A room map row holds 128 two-byte entries: x = 40, y = 16 is entry 5 + 2 * 128 =
                // 261, at byte 522.
                const uint32_t room =
                    guest_read(bus, st.map_slots[n] + 2 * uint32_t((x / 8) + (y / 8) * 128), 2);
                const uint16_t screen = screen_entry(bus, bgcnt[n], (hofs[n] & 0x1FFu) + uint32_t(sx),
                                                     (vofs[n] & 0x1FFu) + uint32_t(sy));
                if (room == screen) ++score;
            }
    }
    return score;
}

} // namespace

uint32_t guest_read(const gba::GbaBus& bus, uint32_t address, uint32_t bytes) {
    uint32_t value = 0;
    // At most 4 bytes may be asked for, since a shift by 32 or more is undefined. Each byte is
    // checked by itself, so a read across a region's end gets zeros for the part outside.
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t a = address + i;
        uint32_t byte = 0;
        if (a >= 0x02000000 && a < 0x02000000 + gba::GbaBus::kEwramSize) byte = bus.ewram[a - 0x02000000];
        else if (a >= 0x03000000 && a < 0x03000000 + gba::GbaBus::kIwramSize) byte = bus.iwram[a - 0x03000000];
        value |= byte << (8 * i);
    }
    return value;
}

int32_t scroll_step(int32_t difference) {
    // The remainder in C++ keeps the sign, hence the added 16. A scroll from 511 to 2 differs by
    // -509, which gives -13, then 3: the true step across the 9-bit wrap.
    int32_t d = ((difference % 16) + 16) % 16;
    return d > 8 ? d - 16 : d;
}

void room_camera_reset() {
    RoomCameraState& st = g_room_camera;
    st.epoch = 1;
    // No bus has a null address, so the next solve_room_camera call is sure to calculate.
    st.cached_bus = nullptr;
    st.cached_line = -1;
    for (uint32_t& slot : st.map_slots) slot = 0;
    st.camera_x = st.camera_y = st.bias_x = st.bias_y = 0;
    st.room_width = st.room_height = 0;
    st.anchor_flags = 0;
    st.screen_state = st.bg3_overlay = false;
    st.bias_best = st.bias_zero = 0;
    st.camera_mode = false;
}

void solve_room_camera(gba::GbaBus& bus, int line) {
    RoomCameraState& st = g_room_camera;
    // Within a frame the line only grows, so a higher line is just noted and the results stand; a
    // lower line or another bus starts a new calculation.
    if (&bus == st.cached_bus) {
        if (line == st.cached_line) return;
        if (line > st.cached_line) {
            st.cached_line = line;
            return;
        }
    }
    // Epoch 0 is skipped, and the hook runs at the wrap because old epoch numbers are about to
    // come round again.
    if (++st.epoch == 0) {
        st.epoch = 1;
        if (g_room_camera_epoch_reset) g_room_camera_epoch_reset();
    }
    for (uint32_t& slot : st.map_slots) slot = 0;
    st.camera_x = st.camera_y = st.bias_x = st.bias_y = 0;
    st.room_width = st.room_height = 0;
    st.anchor_flags = 0;
    st.screen_state = st.bg3_overlay = false;
    st.cached_bus = &bus;
    st.cached_line = line;

    const int g = layer_of(guest_read(bus, kPrimaryLayerPointer, 4));
    const int h = layer_of(guest_read(bus, kSecondaryLayerPointer, 4));
    if (g >= 0) st.map_slots[g] = kPrimaryRoomMap;
    if (h >= 0) st.map_slots[h] = kSecondaryRoomMap;

    const int32_t origin_x = int32_t(guest_read(bus, 0x03000BF6, 2)), origin_y = int32_t(guest_read(bus, 0x03000BF8, 2));
    const int32_t scroll_x = int16_t(guest_read(bus, 0x03000BFA, 2)), scroll_y = int16_t(guest_read(bus, 0x03000BFC, 2));
    const int32_t shake_x = int8_t(guest_read(bus, 0x03000C14, 1)), shake_y = int8_t(guest_read(bus, 0x03000C15, 1));
    // The position according to RAM: scroll 100, shake -2 and origin 40 give 58.
    const int32_t b = scroll_x + shake_x - origin_x, c = scroll_y + shake_y - origin_y;
    read_switches(st);

    gba::GbaIo& io = bus.io;
    uint16_t bgcnt[4], hofs[4], vofs[4];
    for (uint32_t n = 0; n < 4; ++n) {
        bgcnt[n] = io.read16(0x08 + 2 * n);
        hofs[n] = io.read16(0x10 + 4 * n);
        vofs[n] = io.read16(0x12 + 4 * n);
    }

    if ((g < 0 && h < 0) || g_switches.camera_from_ram) {
        st.camera_x = b;
        st.camera_y = c;
        // The next tracked frame then restarts from the RAM position instead of adding to an
        // outdated one.
        st.tracker_valid = false;
        st.camera_mode = true;
    } else {
        const int w = g >= 0 ? g : h;
        const int32_t e = hofs[w] & 0x1FF, f = vofs[w] & 0x1FF;
        // Scroll steps can be added up only while the origin stays the same; a changed origin
        // restarts the tracker.
        if (st.tracker_valid && origin_x == st.last_origin_x && origin_y == st.last_origin_y) {
            st.tracked_x += scroll_step(e - st.last_scroll_x);
            st.tracked_y += scroll_step(f - st.last_scroll_y);
            // Steps are known only modulo 16, so a jump of 20 counts as 4 and leaves an error of
            // 16. Anything beyond that snaps back to the RAM position.
            if (std::abs(st.tracked_x - b) > 16 || std::abs(st.tracked_y - c) > 16) {
                st.tracked_x = b;
                st.tracked_y = c;
            }
        } else {
            st.tracked_x = b;
            st.tracked_y = c;
            st.tracker_valid = true;
        }
        st.last_scroll_x = e;
        st.last_scroll_y = f;
        st.last_origin_x = origin_x;
        st.last_origin_y = origin_y;
        st.camera_x = st.tracked_x;
        st.camera_y = st.tracked_y;
        st.camera_mode = false;
    }

    // The size must be read before the scoring, which uses it to reject points outside the room.
    st.room_width = int32_t(guest_read(bus, 0x03000C0E, 2));
    st.room_height = int32_t(guest_read(bus, 0x03000C10, 2));

    // Zero comes first and only a higher score replaces the best, so the unshifted position wins a
    // tie.
    static constexpr int32_t kOffsets[3] = {0, -16, 16};
    int32_t best = -1, best_x = 0, best_y = 0;
    for (int32_t bx : kOffsets)
        for (int32_t by : kOffsets) {
            const int32_t score = room_entry_score(bus, st, bgcnt, hofs, vofs, bx, by);
            if (bx == 0 && by == 0) st.bias_zero = score;
            if (score > best) {
                best = score;
                best_x = bx;
                best_y = by;
            }
        }
    st.bias_best = best;
    // A shift must match at least 8 more points than no shift: 31 against 23 is enough, 30 is not.
    // The camera position itself is left unchanged.
    if (st.bias_best - st.bias_zero > 7) {
        st.bias_x = best_x;
        st.bias_y = best_y;
    }

    st.screen_state = (guest_read(bus, 0x02000050, 1) & 0x7F) != 0;
    st.anchor_flags = uint8_t(guest_read(bus, 0x0200AF01, 1));
    st.bg3_overlay = (guest_read(bus, 0x03000F7C, 2) & 0x1F0C) == 0x1E04 && (guest_read(bus, 0x03000FB6, 2) & 0xC8) == 0x48;

    if (st.trace_file) {
        uint32_t maps = 0;
        // One bit for each background with a room map: maps on 0 and 2 give 5.
        for (uint32_t n = 0; n < 4; ++n)
            if (st.map_slots[n]) maps |= 1u << n;
        std::fprintf(st.trace_file,
                     "%llu,%u,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n",
                     static_cast<unsigned long long>(st.trace_counter++), unsigned(io.read16(0x06)), st.camera_x,
                     st.camera_y, scroll_x, scroll_y, origin_x, origin_y, shake_x, shake_y, hofs[0] & 0x1FF,
                     vofs[0] & 0x1FF, hofs[1] & 0x1FF, vofs[1] & 0x1FF, hofs[2] & 0x1FF, vofs[2] & 0x1FF,
                     hofs[3] & 0x1FF, vofs[3] & 0x1FF, st.bias_x, st.bias_y, st.bias_best, st.bias_zero,
                     st.room_width, st.room_height, int(maps), int(st.camera_mode));
        // Flushing after each line keeps the trace readable up to the last calculation if the
        // process ends abruptly.
        std::fflush(st.trace_file);
    }
}

} // namespace quelmarch
