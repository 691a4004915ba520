// The widescreen sidecar: arming, the passive sync, the active fill through
// a stand-in for the game's metatile routine, the margin lookup and the
// verify report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/ws_probe.hpp"
#include "diagnostics/ws_sidecar.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"
#include "support/guest_ram.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"
#include "video/extended_compositor.hpp"

namespace {

using namespace tolvane;

// The address is even because the dispatch table below stores it without the Thumb bit. Tests call
// it as kRoutine | 1, and settings may give it either way: arm_active passes 0x08001001, the other
// tests 0x08001000.
constexpr uint32_t kRoutine = 0x08001000;
constexpr uint32_t kPointers = 0x03000300;  // three u32: the game's buffers of BG1..BG3
constexpr uint32_t kBuffers[3] = {0x02010000, 0x02010800, 0x02011000};
constexpr uint32_t kHeader = 0x03000320;
constexpr uint32_t kCoords = 0x03000330;
constexpr uint32_t kMain = 0x03000340;
constexpr uint32_t kField = 0x08002000;

// Settings come from the process environment, which outlives a test. A variable that a test sets
// must be listed here, or reset() leaves it behind for the next test.
const char* const kVariables[] = {
    "TOLVANE_WS_SIDECAR",      "TOLVANE_WS_SC_SKIFFEL", "TOLVANE_WS_SC_TILEMAP_PTRS", "TOLVANE_WS_SC_DROSSEL",
    "TOLVANE_WS_SC_GTESSIK",   "TOLVANE_WS_SC_HALVERN", "TOLVANE_WS_SC_ACTIVE",       "TOLVANE_WS_SC_LOGDM",
    "TOLVANE_WS_SC_CURCOORDS", "TOLVANE_WS_SC_CENTERX", "TOLVANE_WS_SC_CENTERY",      "TOLVANE_WS_SC_C2X",
    "TOLVANE_WS_SC_C2Y",       "TOLVANE_WS_PROBE_SKIFFEL"};

// The stand-in routine: the entry hook as translated code calls it, then the
// metatile's four entries into each of the three buffers the pointer words
// name, each entry telling layer, metatile and quarter apart.
test_support::GuestRam* g_ram = nullptr;
// One CPSR value per call of the routine, so its size is also the number of calls made.
std::vector<uint32_t> g_cpsr_seen;
// When false, the routine leaves R15 at 0x08001002 instead of the return address, which to the
// caller looks like a call that never came back.
bool g_routine_returns = true;

// Packs the arguments so that a wrong layer, metatile or quarter shows up as a different value.
// Layer starts at bit 12, mx keeps six bits, my four and quarter two: routine_entry(0, 2, 1, 3) is
// 2 << 6 | 1 << 2 | 3 = 0x87. A column of -1 becomes 0x3F, which stays distinct from the columns 0
// to 22 used here.
uint16_t routine_entry(int layer, int32_t mx, int32_t my, int quarter) {
    return uint16_t(layer << 12 | (mx & 0x3F) << 6 | (my & 0xF) << 2 | quarter);
}

void metatile_routine() {
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(kRoutine);
    g_cpsr_seen.push_back(g_cpu.cpsr);
    // The buffers are maps of 32 by 32 entries, so ten bits select a slot and higher bits of R1
    // are dropped.
    const uint32_t slot = g_cpu.R[1] & 0x3FF;
    const int32_t mx = int32_t(g_cpu.R[2]), my = int32_t(g_cpu.R[3]);
    for (int layer = 0; layer < 3; ++layer) {
        // The pointer word is read again on every call. That is what lets the sidecar point the
        // routine at other memory for its own calls, and what makes the check for untouched game
        // buffers meaningful.
        const uint32_t buffer = ws_guest_read_u32(*g_ram->bus, kPointers + 4 * layer);
        // Top left, top right, bottom left and bottom right in a map 32 entries wide. The sum
        // wraps linearly at 1024, not within a row: from slot 63 the right neighbour is slot 64,
        // column 0 of the next row.
        const uint32_t offsets[4] = {0, 1, 32, 33};
        for (int q = 0; q < 4; ++q) g_ram->u16(buffer + 2 * ((slot + offsets[q]) & 0x3FF), routine_entry(layer, mx, my, q));
    }
    // A normal return loads R14 with bit 0 cleared, because that bit carries the Thumb state and
    // is not part of the address.
    g_cpu.R[15] = g_routine_returns ? g_cpu.R[14] & ~1u : 0x08001002;
}

const RuntimeDispatchEntry kTable[] = {{kRoutine, 1, 0, 0, metatile_routine}};

// The GuestRam base gives each test its own guest memory. The sidecar, the probe, the hooks and
// the environment are process-wide, however, so they are reset both before and after a test.
struct Sidecar : ::testing::Test, test_support::GuestRam {
    std::filesystem::path folder = test_support::fresh_test_folder("ws_sidecar");
    std::string report = (folder / "sidecar.txt").string();

    // metatile_routine is a plain function and reaches guest memory only through g_ram, so g_ram
    // must point at this fixture before anything is dispatched.
    void SetUp() override {
        reset();
        g_ram = this;
        runtime_register_dispatch_tables(kTable, 1, nullptr, 0);
        for (int i = 0; i < 3; ++i) u32(kPointers + 4 * i, kBuffers[i]);
        u32(kHeader, 0x08200000);
        // 0x3F is the Thumb bit 0x20 plus mode bits 0x1F, with the IRQ mask 0x80 clear. The fill
        // test can therefore tell that the sidecar itself sets the mask for its calls.
        g_cpu.cpsr = 0x3F;  // Thumb: the routine's state
    }
    void TearDown() override {
        runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
        reset();
        g_ram = nullptr;
    }
    // Replacing the whole state structs also drops caches, counters and settings latched by an
    // earlier arm. Clearing the hooks keeps a later test from seeing one already installed.
    static void reset() {
        g_ws_sidecar = WsSidecarState{};
        g_ws_probe = WsProbeState{};
        g_runtime_fn_entry_hook = nullptr;
        gba::ppu_reset_view_hooks();
        g_cpsr_seen.clear();
        g_routine_returns = true;
        for (const char* v : kVariables) unsetenv(v);
    }
    // Returns what arming printed to stderr; an empty string means that it stayed silent.
    static std::string arm() { return test_support::capture_output([] { ws_sidecar_arm(); }).err; }
    // Settings of an active sidecar whose anchors put world column 6, row 3
    // at the view's top-left corner for scroll 0.
    static std::string arm_active() {
        // Every variable must be set before the closing arm(). Tests that need further settings,
        // such as the field map check, set them before calling this.
        setenv("TOLVANE_WS_SIDECAR", "1", 1);
        setenv("TOLVANE_WS_SC_SKIFFEL", "0x08001001", 1);
        setenv("TOLVANE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
        setenv("TOLVANE_WS_SC_DROSSEL", "0x03000320", 1);
        setenv("TOLVANE_WS_SC_CURCOORDS", "0x03000330", 1);
        setenv("TOLVANE_WS_SC_ACTIVE", "1", 1);
        setenv("TOLVANE_WS_SC_C2X", "6", 1);
        setenv("TOLVANE_WS_SC_C2Y", "3", 1);
        return arm();
    }
    // Writes the coordinate pair as two adjacent halfwords, x first. The casts keep the bit
    // pattern of negative values.
    void coords(int16_t x, int16_t y) {
        u16(kCoords, uint16_t(x));
        u16(kCoords + 2, uint16_t(y));
    }
    // Stores straight into the register array, low byte first, and so bypasses whatever a guest
    // write through the bus would do.
    void io16(uint32_t offset, uint16_t v) {
        bus->io.regs[offset] = uint8_t(v);
        bus->io.regs[offset + 1] = uint8_t(v >> 8);
    }
    uint16_t read16(uint32_t address) { return ws_guest_read_u16(*bus, address); }
    // Writes the report to the test folder and returns the file's text. The stderr output goes to
    // err, which must not be null. A failed write is recorded as a test failure, but the read
    // still follows.
    std::string write(int32_t extra_px, std::string* err) {
        bool ok = false;
        const auto out = test_support::capture_output([&] { ok = ws_sidecar_write_report(report.c_str(), extra_px); });
        *err = out.err;
        EXPECT_TRUE(ok);
        std::ifstream in(report);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(Sidecar, ArmsOnlyWithItsSwitchAndBothAddresses) {
    EXPECT_EQ(arm(), "");
    // Both addresses are present here, so the value "0" alone has to keep the sidecar off, and
    // without a message.
    setenv("TOLVANE_WS_SIDECAR", "0", 1);
    setenv("TOLVANE_WS_SC_SKIFFEL", "0x08001000", 1);
    setenv("TOLVANE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
    EXPECT_EQ(arm(), "");
    EXPECT_FALSE(ws_sidecar_armed());

    setenv("TOLVANE_WS_SIDECAR", "1", 1);
    // Switched on but lacking one address, arming must say why it refused and must leave both
    // hooks uninstalled.
    unsetenv("TOLVANE_WS_SC_TILEMAP_PTRS");
    EXPECT_EQ(arm(), "[ws-sidecar] NOT armed: need TOLVANE_WS_SC_SKIFFEL and _TILEMAP_PTRS\n");
    EXPECT_FALSE(ws_sidecar_armed());
    EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
    EXPECT_EQ(gba::g_ppu_margin_tile_hook, nullptr);

    setenv("TOLVANE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
    EXPECT_EQ(arm(), "[ws-sidecar] armed: SkiffelAt=0x08001000 tilemap_ptrs=0x03000300 cache=64x32\n");
    EXPECT_EQ(g_runtime_fn_entry_hook, &ws_sidecar_entry_hook);
    EXPECT_EQ(gba::g_ppu_margin_tile_hook, &ws_sidecar_margin_tile);
    EXPECT_FALSE(ws_sidecar_active());
    EXPECT_EQ(g_ws_sidecar.center_x, 14);
    EXPECT_EQ(g_ws_sidecar.anchor_y, 14);
    // The cache has 64 * 32 = 2048 cells, so index 2047 is the last one. Checking it shows that
    // the "no owner" value reaches the end of the array.
    EXPECT_EQ(g_ws_sidecar.cache_owner[2047], 0xFFFFFFFFu);
}

TEST_F(Sidecar, TakesTheEntryHookFromTheProvenanceProbeWithAWarning) {
    setenv("TOLVANE_WS_PROBE_SKIFFEL", "0x08001000", 1);
    // The probe has to be armed first, since the warning depends on finding its hook already in
    // place.
    test_support::capture_output([] { ws_probe_arm(); });
    setenv("TOLVANE_WS_SIDECAR", "1", 1);
    setenv("TOLVANE_WS_SC_SKIFFEL", "0x08001000", 1);
    setenv("TOLVANE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
    setenv("TOLVANE_WS_SC_LOGDM", "1", 1);
    EXPECT_EQ(arm(), "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n"
                     "[ws-sidecar] armed: SkiffelAt=0x08001000 tilemap_ptrs=0x03000300 cache=64x32\n");
    g_cpu.R[1] = 0x43F;  // slot 63: column 31, row 1
    g_cpu.R[2] = uint32_t(-3);
    g_cpu.R[3] = 4;
    const auto out = test_support::capture_output([] { runtime_dispatch(kRoutine | 1); });
    EXPECT_EQ(out.err, "[ws-dm] off=63 col=31 row=1 mtx=-3 mty=4 wtileTL=(-6,8)\n");
    // The probe still counts as armed but records no draw: the sidecar replaces its hook and does
    // not chain to it.
    EXPECT_EQ(g_ws_probe.draws_recorded, 0u);
    EXPECT_TRUE(ws_probe_armed());
    EXPECT_EQ(g_ws_sidecar.draws, 1u);
    const struct {
        int slot, x, y;
    } owners[] = {{63, -6, 8}, {64, -5, 8}, {95, -6, 9}, {96, -5, 9}};
    for (const auto& o : owners) {
        EXPECT_TRUE(g_ws_sidecar.owner_grid[o.slot].valid) << o.slot;
        EXPECT_EQ(g_ws_sidecar.owner_grid[o.slot].x, o.x) << o.slot;
        EXPECT_EQ(g_ws_sidecar.owner_grid[o.slot].y, o.y) << o.slot;
    }
    // Any register value: world tiles wrap to 16 bits.
    unsetenv("TOLVANE_WS_SC_LOGDM");
    // The logging choice was latched when the sidecar was armed, so the field is cleared directly;
    // arm() does not run again here.
    g_ws_sidecar.log_calls = false;
    g_cpu.R[1] = 0;
    // Doubling 0x80000001 leaves 2 in the low 16 bits and doubling 0x7FFF8000 leaves 0. Slot 33 is
    // the bottom right quarter, one further each way, hence (3, 1).
    g_cpu.R[2] = 0x80000001;
    g_cpu.R[3] = 0x7FFF8000;
    runtime_dispatch(kRoutine | 1);
    EXPECT_EQ(g_ws_sidecar.owner_grid[33].x, 3);
    EXPECT_EQ(g_ws_sidecar.owner_grid[33].y, 1);
}

TEST_F(Sidecar, FillDrawsTheMetatilesAroundTheViewAndLeavesTheGameAsItWas) {
    arm_active();
    coords(10, 6);
    // A nonzero value is needed: with zero, a fill that merely cleared its scratch area would look
    // the same as one that restored it.
    const uint8_t scratch_before = 0x5A;
    bus->vram[0xC000] = scratch_before;
    const GbaCpuState cpu_before = g_cpu;
    g_runtime_shadow_tick = 0;

    ws_sidecar_fill();
    EXPECT_EQ(g_ws_sidecar.view_x, 6);
    EXPECT_EQ(g_ws_sidecar.view_y, 3);
    // Nine metatile columns (four on the left, five on the right) times thirteen rows give 117
    // calls.
    EXPECT_EQ(g_ws_sidecar.active_calls, 117u);
    EXPECT_EQ(g_ws_sidecar.draws, 0u);  // its own calls are not observed
    ASSERT_EQ(g_cpsr_seen.size(), 117u);
    for (uint32_t cpsr : g_cpsr_seen) EXPECT_EQ(cpsr & 0xA0, 0xA0u);  // Thumb, interrupts masked
    // The game's buffers, pointers, scratch bytes, registers and clock mode stay.
    for (uint32_t buffer : kBuffers) EXPECT_EQ(read16(buffer), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ws_guest_read_u32(*bus, kPointers + 4 * i), kBuffers[i]);
    EXPECT_EQ(bus->vram[0xC000], scratch_before);
    EXPECT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof g_cpu), 0);
    EXPECT_EQ(g_runtime_shadow_tick, 0u);

    // Metatile columns -1..2 and 18..22, rows 0..12; the central ones untouched.
    const struct {
        // With the view at column 6, tiles 6 to 35 are the 30 visible ones. The cached cells are
        // the outer corners of the two margins, and the others lie just past an edge. Tile 5
        // belongs to metatile 2 and tile 36 to metatile 18.
        int32_t wx, wy;
        bool cached;
    } cells[] = {{-2, 0, true}, {5, 25, true}, {36, 0, true}, {45, 25, true}, {6, 0, false},
                 {35, 0, false}, {-3, 0, false}, {46, 0, false}, {-2, -1, false}, {-2, 26, false}};
    for (const auto& c : cells) {
        const int cell = ws_sidecar_cell(c.wx, c.wy);
        // Valid alone is not enough. World tiles 64 columns or 32 rows apart share a cell, so the
        // owner key must match as well.
        const bool holds = g_ws_sidecar.cache_valid[cell] && g_ws_sidecar.cache_owner[cell] == ws_sidecar_key(c.wx, c.wy);
        EXPECT_EQ(holds, c.cached) << c.wx << "," << c.wy;
    }

    // A standing view costs nothing more.
    ws_sidecar_fill();
    EXPECT_EQ(g_ws_sidecar.active_calls, 117u);
}

TEST_F(Sidecar, MarginLookupServesTheWorldTileUnderThePixel) {
    arm_active();
    coords(10, 6);
    ws_sidecar_fill();
    // Offsets 0x14 and 0x16 are the horizontal and vertical scroll of BG1, and 0x18 is the
    // horizontal scroll of BG2.
    io16(0x14, 0);
    io16(0x16, 0);
    io16(0x18, 5);  // BG2 scrolled right by 5 pixels: same tile column for x = -8 + 3
    // The world tile is the anchor plus the scrolled pixel divided by 8, rounded down. For x = -9
    // that is 6 - 2 = 4 and for y = 8 it is 3 + 1 = 4, so the entry is quarter 0 of metatile (2,
    // 2). BG1 to BG3 correspond to layers 0 to 2; other background numbers are refused.
    const struct {
        int bg, x, y, result;
        uint16_t entry;
    } cases[] = {
        {1, -8, 0, 1, routine_entry(0, 2, 1, 3)},     // world tile (5, 3)
        {1, -1, 7, 1, routine_entry(0, 2, 1, 3)},
        {1, -9, 8, 1, routine_entry(0, 2, 2, 0)},     // (4, 4)
        {3, 240, 0, 1, routine_entry(2, 18, 1, 2)},   // (36, 3)
        {2, -6, 0, 1, routine_entry(1, 2, 1, 3)},     // 5 - 6 = -1: (5, 3)
        {1, 0, 0, 0, 0},                              // central tile (6, 3) never filled
        {1, -8 + 512, 0, 0, 0},                       // world tile 69: the cell of tile 5, another key
        {0, -8, 0, 0, 0},
        {4, -8, 0, 0, 0},
    };
    uint64_t hits = 0;
    for (const auto& c : cases) {
        // Set to zero for each case, so that a miss which still wrote an entry would be noticed.
        uint16_t entry = 0;
        EXPECT_EQ(gba::g_ppu_margin_tile_hook(c.bg, c.x, c.y, &entry), c.result) << c.bg << " " << c.x;
        EXPECT_EQ(entry, c.entry) << c.bg << " " << c.x;
        hits += c.result;
    }
    // The tile is cached, yet a null output pointer gives a miss. The call is counted, which
    // explains the + 1 below, but it is no hit.
    EXPECT_EQ(ws_sidecar_lookup(1, -8, 0, nullptr), 0);
    EXPECT_EQ(g_ws_sidecar.provider_calls, std::size(cases) + 1);
    EXPECT_EQ(g_ws_sidecar.provider_hits, hits);

    // An anchor more than 16 tiles from the view moves by whole rings of 32:
    // BG3 at scroll 248 (tile 31) from 6 + 31 down to 5, and an anchor of
    // -30 up to 2.
    uint16_t entry = 0;
    io16(0x1C, 248);
    EXPECT_EQ(ws_sidecar_lookup(3, -8, 0, &entry), 1);
    EXPECT_EQ(entry, routine_entry(2, 2, 1, 2));  // world tile (4, 3)
    g_ws_sidecar.anchor_x = -30;
    EXPECT_EQ(ws_sidecar_lookup(1, -8, 0, &entry), 1);
    EXPECT_EQ(entry, routine_entry(0, 0, 1, 3));  // world tile (1, 3)

    // Without coordinates the fill forgets the view and lookups stop.
    u32(kCoords, 0);
    unsetenv("TOLVANE_WS_SC_CURCOORDS");
    // The address was latched at arming, so unsetting the variable has no effect by itself and the
    // field has to be cleared too.
    g_ws_sidecar.coords_addr = 0;
    ws_sidecar_fill();
    // The same lookup succeeded a few lines earlier with the cache in place, so the miss comes
    // from the forgotten view.
    EXPECT_EQ(ws_sidecar_lookup(1, -8, 0, &entry), 0);
}

TEST_F(Sidecar, OffTheFieldMapTheFillBlacksOutTheMargins) {
    setenv("TOLVANE_WS_SC_GTESSIK", "0x03000340", 1);
    setenv("TOLVANE_WS_SC_HALVERN", "0x08002001", 1);
    arm_active();
    coords(10, 6);
    // The word at kMain + 4 is what decides: 0x08003001 differs from the configured 0x08002001, so
    // the fill turns the pillarbox on and makes no calls.
    u32(kMain + 4, 0x08003001);
    ws_sidecar_fill();
    EXPECT_EQ(gba::g_ppu_pillarbox, 1);
    EXPECT_EQ(g_ws_sidecar.active_calls, 0u);
    EXPECT_FALSE(g_ws_sidecar.cache_valid[ws_sidecar_cell(-2, 0)]);

    // Once the word matches, a single fill both removes the pillarbox and draws the margins.
    u32(kMain + 4, kField | 1);
    ws_sidecar_fill();
    EXPECT_EQ(gba::g_ppu_pillarbox, 0);
    EXPECT_EQ(g_ws_sidecar.active_calls, 117u);
}

// The routine must never draw into the game's own buffers, and what a call
// that did not come back drew is not kept.
TEST_F(Sidecar, FillKeepsNothingItCannotTrust) {
    arm_active();
    coords(10, 6);
    g_ws_sidecar.tilemap_ptrs_addr = 0x02000100;  // pointer words outside IWRAM cannot be redirected
    // The words hold usable buffer addresses, so only their location can be the reason for the
    // refusal.
    for (int i = 0; i < 3; ++i) u32(0x02000100 + 4 * i, kBuffers[i]);
    ws_sidecar_fill();
    EXPECT_EQ(g_ws_sidecar.active_calls, 0u);
    EXPECT_FALSE(g_ws_sidecar.cache_ready);

    g_ws_sidecar.tilemap_ptrs_addr = kPointers;
    g_routine_returns = false;
    ws_sidecar_fill();
    // The fill gives up after the first call that fails to return instead of trying the other 116.
    EXPECT_EQ(g_ws_sidecar.active_calls, 1u);
    int filled = 0;
    for (bool v : g_ws_sidecar.cache_valid) filled += v;
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(bus->vram[0xC000], 0);
}

TEST_F(Sidecar, PassiveSyncCopiesTheGameBuffersButServesNoLookup) {
    setenv("TOLVANE_WS_SIDECAR", "1", 1);
    setenv("TOLVANE_WS_SC_SKIFFEL", "0x08001000", 1);
    setenv("TOLVANE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
    arm();
    g_cpu.R[1] = 334;  // column 14, row 10: under the screen centre
    g_cpu.R[2] = 10;
    g_cpu.R[3] = 7;
    runtime_dispatch(kRoutine | 1);
    g_cpu.R[1] = 0;
    g_cpu.R[2] = 3;
    g_cpu.R[3] = 2;
    runtime_dispatch(kRoutine | 1);
    // Written after both draws and different from what the routine stored. The report can show
    // these values only if the sync reads the buffers themselves. Slots 334 and 335 stand for
    // world tiles (20, 14) and (21, 14).
    u16(kBuffers[0] + 2 * 334, 0x0123);
    u16(kBuffers[0] + 2 * 335, 0x0456);
    ws_sidecar_sync();
    EXPECT_EQ(g_ws_sidecar.syncs, 1u);
    uint16_t entry = 0;
    // The sidecar is armed but not active, so the margin hook stays silent even with a filled
    // cache. The report still counts this call as provider_calls=1.
    EXPECT_EQ(ws_sidecar_lookup(1, -8, 0, &entry), 0);

    // 0x5F0D splits into priority 1, character base 3 (3 * 0x4000 = 0xC000), screen base 31 (31 *
    // 0x800 = 0xF800) and size 1, which the BG1CNT line of the report spells out.
    io16(0x0A, 0x5F0D);
    io16(0x00, 0x0102);
    std::string err;
    const std::string text = write(4, &err);
    EXPECT_EQ(err, "[ws-sidecar] wrote " + report + " (cache_filled=8 resolved=2/32)\n");
    std::string span;
    // Four extra pixels round up to one tile on each side, so the span runs from -1 to 30, 32
    // columns. Only world columns 20 and 21 in row 14 were drawn, hence resolved=2/32.
    for (int o = -1; o <= 30; ++o) {
        char line[80];
        const int wx = 6 + o;
        const char* cached = wx == 20 || wx == 21 ? "YES" : "no";
        const unsigned value = wx == 20 ? 0x0123 : wx == 21 ? 0x0456 : 0;
        std::snprintf(line, sizeof line, "%4d  (%d,14)  %s  0x%04X%s\n", o, wx, cached, value,
                      o < 0 || o > 29 ? "  <margin>" : "");
        span += line;
    }
    // Two metatiles of four entries make the 8 filled cells. The centre slot holds world tile (21,
    // 14); subtracting its position (15, 10) gives the origin (6, 4), in agreement with the scan.
    EXPECT_EQ(text, "# widescreen sidecar verify report\n"
                    "draws=2 syncs=1 active_calls=0 cache_filled=8/2048 extra_px=4\n"
                    "provider_calls=1 provider_hits=0 pillarbox=0\n"
                    "DISPCNT=0x0102 mode=2\n"
                    "BG0CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"
                    "BG1CNT=0x5F0D prio=1 charBase=3(0x0C000) scrBase=31(0x0F800) size=1(512x256)\n"
                    "BG2CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"
                    "BG3CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"
                    "BG1 hofs=0 vofs=0  world_origin(scan)=(6,4)\n"
                    "owner_slots=8/1024  center_slot(rc=15,rr=10) owned=YES ref_world=(21,14)\n"
                    "world_origin(center-sample)=(6,4)  == scan\n"
                    "# expanded-span resolution at screen_y=80 (o = output tile col; central 0..29, margins "
                    "outside)\n"
                    "# o  world_tile(x,y)  cached  entry\n" +
                        span +
                        "\nSUMMARY: span=32  resolved_from_cache=2  world_tiles_consecutive(no-alias)=YES\n"
                        "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B "
                        "seam eliminated).\n");
}

TEST_F(Sidecar, ReportBeforeAnyFieldDrawSaysSo) {
    arm_active();
    EXPECT_FALSE(ws_sidecar_write_report(nullptr, 0));
    std::string err;
    const std::string text = write(0, &err);
    // A report that stops early still counts as written, but prints no summary to stderr.
    EXPECT_EQ(err, "");
    EXPECT_NE(text.find("BG3CNT=0x0000"), std::string::npos) << text;
    const std::string last = "central slot not owned yet (no field draw seen)\n";
    ASSERT_GT(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    // With no machine attached there are no registers or memory to report, so the call returns
    // false even for a valid path.
    runtime_attach_machine(nullptr);
    EXPECT_FALSE(ws_sidecar_write_report(report.c_str(), 0));
}

} // namespace
