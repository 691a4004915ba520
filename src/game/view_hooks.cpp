/*
 * Answers the emulated machine's questions about the parts of a widened view that lie beyond the
 * native 240-pixel screen. Installing resets the room camera and the sprite cache, then puts five
 * callbacks into global hook pointers, through which they are reached. The background and HUD
 * resolvers solve the room camera for the queried line before they read the shared g_room_camera.
 * The sprite resolver reads guest memory itself and takes only the camera's epoch, which tells
 * whether a remembered answer still holds. An output pointer is written only together with a
 * return of 1 or true.
 */
#include "game/view_hooks.hpp"

#include <cstdio>
#include <cstdlib>

#include "game/room_camera.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"
#include "session/view_state.hpp"
#include "video/extended_compositor.hpp"

namespace quelmarch {

namespace {

// One remembered answer of the sprite x resolver, per sprite index.
struct EntityXCacheEntry {
    uint16_t attr0 = 0, attr1 = 0, attr2 = 0;
    int32_t x = 0;
    int32_t result = 0;
    uint32_t epoch = 0;
};

// Indexed by hardware sprite number, of which the GBA has 128. margin_entity_x works without the
// cache for an index outside that range.
EntityXCacheEntry g_entity_x_cache[128];
gba::GbaBus* g_hook_bus = nullptr;

void clear_entity_x_cache() {
    for (EntityXCacheEntry& e : g_entity_x_cache) e = EntityXCacheEntry{};
}

// Looked up on first use and then kept; a null result is not kept, so the next call asks again.
// Installing the hooks clears the pointer, which makes the following query fetch the current bus.
gba::GbaBus* hook_bus() {
    if (!g_hook_bus) g_hook_bus = runtime_get_bus();
    return g_hook_bus;
}

constexpr uint32_t kScreenState = 0x02000050;
constexpr uint32_t kAnchoredSprites = 0x0200AF34; // 24 records of 32 bytes
constexpr uint32_t kEntities = 0x03001168;        // 80 records of 136 bytes

} // namespace

void install_view_hooks(uint32_t) {
    room_camera_reset();
    clear_entity_x_cache();
    // Entries are matched by epoch number and attributes, so entries from before a restart of the
    // numbering could match by chance unless they are wiped.
    g_room_camera_epoch_reset = clear_entity_x_cache;
    g_hook_bus = nullptr;
    g_runtime_immediate_hook = override_view_constant;
    gba::g_bus_rom_word_hook = override_rom_word;
    gba::g_ppu_margin_tile_hook = margin_bg_tile;
    gba::g_ppu_margin_obj_hook = margin_anchor_column;
    gba::g_ppu_margin_obj_layers = 1;
    gba::g_ppu_entity_x_hook = margin_entity_x;
    gba::g_ppu_authentic_margins = 1;
    std::fputs("[quelmarch:view] authentic room-map margin source enabled\n", stderr);
}

bool override_view_constant(uint32_t pc, uint32_t immediate, uint32_t* out) {
    if (!out || !g_view_margins_active) return false;
    const uint32_t left = g_view_margin_left, right = g_view_margin_right;
    struct Site {
        uint32_t pc, immediate, left, right;
    };
    // Screen-width limits of the game's code: the right edge (240 + R), the
    // left scroll bound (63 + L) and the whole width (240 + L + R).
    static constexpr Site kSites[] = {
        {0x03006690, 240, 0, 1}, {0x080562DA, 240, 0, 1}, {0x080B291C, 240, 0, 1},
        {0x080040B2, 63, 1, 0},  {0x080562E8, 240, 1, 1},
    };
    // Address and immediate must both match, so another constant at the same address passes
    // through unchanged. With margins of 40 and 40, the 240 at 0x03006690 becomes 280, the 63
    // becomes 103 and the 240 at 0x080562E8 becomes 320.
    for (const Site& s : kSites)
        if (s.pc == pc && s.immediate == immediate) {
            *out = immediate + s.left * left + s.right * right;
            return true;
        }
    return false;
}

int override_rom_word(uint32_t address, uint32_t word, uint32_t* out, uint64_t*) {
    if (!out || !g_view_margins_active) return 0;
    // Only this one word is widened, and only while it still reads 366. Margins of 40 and 40 turn
    // it into 446.
    if (address != 0x0800436C || word != 366) return 0;
    *out = g_view_margin_left + g_view_margin_right + 366;
    return 1;
}

int margin_bg_tile(int bg, int x, int y, uint16_t* entry) {
    gba::GbaBus* bus = entry && bg >= 0 && bg <= 3 ? hook_bus() : nullptr;
    if (!bus) return 0;
    solve_room_camera(*bus, y);
    const RoomCameraState& st = g_room_camera;
    const uint32_t map = st.map_slots[bg];
    // A layer without a map has no tile to give. Background 3 answers the separate code 2 when its
    // overlay flag is set, and the entry stays unwritten.
    if (!map) return (bg == 3 && st.bg3_overlay) ? 2 : 0;
    // 1024 pixels are 128 tiles, the row stride of the map lookup below; a wider room would run
    // into the next row.
    if (st.room_width < 1 || st.room_width > 1024 || st.room_height < 1 || st.room_height > 1024) return 0;
    const int32_t rx = x + st.camera_x + st.bias_x, ry = y + st.camera_y + st.bias_y;
    // Rejecting negative positions also keeps the divisions by 8 from rounding toward zero into
    // tile 0. Room pixel (20, 17) is tile (2, 2), so map index 2 + 2 * 128 = 258 at byte offset
    // 516.
    if (rx < 0 || ry < 0 || rx >= st.room_width || ry >= st.room_height) return 0;
    *entry = uint16_t(guest_read(*bus, map + 2 * uint32_t((rx / 8) + (ry / 8) * 128), 2));
    return 1;
}

int margin_anchor_column(int bg, int x, int line, int* column) {
    if (!column || bg != 0 || line <= 7 || (line >= 32 && line <= 127)) return 0;
    gba::GbaBus* bus = hook_bus();
    if (!bus) return 0;
    solve_room_camera(*bus, line);
    const RoomCameraState& st = g_room_camera;
    if (st.screen_state) return 0;
    const int left = int(g_view_margin_left), right = int(g_view_margin_right);
    const uint8_t flags = st.anchor_flags;
    const bool in_left = x < left, in_right = x > left + 239;
    // from_right is the native column x would have if the native screen sat flush with the right
    // edge. With margins of 40 and 40 the last pixel, x = 319, gives 239.
    const int native = x - left, from_right = x - left - right;
    // The top-left block (native columns 0..95 of lines 8..31) is drawn
    // against the view's left edge.
    if (line <= 31 && !(flags & 0x10)) {
        if (in_left) {
            if (x > 95) return 0;
            *column = x;
            return 1;
        }
        if (in_right) return 0;
        return (native <= 95 && left > 0) ? -1 : 0;
    }
    // The bottom-right blocks are drawn against the right edge.
    if (line >= 128 && line <= 143 && !(flags & 0x80)) {
        if (in_left) return 0;
        if (in_right) {
            if (from_right < 200 || from_right > 231) return 0;
            *column = from_right;
            return 1;
        }
        return (right > 0 && native >= 200 && native <= 231) ? -1 : 0;
    }
    if ((flags & 0x40) || in_left) return 0;
    const bool bottom = line >= 144 && line <= 159;
    if (in_right) {
        if (!bottom || from_right < 192 || from_right > 231) return 0;
        *column = from_right;
        return 1;
    }
    return (right > 0 && bottom && native >= 192 && native <= 231) ? -1 : 0;
}

// Finds the true x of a sprite by matching it first against the screen-anchored records and then
// against the entities. The result is relative to the native screen, so it may be negative or
// above 239.
int margin_entity_x(int index, uint16_t attr0, uint16_t attr1, uint16_t attr2, int* x) {
    gba::GbaBus* bus = x ? hook_bus() : nullptr;
    if (!bus || (guest_read(*bus, kScreenState, 1) & 0x7F)) return 0;
    const bool cached = index >= 0 && index < 128;
    if (cached) {
        const EntityXCacheEntry& e = g_entity_x_cache[index];
        // A remembered 0 counts as an answer too, which spares a sprite that matched nothing a
        // second scan of both tables in the same epoch.
        if (e.epoch == g_room_camera.epoch && e.attr0 == attr0 && e.attr1 == attr1 && e.attr2 == attr2) {
            if (e.result == 1) *x = e.x;
            return e.result;
        }
    }
    auto remember = [&](int32_t result, int32_t value) {
        if (cached) g_entity_x_cache[index] = {attr0, attr1, attr2, value, result, g_room_camera.epoch};
        if (result == 1) *x = value;
        return result;
    };
    const int32_t x9 = attr1 & 0x1FF;
    int32_t y = attr0 & 0xFF;
    // The y attribute has eight bits, so values below the screen stand for rows above it: 240
    // becomes -16.
    if (y > 159) y -= 256;

    // Screen-anchored sprites move with the edge they are drawn against.
    for (uint32_t r = 0; r < 24; ++r) {
        const uint32_t record = kAnchoredSprites + r * 32;
        const uint32_t flags = guest_read(*bus, record, 1), kind = guest_read(*bus, record + 1, 1);
        if ((flags & 3) != 3 || kind > 10) continue;
        uint32_t tiles = guest_read(*bus, record + 25, 1);
        if (tiles == 0) tiles = 32;
        const uint32_t first = guest_read(*bus, record + 26, 2);
        // The 10-bit mask drops the other attribute bits and lets the tile range wrap. With first
        // = 1020 and 8 tiles, tile 2 gives (2 - 1020) & 0x3FF = 6 and matches.
        if (((uint32_t(attr2) - first) & 0x3FF) >= tiles) continue;
        const int32_t rx = int16_t(guest_read(*bus, record + 12, 2)), ry = int16_t(guest_read(*bus, record + 14, 2));
        if (std::abs(x9 - rx) > 32 || std::abs(y - ry) > 32) continue;
        const bool left_edge = kind >= 6 && kind <= 8;
        return remember(1, left_edge ? x9 - int32_t(g_view_margin_left) : x9 + int32_t(g_view_margin_right));
    }

    // World sprites: the x (unwrapped or 512 to the left) nearest an entity.
    const int32_t scroll_x = int16_t(guest_read(*bus, 0x03000BFA, 2)), scroll_y = int16_t(guest_read(*bus, 0x03000BFC, 2));
    bool found = false;
    int32_t best_x = 0, best_score = 0;
    for (uint32_t r = 0; r < 80; ++r) {
        const uint32_t record = kEntities + r * 136;
        const uint32_t state = guest_read(*bus, record, 1);
        if (state < 1 || state > 9 || (guest_read(*bus, record + 8, 1) & 0x10) ||
            !(guest_read(*bus, record + 16, 1) & 3))
            continue;
        const int32_t sx = int16_t(guest_read(*bus, record + 38, 2)) - scroll_x + int8_t(guest_read(*bus, record + 90, 1));
        const int32_t sy = int16_t(guest_read(*bus, record + 42, 2)) - scroll_y - int16_t(guest_read(*bus, record + 46, 2)) +
                           int8_t(guest_read(*bus, record + 91, 1));
        const int32_t dy = std::abs(y - sy);
        if (dy > 64) continue;
        // Nine bits cannot tell 500 from -12. For an entity at sx = -10 the first candidate is 510
        // away and skipped, while the second is 2 away and wins.
        for (const int32_t candidate : {x9, x9 - 512}) {
            const int32_t dx = std::abs(candidate - sx);
            if (dx > 64) continue;
            // The strict comparison keeps the earlier entity, and the unwrapped x, when scores
            // tie.
            if (!found || dy + dx < best_score) {
                found = true;
                best_score = dy + dx;
                best_x = candidate;
            }
        }
    }
    return found ? remember(1, best_x) : remember(0, 0);
}

} // namespace quelmarch
