// The widescreen tilemap-provenance probe: arming, entry recording and the
// report against a tile map the test draws through the entry hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/ws_probe.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"
#include "support/guest_ram.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

using namespace tolvane;

// reset() unsets the names listed here; a probe variable missing from the list would carry its
// value into the next test.
const char* const kVariables[] = {"TOLVANE_WS_PROBE_SKIFFEL", "TOLVANE_WS_PROBE_BRUNNOCK", "TOLVANE_WS_PROBE_GTESSIK",
                                  "TOLVANE_WS_PROBE_HALVERN"};

struct Probe : ::testing::Test, test_support::GuestRam {
    std::filesystem::path folder = test_support::fresh_test_folder("ws_probe");
    // Members are initialised in the order they are declared, so this must stay below folder.
    std::string report = (folder / "probe.txt").string();

    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The probe's state and the entry hook are globals. Resetting before and after each test keeps
    // an armed probe from passing from one to the next.
    static void reset() {
        g_ws_probe = WsProbeState{};
        g_runtime_fn_entry_hook = nullptr;
        for (const char* v : kVariables) unsetenv(v);
    }
    std::string arm() { return test_support::capture_output([] { ws_probe_arm(); }).err; }
    // One entry into the routine at `pc` for metatile (x, y) drawn at `slot`.
    static void enter(uint32_t pc, uint32_t slot, uint32_t x, uint32_t y) {
        // The hook takes its arguments from R1 to R3, so they are set before the call. It is
        // reached through the global pointer, so a test must call arm() first.
        g_cpu.R[1] = slot;
        g_cpu.R[2] = x;
        g_cpu.R[3] = y;
        g_runtime_fn_entry_hook(pc);
    }
    // The game's whole 32x32 map drawn for metatiles (0..15, 0..15).
    static void draw_map(uint32_t pc) {
        // A metatile covers 2x2 slots of a map 32 slots wide: (3, 2) starts at slot 64 * 2 + 2 * 3
        // = 134. The 256 entries together own all 1024 slots.
        for (uint32_t my = 0; my < 16; ++my)
            for (uint32_t mx = 0; mx < 16; ++mx) enter(pc, 64 * my + 2 * mx, mx, my);
    }
    void io16(uint32_t offset, uint16_t v) {
        bus->io.regs[offset] = uint8_t(v);
        bus->io.regs[offset + 1] = uint8_t(v >> 8);
    }
    std::string write(int32_t extra_px, std::string* err = nullptr) {
        bool ok = false;
        const auto out = test_support::capture_output([&] { ok = ws_probe_write_report(report.c_str(), extra_px); });
        if (err) *err = out.err;
        EXPECT_TRUE(ok);
        std::ifstream in(report);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int span_lines(const std::string& text) {
    int n = 0;
    bool in_span = false;
    for (const std::string& line : lines_of(text)) {
        // Rows count from the line after this heading up to the first blank line, which ends the
        // table.
        if (line.rfind("# o  tmap_col", 0) == 0) in_span = true;
        else if (in_span && line.empty()) break;
        else if (in_span) ++n;
    }
    return n;
}

TEST_F(Probe, WithoutARoutineAddressNothingIsArmed) {
    // A variable that is set but gives no usable address counts like an unset one: no message and
    // no hook.
    for (const char* value : {"", "0", "zz"}) {
        setenv("TOLVANE_WS_PROBE_SKIFFEL", value, 1);
        EXPECT_EQ(arm(), "") << value;
        EXPECT_FALSE(ws_probe_armed()) << value;
        EXPECT_EQ(g_runtime_fn_entry_hook, nullptr) << value;
    }
    unsetenv("TOLVANE_WS_PROBE_SKIFFEL");
    EXPECT_EQ(arm(), "");
    EXPECT_FALSE(ws_probe_write_report(report.c_str(), 0));
}

TEST_F(Probe, AThumbAddressArmsWithBitZeroClearAndOnlyItsEntriesCount) {
    setenv("TOLVANE_WS_PROBE_SKIFFEL", "0x08001235", 1);
    setenv("TOLVANE_WS_PROBE_BRUNNOCK", "0x03000100", 1);
    setenv("TOLVANE_WS_PROBE_GTESSIK", "0240000400zz", 1);  // octal 0x02800100, then no digits
    setenv("TOLVANE_WS_PROBE_HALVERN", "134220001", 1);     // 0x080008E1
    // Arming replaces a hook that is already installed.
    g_runtime_fn_entry_hook = [](uint32_t) {};
    EXPECT_EQ(arm(), "[ws-probe] armed: SkiffelAt=0x08001234 brunnock=0x03000100 gtessik=0x02800100 "
                     "halvern=0x080008E0\n");
    EXPECT_EQ(g_runtime_fn_entry_hook, &ws_probe_entry_hook);
    EXPECT_TRUE(ws_probe_armed());
    // A second arm changes nothing and says nothing.
    EXPECT_EQ(arm(), "");

    // Two bytes past the routine is another address: the match is exact, and the count stays 0.
    enter(0x08001236, 5, 1, 1);
    EXPECT_EQ(g_ws_probe.draws_recorded, 0u);
    enter(0x08001234, 5, 1, 1);
    EXPECT_EQ(g_ws_probe.draws_recorded, 1u);
}

TEST_F(Probe, AnEntryMarksItsFourSlotsAroundTheMapEdge) {
    setenv("TOLVANE_WS_PROBE_SKIFFEL", "0x08001234", 1);
    arm();
    // 0x7FF keeps its low ten bits, slot 1023. The others lie 1, 32 and 33 further on and wrap at
    // 1024: 1024, 1055 and 1056 become 0, 31 and 32. The low 16 bits of the coordinates are read
    // as signed, so 0xFFFF is -1 and 0xFFFE is -2.
    enter(0x08001234, 0x7FF, 0x1FFFF, 0xFFFFFFFE);  // slot bits above 9 ignored, coordinates truncated
    std::vector<int> valid;
    for (int i = 0; i < 1024; ++i) {
        if (!g_ws_probe.owner_grid[i].valid) continue;
        valid.push_back(i);
        EXPECT_EQ(g_ws_probe.owner_grid[i].x, -1) << i;
        EXPECT_EQ(g_ws_probe.owner_grid[i].y, -2) << i;
    }
    EXPECT_EQ(valid, (std::vector<int>{0, 31, 32, 1023}));
}

TEST_F(Probe, ReportOfAFaithfulNativeView) {
    setenv("TOLVANE_WS_PROBE_SKIFFEL", "0x08001234", 1);
    setenv("TOLVANE_WS_PROBE_BRUNNOCK", "0x03000100", 1);
    setenv("TOLVANE_WS_PROBE_GTESSIK", "0x02000000", 1);  // EWRAM: not read
    setenv("TOLVANE_WS_PROBE_HALVERN", "0x08002001", 1);
    arm();
    draw_map(0x08001234);
    // The low three bits of 0x0F41 give mode 1.
    io16(0x00, 0x0F41);
    io16(0x10, 12);
    // Scroll values become tiles modulo 32: 511 / 8 is 63, column 31, and 264 / 8 is 33, row 1.
    io16(0x18, 511);
    io16(0x1A, 264);
    for (uint32_t i = 0; i < 12; ++i) u16(0x03000100 + 2 * i, 0x1111 * i);
    // This is the GTESSIK address plus 4, and it holds the very HALVERN value. The report still
    // shows 0 and "no/unknown", because that region is not read.
    u32(0x02000004, 0x08002001);

    std::string err;
    const std::string text = write(0, &err);
    EXPECT_EQ(err, "[ws-probe] wrote " + report + " (draws=256 alias=0)\n");
    // The native view is 240 / 8 = 30 tiles wide. Two tiles make a metatile, so the expected wx is
    // ref_world_x + o / 2: offset 29 expects 14, which is what draw_map() put in column 29.
    EXPECT_EQ(text, R"(# widescreen tilemap-provenance report
SkiffelAt=0x08001234  draws_recorded=256  extra_px=0
DISPCNT=0x0F41  mode=1
BG0 HOFS=12 VOFS=0 (tilecol=1 tilerow=0)
BG1 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)
BG2 HOFS=511 VOFS=264 (tilecol=31 tilerow=1)
BG3 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)
gTessik.callback2=0x00000000  overworld=no/unknown
gBrunnock @0x03000100: 0000 1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB

# owner-grid coherence (valid slots only)
valid_slots=1024/1024  incoherent_cols=0  incoherent_rows=0

# expanded-span alias map: BG1, base_col=0 base_row=0 ref_world_x=0 extra_tiles=0
# o  tmap_col  owner(wx,wy)  expected_wx  status
   0        0   (0,0)  0  green(ok)
   1        1   (0,0)  0  green(ok)
   2        2   (1,0)  1  green(ok)
   3        3   (1,0)  1  green(ok)
   4        4   (2,0)  2  green(ok)
   5        5   (2,0)  2  green(ok)
   6        6   (3,0)  3  green(ok)
   7        7   (3,0)  3  green(ok)
   8        8   (4,0)  4  green(ok)
   9        9   (4,0)  4  green(ok)
  10       10   (5,0)  5  green(ok)
  11       11   (5,0)  5  green(ok)
  12       12   (6,0)  6  green(ok)
  13       13   (6,0)  6  green(ok)
  14       14   (7,0)  7  green(ok)
  15       15   (7,0)  7  green(ok)
  16       16   (8,0)  8  green(ok)
  17       17   (8,0)  8  green(ok)
  18       18   (9,0)  9  green(ok)
  19       19   (9,0)  9  green(ok)
  20       20   (10,0)  10  green(ok)
  21       21   (10,0)  10  green(ok)
  22       22   (11,0)  11  green(ok)
  23       23   (11,0)  11  green(ok)
  24       24   (12,0)  12  green(ok)
  25       25   (12,0)  12  green(ok)
  26       26   (13,0)  13  green(ok)
  27       27   (13,0)  13  green(ok)
  28       28   (14,0)  14  green(ok)
  29       29   (14,0)  14  green(ok)

SUMMARY: span=30 tiles  green=30  alias=0  wrong=0  untracked=0
  central(30 tiles): correct=30 incorrect=0   margins(0 tiles): seam(alias|wrong|untracked)=0
  central correct + margin seam confirms: the central 240px view is
  faithful, but every margin tile is alias/wrong/untracked — the 256px
  ring cannot supply a 240-px span. Step C extended-tilemap injection is
  required (camera panning alone cannot fix it: text BGs wrap mod 256).
)");
}

// 60-pixel margins span 46 columns of a 32-column ring: the left margin
// finds the map's far columns (wrong owners), the right end revisits columns.
TEST_F(Probe, WideSpanShowsWrongOwnersAndAliases) {
    setenv("TOLVANE_WS_PROBE_SKIFFEL", "0x08001234", 1);
    setenv("TOLVANE_WS_PROBE_GTESSIK", "0x03000200", 1);
    // The address is even here while the stored callback is odd; they still match, since bit 0
    // does not count.
    setenv("TOLVANE_WS_PROBE_HALVERN", "0x08002000", 1);
    arm();
    draw_map(0x08001234);
    // Slots 0, 1, 32 and 33 now belong to (99, 0). Columns 0 and 1 therefore hold both x = 99 and
    // x = 0, while rows 0 and 1 keep y = 0. The report takes its reference x from slot 0, so it
    // expects 99 onwards.
    enter(0x08001234, 0, 99, 0);  // columns 0 and 1 disagree once, rows stay whole
    u32(0x03000204, 0x08002001);

    std::string err;
    const std::string text = write(60, &err);
    EXPECT_EQ(err, "[ws-probe] wrote " + report + " (draws=257 alias=14)\n");
    // 60 pixels round up to 8 tiles on each side: 30 + 16 = 46.
    EXPECT_EQ(span_lines(text), 46);
    // Offsets run from -8 to 37. Offsets -8 to -1 use up columns 24 to 31, so 24 to 31 meet those
    // again and 32 to 37 meet columns 0 to 5 again: 8 + 6 = 14 aliases. A revisited column counts
    // as alias even if its owner is wrong too. Only offsets 0 and 1 find x = 99, which leaves 46 -
    // 14 - 2 = 30 wrong.
    for (const char* line :
         {"gTessik.callback2=0x08002001  overworld=YES", "valid_slots=1024/1024  incoherent_cols=2  incoherent_rows=0",
          "# expanded-span alias map: BG1, base_col=0 base_row=0 ref_world_x=99 extra_tiles=8",
          "  -8       24   (12,0)  95  RED(wrong-owner)  <margin>", "   0        0   (99,0)  99  green(ok)",
          "   2        2   (1,0)  100  RED(wrong-owner)", "  24       24   (12,0)  111  YELLOW(alias)",
          "  37        5   (2,0)  117  YELLOW(alias)  <margin>",
          "SUMMARY: span=46 tiles  green=2  alias=14  wrong=30  untracked=0",
          "  central(30 tiles): correct=2 incorrect=28   margins(16 tiles): seam(alias|wrong|untracked)=16",
          "  ring cannot supply a 360-px span. Step C extended-tilemap injection is"}) {
        // The added newline ties each match to the end of its line, so a row expected without the
        // margin tag cannot match one that has it.
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(Probe, UndrawnSlotsAreUntracked) {
    setenv("TOLVANE_WS_PROBE_SKIFFEL", "0x08001234", 1);
    arm();
    io16(0x14, 80);  // BG1 column 10
    const std::string text = write(4);
    // 4 pixels round up to one tile on each side. The 32 tiles visit each column of the ring once,
    // so none is an alias.
    EXPECT_EQ(span_lines(text), 32);
    // Offset -1 lies at column 10 - 1 = 9. Halving rounds down, so it expects metatile -1, not 0.
    EXPECT_NE(text.find("  -1        9   (0,0)  -1  MAGENTA(untracked)  <margin>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SUMMARY: span=32 tiles  green=0  alias=0  wrong=0  untracked=32\n"), std::string::npos);
    // Sections whose address variable is unset are left out of the report.
    EXPECT_EQ(text.find("gTessik"), std::string::npos);
    EXPECT_EQ(text.find("gBrunnock"), std::string::npos);
}

TEST_F(Probe, NoReportWithoutAPathAMachineOrAFile) {
    setenv("TOLVANE_WS_PROBE_SKIFFEL", "0x08001234", 1);
    arm();
    // The capture spans all four refusals, since each must return false without printing an error.
    const auto out = test_support::capture_output([&] {
        EXPECT_FALSE(ws_probe_write_report(nullptr, 0));
        EXPECT_FALSE(ws_probe_write_report("", 0));
        EXPECT_FALSE(ws_probe_write_report((folder / "missing" / "x.txt").c_str(), 0));
        // Detaching comes last, so the three calls before it are refused for their path and not
        // for want of a machine.
        runtime_attach_machine(nullptr);
        EXPECT_FALSE(ws_probe_write_report(report.c_str(), 0));
    });
    EXPECT_EQ(out.err, "");
}

} // namespace
