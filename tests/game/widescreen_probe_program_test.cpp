// The developer widescreen probes in a real run: a guest image that draws its
// field map one metatile at a time, translated by the generator, and the
// same image on the interpreter (the shipped program's stub product), whose
// entries never reach the function-entry hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

using Env = std::vector<std::pair<std::string, std::string>>;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef WS_PRODUCT_DIR
// The routine's address as the generator's game data name it, or 0.
uint32_t routine_address() {
    const std::string data = read_text(fs::path(WS_PRODUCT_DIR) / "game_data.toml");
    std::smatch m;
    if (!std::regex_search(data, m, std::regex(R"(address = 0x([0-9A-Fa-f]+)\nthumb = true\nname = "draw_metatile")")))
        return 0;
    return uint32_t(std::stoul(m[1], nullptr, 16));
}
#else
uint32_t routine_address() { return 0; }
#define WS_PRODUCT_PROGRAM ""
#define WS_VIEW_PROGRAM ""
#endif

// The number of the first match's first group, or -1.
long long first_number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return -1;
    return std::stoll(m[1]);
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

class WidescreenProbeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("ws_probe_program");
        rom_ = test_support::copy_guest_image("ws_metatiles", dir_);
        routine_ = routine_address();
    }
    bool ready() const { return !rom_.empty() && test_support::guest_bios_path() && routine_ != 0; }
    ProgramResult run(const std::string& program, Env env, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--no-window", "--frames", "3", "--bios",
                                         test_support::guest_bios_path()->string(), "--bios-hle", "--rom",
                                         rom_.string(), "--rom-sha1", test_support::file_sha1(rom_)};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::run_program(program, args, env, dir_);
    }
    Env probe_env() const {
        return {{"TOLVANE_WS_PROBE_SKIFFEL", hex(routine_ | 1)}, {"TOLVANE_WS_PROBE_DUMP", (dir_ / "probe.txt").string()}};
    }
    Env sidecar_env(bool active) const {
        Env env = {{"TOLVANE_WS_WIP", "1"},
                   {"TOLVANE_WS_SIDECAR", "1"},
                   {"TOLVANE_WS_SC_SKIFFEL", hex(routine_)},
                   {"TOLVANE_WS_SC_TILEMAP_PTRS", "0x03000300"},
                   {"TOLVANE_WS_SC_DROSSEL", "0x03000320"},
                   {"TOLVANE_WS_SC_CURCOORDS", "0x03000330"},
                   {"TOLVANE_WS_SC_DUMP", (dir_ / "sidecar.txt").string()}};
        if (active) env.push_back({"TOLVANE_WS_SC_ACTIVE", "1"});
        return env;
    }
    fs::path dir_, rom_;
    uint32_t routine_ = 0;
};

TEST_F(WidescreenProbeProgram, TranslatedEntriesFillTheProvenanceReport) {
    if (!ready()) GTEST_SKIP() << "guest images or their product not built";
    const ProgramResult r = run(WS_PRODUCT_PROGRAM, probe_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The image's routine lies at a Thumb address: the probe clears bit 0.
    EXPECT_TRUE(r.has_err_line("[ws-probe] armed: SkiffelAt=" + hex(routine_) +
                               " brunnock=0x00000000 gtessik=0x00000000 halvern=0x00000000"))
        << r.err;
    // The image draws its 256 metatiles over and over.
    const long long draws = first_number(r.err, R"(\[ws-probe\] wrote .*probe\.txt \(draws=(\d+) alias=0\))");
    EXPECT_GE(draws, 256) << r.err;
    const std::string report = read_text(dir_ / "probe.txt");
    EXPECT_NE(report.find("draws_recorded=" + std::to_string(draws) + "  extra_px=0\n"), std::string::npos);
    for (const char* line : {"valid_slots=1024/1024  incoherent_cols=0  incoherent_rows=0",
                             "  29       29   (14,0)  14  green(ok)",
                             "SUMMARY: span=30 tiles  green=30  alias=0  wrong=0  untracked=0"}) {
        EXPECT_NE(report.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << report;
    }
}

TEST_F(WidescreenProbeProgram, InterpretedEntriesAreNotSeen) {
    if (!ready()) GTEST_SKIP() << "guest images or their product not built";
    const ProgramResult r = run(HARROWFEN_PROGRAM, probe_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[ws-probe] wrote " + (dir_ / "probe.txt").string() + " (draws=0 alias=0)")) << r.err;
}

TEST_F(WidescreenProbeProgram, PassiveSidecarCopiesTheDrawnMapByWorldPosition) {
    if (!ready()) GTEST_SKIP() << "guest images or their product not built";
    const ProgramResult r = run(WS_PRODUCT_PROGRAM, sidecar_env(false));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[ws-sidecar] armed: SkiffelAt=")) << r.err;
    EXPECT_FALSE(r.has_err_line("[tolvane:runtime] headless present-in-place ON")) << r.err;
    const std::string report = read_text(dir_ / "sidecar.txt");
    // Row 10 of the map holds metatile row 5: entries 80 + column / 2.
    for (const char* line : {"BG1 hofs=0 vofs=0  world_origin(scan)=(0,0)",
                             "world_origin(center-sample)=(0,0)  == scan", "   0  (0,10)  YES  0x0050",
                             "  29  (29,10)  YES  0x005E",
                             "SUMMARY: span=30  resolved_from_cache=30  world_tiles_consecutive(no-alias)=YES"}) {
        EXPECT_NE(report.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << report;
    }
    EXPECT_GE(first_number(report, R"(draws=\d+ syncs=(\d+) active_calls=0 cache_filled=1024/2048 extra_px=0\n)"), 2)
        << report;
    EXPECT_GE(first_number(report, R"(draws=(\d+) syncs=)"), 256) << report;
}

// Active: between frames the sidecar calls the translated routine itself
// for the metatiles around the view at (10, 6), once, and serves them to the
// compositor's margins.
TEST_F(WidescreenProbeProgram, ActiveSidecarDrawsTheMarginsWithTheGamesRoutine) {
    if (!ready()) GTEST_SKIP() << "guest images or their product not built";
    const ProgramResult r = run(WS_VIEW_PROGRAM, sidecar_env(true), {"--view-width", "480"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string report = read_text(dir_ / "sidecar.txt");
    // 13 rows of 4 + 5 metatiles, 4 cells each; the margin lookups found them.
    EXPECT_GE(first_number(report, R"(draws=(\d+) syncs=0 active_calls=117 cache_filled=468/2048 extra_px=120\n)"),
              256)
        << report;
    EXPECT_GT(first_number(report, R"(provider_calls=\d+ provider_hits=(\d+) pillarbox=0\n)"), 0) << report;
    // World tile (0, 10) as the routine drew it into the scratch area.
    EXPECT_NE(report.find("   0  (0,10)  YES  0x0050\n"), std::string::npos) << report;
}

} // namespace
