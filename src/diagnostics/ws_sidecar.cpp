// The widescreen sidecar: arming, the routine watch, the passive sync, the
// active fill and the margin lookup.
#include "diagnostics/ws_sidecar.hpp"

#include <cstdio>
#include <cstring>

#include "common/env_switch.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"
#include "video/extended_compositor.hpp"

namespace tolvane {

// Keeps a cache of tile-map entries addressed by world tile and answers the compositor's margin
// lookups from it. Arming comes first and installs both hooks; the entry hook then notes which
// world tile each of the game's tile-map slots was drawn for, and the sync follows those notes to
// copy the game's buffers into cells. The fill runs the game's routine on a borrowed CPU state and
// publishes the view position and I/O registers, so the lookup answers nothing until a fill has
// set cache_ready. All of them share g_ws_sidecar.
WsSidecarState g_ws_sidecar;

namespace {

constexpr uint32_t kReturnAddress = 0xF0000001;  // outside guest memory
constexpr uint32_t kScratch[3] = {0x0600C000, 0x0600C800, 0x0600D000};
// Two tile-map rows of 32 two-byte entries. A metatile drawn at slot 0 touches bytes 0 to 3 and 64
// to 67, so this much per layer is saved and put back.
constexpr uint32_t kScratchBytes = 128;

// The byte at a guest address of EWRAM, IWRAM or video memory, or null.
const uint8_t* guest_byte(const gba::GbaBus& bus, uint32_t a) {
    if (a >= 0x02000000 && a < 0x02000000 + gba::GbaBus::kEwramSize) return bus.ewram + (a - 0x02000000);
    if (a >= 0x03000000 && a < 0x03000000 + gba::GbaBus::kIwramSize) return bus.iwram + (a - 0x03000000);
    if (a >= 0x06000000 && a < 0x06000000 + gba::GbaBus::kVramSize) return bus.vram + (a - 0x06000000);
    return nullptr;
}

bool in_iwram(uint32_t a, uint32_t size) {
    return a >= 0x03000000 && uint64_t(a) + size <= 0x03000000ull + gba::GbaBus::kIwramSize;
}

// Indexes IWRAM without a check, so the caller must have passed the address through in_iwram
// first.
void iwram_write_u32(gba::GbaBus& bus, uint32_t a, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) bus.iwram[a - 0x03000000 + i] = uint8_t(v >> (8 * i));
}

// The valid flag and the key are shared by the three layers, so a caller has to store all three
// for a tile before the cell is read.
void store_metatile(WsSidecarState& s, int layer, int32_t wx, int32_t wy, uint16_t entry) {
    const int cell = ws_sidecar_cell(wx, wy);
    s.tile_cache[layer][cell] = entry;
    s.cache_valid[cell] = true;
    s.cache_owner[cell] = ws_sidecar_key(wx, wy);
}

// Cells repeat every 64 columns and 32 rows, so the key decides whose entry is there: tiles (6, 5)
// and (70, 5) both land in cell 326, with keys 0x00050006 and 0x00050046. The valid flag is needed
// as well, because the 0xFF filler set at arming equals the key of tile (-1, -1).
bool cell_holds(const WsSidecarState& s, int32_t wx, int32_t wy) {
    const int cell = ws_sidecar_cell(wx, wy);
    return s.cache_valid[cell] && s.cache_owner[cell] == ws_sidecar_key(wx, wy);
}

// The world tile column (or row) at the view's edge for a BG scroll value:
// the anchor plus the scroll's tile, moved by whole 32-tile rings to within
// 16 tiles of the view.
int32_t anchor_near(int32_t anchor, int32_t view) {
    while (anchor - view > 16) anchor -= 32;
    while (view - anchor > 16) anchor += 32;
    // For anchor 40 and view 10 the first loop subtracts one ring and gives 8. A distance of
    // exactly 16 is left as it is.
    return anchor;
}

// One shadow call of the routine for metatile (mx, my); true only when it
// came back to the return address, so that what it drew is whole.
bool shadow_call(const WsSidecarState& s, uint32_t layout, int32_t mx, int32_t my) {
    // Thumb, and interrupts masked: the game's handler must not run inside
    // a call whose register file is thrown away afterwards.
    g_cpu.cpsr |= CPSR_T_BIT | 0x80u;
    // The same registers the entry hook reads. Slot 0 in R1 puts the result at the start of each
    // scratch area, where the fill looks for it.
    g_cpu.R[0] = layout;
    g_cpu.R[1] = 0;
    g_cpu.R[2] = uint32_t(mx);
    g_cpu.R[3] = uint32_t(my);
    g_cpu.R[14] = kReturnAddress;
    runtime_call_push_return(kReturnAddress);
    bool returned = false;
    try {
        runtime_dispatch(s.routine_addr | 1);
        returned = (g_cpu.R[15] & ~1u) == (kReturnAddress & ~1u);
    } catch (const RuntimeDispatchYield&) {
        runtime_yield_reached_loop();
    }
    runtime_call_cancel_return(kReturnAddress);
    return returned;
}

} // namespace

int ws_sidecar_cell(int32_t wx, int32_t wy) { return (wy & 31) * WsSidecarState::kColumns + (wx & 63); }

uint32_t ws_sidecar_key(int32_t wx, int32_t wy) { return uint32_t(uint16_t(wy)) << 16 | uint16_t(wx); }

uint16_t ws_guest_read_u16(const gba::GbaBus& bus, uint32_t address) {
    const uint8_t* lo = guest_byte(bus, address);
    const uint8_t* hi = guest_byte(bus, address + 1);
    if (!lo || !hi) return 0;
    return uint16_t(*lo | *hi << 8);
}

uint32_t ws_guest_read_u32(const gba::GbaBus& bus, uint32_t address) {
    return ws_guest_read_u16(bus, address) | uint32_t(ws_guest_read_u16(bus, address + 2)) << 16;
}

void ws_sidecar_arm() {
    WsSidecarState& s = g_ws_sidecar;
    if (s.armed || ws_env_number("TOLVANE_WS_SIDECAR") == 0) return;
    s.routine_addr = ws_env_number("TOLVANE_WS_SC_SKIFFEL") & ~1u;
    s.tilemap_ptrs_addr = ws_env_number("TOLVANE_WS_SC_TILEMAP_PTRS");
    s.map_header_addr = ws_env_number("TOLVANE_WS_SC_DROSSEL");
    s.main_addr = ws_env_number("TOLVANE_WS_SC_GTESSIK");
    s.field_cb = ws_env_number("TOLVANE_WS_SC_HALVERN") & ~1u;
    s.active = env_enabled("TOLVANE_WS_SC_ACTIVE");
    s.log_calls = env_enabled("TOLVANE_WS_SC_LOGDM");
    s.coords_addr = ws_env_number("TOLVANE_WS_SC_CURCOORDS");
    const struct {
        const char* name;
        int32_t* field;
    } centres[] = {{"TOLVANE_WS_SC_CENTERX", &s.center_x},
                   {"TOLVANE_WS_SC_CENTERY", &s.center_y},
                   {"TOLVANE_WS_SC_C2X", &s.anchor_x},
                   {"TOLVANE_WS_SC_C2Y", &s.anchor_y}};
    for (const auto& c : centres) {
        // Zero or unset keeps the default, so none of these four can be set to 0.
        if (const uint32_t v = ws_env_number(c.name)) *c.field = int32_t(v);
    }
    // Only these two are required. Without a map header address the fill does nothing, and without
    // a coordinate address it keeps the lookup switched off.
    if (s.routine_addr == 0 || s.tilemap_ptrs_addr == 0) {
        std::fputs("[ws-sidecar] NOT armed: need TOLVANE_WS_SC_SKIFFEL and _TILEMAP_PTRS\n", stderr);
        return;
    }
    for (WsOwnerSlot& slot : s.owner_grid) slot = WsOwnerSlot{};
    std::memset(s.tile_cache, 0, sizeof s.tile_cache);
    std::memset(s.cache_valid, 0, sizeof s.cache_valid);
    std::memset(s.cache_owner, 0xFF, sizeof s.cache_owner);
    if (g_runtime_fn_entry_hook && g_runtime_fn_entry_hook != ws_sidecar_entry_hook)
        std::fputs("[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n",
                   stderr);
    g_runtime_fn_entry_hook = ws_sidecar_entry_hook;
    s.armed = true;
    gba::g_ppu_margin_tile_hook = ws_sidecar_margin_tile;
    std::fprintf(stderr, "[ws-sidecar] armed: SkiffelAt=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n", s.routine_addr,
                 s.tilemap_ptrs_addr, WsSidecarState::kColumns, WsSidecarState::kRows);
}

bool ws_sidecar_armed() { return g_ws_sidecar.armed; }
bool ws_sidecar_active() { return g_ws_sidecar.active; }

void ws_sidecar_entry_hook(uint32_t pc) {
    WsSidecarState& s = g_ws_sidecar;
    // Shadow calls enter the same routine with slot 0; recording them would hand the game's slots
    // 0, 1, 32 and 33 to margin tiles.
    if (pc != s.routine_addr || s.in_fill) return;
    const uint32_t r1 = g_cpu.R[1];
    const uint32_t slot = r1 & 0x3FF;
    // The guest's registers may hold anything: the world tiles are taken
    // modulo 2^32 and then truncated to 16 bits.
    const uint32_t tx = 2 * g_cpu.R[2], ty = 2 * g_cpu.R[3];
    if (s.log_calls) {
        std::fprintf(stderr, "[ws-dm] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", slot, r1 & 31,
                     slot >> 5, int32_t(g_cpu.R[2]), int32_t(g_cpu.R[3]), int32_t(tx), int32_t(ty));
        std::fflush(stderr);
    }
    ++s.draws;
    for (uint32_t d : {0u, 1u, 32u, 33u}) {
        const uint32_t wx = tx + (d & 1), wy = ty + (d >> 5);
        // With slot 990 (row 30, column 30), R2 = 7 and R3 = 3, the metatile starts at world tile
        // (14, 6), and d = 33 gives slot 1023 the tile (15, 7).
        s.owner_grid[(slot + d) & 0x3FF] = WsOwnerSlot{int16_t(wx), int16_t(wy), 1};
    }
}

void ws_sidecar_sync() {
    WsSidecarState& s = g_ws_sidecar;
    if (!s.armed) return;
    const gba::GbaBus* bus = runtime_get_bus();
    if (!bus) return;
    uint32_t p[3];
    for (uint32_t i = 0; i < 3; ++i) p[i] = ws_guest_read_u32(*bus, s.tilemap_ptrs_addr + 4 * i);
    // No buffer for the first layer: the cache is left alone and no sync is counted.
    if (p[0] == 0) return;
    for (uint32_t k = 0; k < 1024; ++k) {
        const WsOwnerSlot& o = s.owner_grid[k];
        if (!o.valid) continue;
        const int cell = ws_sidecar_cell(o.x, o.y);
        for (int layer = 0; layer < 3; ++layer) s.tile_cache[layer][cell] = ws_guest_read_u16(*bus, p[layer] + 2 * k);
        s.cache_valid[cell] = true;
    }
    ++s.syncs;
}

void ws_sidecar_fill() {
    WsSidecarState& s = g_ws_sidecar;
    if (!s.armed || s.map_header_addr == 0) return;
    gba::GbaBus* bus = runtime_get_bus();
    if (!bus) return;
    // Bit 0 is dropped on both sides before comparing. If main_addr or field_cb is 0, the test is
    // skipped. On a mismatch the cached tiles and cache_ready stay as they were.
    if (s.main_addr && s.field_cb && (ws_guest_read_u32(*bus, s.main_addr + 4) & ~1u) != s.field_cb) {
        gba::g_ppu_pillarbox = 1;
        return;
    }
    gba::g_ppu_pillarbox = 0;
    if (s.coords_addr == 0) {
        s.cache_ready = false;
        return;
    }
    const int32_t tx = 2 * int16_t(ws_guest_read_u16(*bus, s.coords_addr));
    const int32_t ty = 2 * int16_t(ws_guest_read_u16(*bus, s.coords_addr + 2));
    const uint32_t layout = ws_guest_read_u32(*bus, s.map_header_addr);
    // The routine must draw into the scratch areas only: a pointer word that
    // cannot be redirected would let it draw into the game's live tile map.
    bool redirectable = true;
    for (uint32_t i = 0; i < 3; ++i) redirectable = redirectable && in_iwram(s.tilemap_ptrs_addr + 4 * i, 4);
    if (layout == 0 || !redirectable) {
        s.cache_ready = false;
        return;
    }

    // With coordinates (20, 15) and the default centre of 14 and 9, tx is 40 and ty is 30, so the
    // view starts at world tile (26, 21).
    s.view_x = tx - s.center_x;
    s.view_y = ty - s.center_y;
    const GbaCpuState saved_cpu = g_cpu;
    s.io_regs = bus->io.regs;
    s.cache_ready = true;
    uint32_t saved_ptrs[3];
    for (uint32_t i = 0; i < 3; ++i) {
        saved_ptrs[i] = ws_guest_read_u32(*bus, s.tilemap_ptrs_addr + 4 * i);
        iwram_write_u32(*bus, s.tilemap_ptrs_addr + 4 * i, kScratch[i]);
    }
    const uint32_t saved_shadow = g_runtime_shadow_tick;
    const uint64_t saved_shadow_cycles = g_runtime_shadow_cycles;
    runtime_set_shadow_tick(1);
    uint8_t saved_scratch[3][kScratchBytes];
    for (int i = 0; i < 3; ++i) std::memcpy(saved_scratch[i], bus->vram + (kScratch[i] - 0x06000000), kScratchBytes);
    s.in_fill = true;

    const int32_t m0 = s.view_x >> 1, r0 = s.view_y >> 1;
    bool whole = true;
    // The window is 24 by 13 metatiles less the 15 central columns, so one fill makes at most 117
    // calls. For view_x = 26, m0 is 13 and the columns drawn are 9 to 12 and 28 to 32. Its 48 by
    // 26 tiles fit the 64 by 32 cache, so no two of them compete for a cell.
    for (int32_t my = r0 - 1; whole && my <= r0 + 11; ++my) {
        for (int32_t mx = m0 - 4; mx <= m0 + 19; ++mx) {
            if (mx >= m0 && mx <= m0 + 14) continue;
            // The four tiles of a metatile are stored together, so the top-left one answers for
            // all. Metatiles still held from an earlier fill cost no call.
            if (cell_holds(s, 2 * mx, 2 * my)) continue;
            whole = shadow_call(s, layout, mx, my);
            ++s.active_calls;
            // A call that did not come back left the scratch areas half drawn.
            if (!whole) break;
            for (int layer = 0; layer < 3; ++layer) {
                const uint32_t base = kScratch[layer];
                store_metatile(s, layer, 2 * mx, 2 * my, ws_guest_read_u16(*bus, base));
                store_metatile(s, layer, 2 * mx + 1, 2 * my, ws_guest_read_u16(*bus, base + 2));
                store_metatile(s, layer, 2 * mx, 2 * my + 1, ws_guest_read_u16(*bus, base + 64));
                store_metatile(s, layer, 2 * mx + 1, 2 * my + 1, ws_guest_read_u16(*bus, base + 66));
            }
        }
    }

    s.in_fill = false;
    runtime_set_shadow_tick(saved_shadow);
    g_runtime_shadow_cycles = saved_shadow_cycles;
    // Left redirected, the game's next draw would land in the scratch areas instead of its own
    // buffers.
    for (uint32_t i = 0; i < 3; ++i) iwram_write_u32(*bus, s.tilemap_ptrs_addr + 4 * i, saved_ptrs[i]);
    for (int i = 0; i < 3; ++i) std::memcpy(bus->vram + (kScratch[i] - 0x06000000), saved_scratch[i], kScratchBytes);
    bus->video_marks.all_written();
    g_cpu = saved_cpu;
}

int ws_sidecar_lookup(int bg, int x, int y, uint16_t* entry) {
    WsSidecarState& s = g_ws_sidecar;
    ++s.provider_calls;
    if (!s.armed || bg < 1 || bg > 3 || !entry || !s.io_regs || !s.cache_ready) return 0;
    // One byte of scroll is enough: it spans 256 pixels, a full 32-tile ring, and anchor_near
    // picks the ring closest to the view.
    const int32_t hx = s.io_regs[0x10 + 4 * bg], vy = s.io_regs[0x12 + 4 * bg];
    const int32_t ax = anchor_near(s.anchor_x + (hx >> 3), s.view_x);
    const int32_t ay = anchor_near(s.anchor_y + (vy >> 3), s.view_y);
    // Arithmetic shifts: floor division, also left of and above the view.
    const int32_t wx = ax + ((x + hx) >> 3) - (hx >> 3);
    // With vy = 12 and y = -5 this adds (7 >> 3) - (12 >> 3) = -1, the row just above ay.
    const int32_t wy = ay + ((y + vy) >> 3) - (vy >> 3);
    if (!cell_holds(s, wx, wy)) return 0;
    *entry = s.tile_cache[bg - 1][ws_sidecar_cell(wx, wy)];
    ++s.provider_hits;
    return 1;
}

int ws_sidecar_margin_tile(int bg, int x, int y, uint16_t* entry) { return ws_sidecar_lookup(bg, x, y, entry); }

} // namespace tolvane
