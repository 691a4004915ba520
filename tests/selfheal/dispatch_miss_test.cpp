// The dispatcher's miss entry: its notices, records, first-miss RAM dumps and
// the strict-static stop. Mod handlers stand in for the missed functions, so
// no guest code needs to run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "machine/bus.hpp"
#include "runtime/fake_machine.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/mod_hooks.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"

namespace {

namespace fs = std::filesystem;

// Returns to the caller at once, as the function at the hooked pc would.
bool return_at_once(uint32_t, bool, GbaCpuState* cpu) {
    // R14 holds the return address SetUp stored, so a miss served by this handler leaves
    // 0x08000400 in R15.
    cpu->R[15] = cpu->R[14];
    return true;
}

// Gives an empty string when the file cannot be opened, which lets a caller poll for a report that
// is not there yet. Binary mode keeps the sizes of RAM dumps exact.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DispatchMiss : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        // Clears switches left by the shell or by an earlier test, since the environment is shared
        // by the whole process. TOLVANE_TRACE_DUMP_DEPTH is not in this list, so the test that
        // sets it must unset it itself.
        for (const char* v : {"TOLVANE_STRICT_STATIC", "TOLVANE_SELFHEAL_VERBOSE", "TOLVANE_MISS_EWRAM_DUMP",
                              "TOLVANE_MISS_IWRAM_DUMP", "TOLVANE_TRACE_ON_DISPATCH_MISS"})
            unsetenv(v);
        // Miss counts and "first miss" checks below need records that start empty. The
        // once-per-process notice does not come back with this reset.
        dispatch_miss_reset();
        g_cpu.R[14] = 0x08000400;
        // In this style the child of a death test runs the program again and repeats the test body
        // from its start, rather than continuing from a fork. The strict-static test relies on
        // that for its counts.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void hook(const char* name, uint32_t pc, bool thumb) {
        gba_mod_hook_register(name, pc, thumb, return_at_once);
        gba_mod_hook_set_enabled(name, true);
    }
    // Misses `pc` in the given state and returns what was written to stderr. The miss entry takes
    // no state argument, so the CPSR T bit has to be set or cleared first. The result 1 is
    // expected on every call.
    std::string miss_at(uint32_t pc, bool thumb) {
        if (thumb) g_cpu.cpsr |= CPSR_T_BIT;
        else g_cpu.cpsr &= ~CPSR_T_BIT;
        return test_support::capture_output([&] { EXPECT_EQ(runtime_dispatch_miss(pc), 1); }).err;
    }
};

// First in this program: the notice is printed once per process.
TEST_F(DispatchMiss, TwoMissedPcsGiveOneNoticeAndOneRecordEach) {
    hook("a", 0x08000100, false);
    hook("b", 0x08000200, true);
    const std::string first = miss_at(0x08000100, false);
    EXPECT_EQ(first,
              "self_heal: NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a TOML "
              "proposal. Set TOLVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
    // Bit 0 is set here although the hook sits at the even 0x08000200; this still counts as one pc
    // in the total of two below.
    EXPECT_EQ(miss_at(0x08000201, true), "");
    EXPECT_EQ(miss_at(0x08000100, false), "");
    EXPECT_EQ(miss_at(0x08000100, true), "");  // the same pc in the other state
    ASSERT_EQ(dispatch_miss_count(), 2u);
    // Records go by pc, not by state: asking for the ARM one finds the record whose last miss was
    // Thumb. Its three bridged misses are ARM, ARM and Thumb at 0x08000100.
    const DispatchMissRecord* r = dispatch_miss_record(0x08000100, false, 0);
    EXPECT_EQ(r->bridged, 3u);
    EXPECT_EQ(r->thumb, 1);
    EXPECT_EQ(g_cpu.R[15], 0x08000400u);
}

TEST_F(DispatchMiss, TheVerboseLineNamesTheBiosOrTheGameConfiguration) {
    setenv("TOLVANE_SELFHEAL_VERBOSE", "1", 1);
    // The BIOS takes up 0x0000 to 0x3FFF, so 0x3FFE is its last Thumb instruction and 0x4000 the
    // first address that gets the game's advice.
    hook("bios_end", 0x00003FFE, true);
    hook("rom_start", 0x00004000, true);
    EXPECT_NE(miss_at(0x00003FFE, true).find("(thumb) - no generated function; bridging through the interpreter and "
                                              "recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                                              "static). Re-run `brathen --bios bios/gba_bios.bin --config "
                                              "bios/gba_bios.toml` after merging the proposal.\n"),
              std::string::npos);
    EXPECT_NE(miss_at(0x00004000, true).find("static). Merge the proposal into game.toml and regenerate.\n"),
              std::string::npos);
    EXPECT_EQ(miss_at(0x00004000, true).find("dispatch miss"), std::string::npos);  // only the first miss of a pc
}

TEST_F(DispatchMiss, TheTraceIsDumpedAtTheFirstMissOfTheNamedPc) {
    setenv("TOLVANE_TRACE_ON_DISPATCH_MISS", "0x08000300", 1);
    setenv("TOLVANE_TRACE_DUMP_DEPTH", "0", 1);
    hook("c", 0x08000300, false);
    hook("d", 0x08000304, false);
    // Another pc is missed first, which shows that the trace waits for the named pc and not for
    // the first miss of the session. This call also takes up the one-time notice if the test runs
    // alone, so the empty output expected below holds.
    EXPECT_EQ(miss_at(0x08000304, false).find("runtime_trace"), std::string::npos);
    EXPECT_NE(miss_at(0x08000300, false).find("runtime_trace: dispatch-miss trace for pc=0x08000300\n"),
              std::string::npos);
    EXPECT_EQ(miss_at(0x08000300, false), "");
    unsetenv("TOLVANE_TRACE_DUMP_DEPTH");
}

TEST_F(DispatchMiss, TheFirstMissInEachRamRegionDumpsItOnce) {
    const fs::path dir = test_support::fresh_test_folder("dumps");
    auto bus = std::make_unique<gba::GbaBus>();
    // Kept for the end of the test: the local bus is destroyed there, and the machine must not go
    // on pointing at it.
    gba::GbaBus* const fake = machine.record.bus;
    machine.record.bus = bus.get();
    const std::string ewram = (dir / "ewram.bin").string(), iwram = (dir / "iwram.bin").string();
    setenv("TOLVANE_MISS_EWRAM_DUMP", ewram.c_str(), 1);
    setenv("TOLVANE_MISS_IWRAM_DUMP", iwram.c_str(), 1);
    // EWRAM starts at 0x02000000 and is 0x40000 bytes long, so 0x02040000 is the first address
    // past it and 0x0203FFFC its last word. In the same way 0x03007FFC is the last word of the
    // 0x8000 bytes of IWRAM.
    hook("e1", 0x02040000, false);
    hook("e2", 0x0203FFFC, false);
    hook("e3", 0x02000000, false);
    hook("i1", 0x03007FFC, false);
    EXPECT_EQ(miss_at(0x02040000, false).find("captured"), std::string::npos);  // beyond EWRAM's 256 KiB
    EXPECT_FALSE(fs::exists(ewram));
    bus->ewram[0] = 0xAA;
    EXPECT_EQ(miss_at(0x0203FFFC, false),
              "runtime_arm: captured live EWRAM at RAM dispatch miss pc=0x0203FFFC path=\"" + ewram + "\"\n");
    // Changed after the dump: the file must still hold 0xAA at the end, or the second EWRAM miss
    // has written it again.
    bus->ewram[0] = 0xBB;
    EXPECT_EQ(miss_at(0x02000000, false), "");
    bus->iwram[1] = 0xCC;
    EXPECT_NE(miss_at(0x03007FFC, false).find("captured live IWRAM at RAM dispatch miss pc=0x03007FFC"),
              std::string::npos);
    const std::string e = read_text(ewram), i = read_text(iwram);
    ASSERT_EQ(e.size(), 262144u);
    EXPECT_EQ(uint8_t(e[0]), 0xAA);
    ASSERT_EQ(i.size(), 32768u);
    EXPECT_EQ(uint8_t(i[1]), 0xCC);
    machine.record.bus = fake;
}

// First misses close together rewrite the reports at most once; the ones
// left out reach them at a later drain of the run loop.
TEST_F(DispatchMiss, FirstMissesCloseTogetherReachTheReportsAtALaterDrain) {
    const fs::path coverage = test_support::fresh_test_folder("reports") / "coverage.json";
    self_heal_configure_reports("", coverage.string().c_str());
    hook("r1", 0x08000700, false);
    hook("r2", 0x08000704, false);
    miss_at(0x08000700, false);
    miss_at(0x08000704, false);
    // Looks for the second pc, as that is the one a postponed rewrite leaves out at first.
    const auto listed = [&] { return read_text(coverage).find("\"pc\":\"0x08000704\"") != std::string::npos; };
    // The rewrite depends on elapsed time, so the drain is repeated until the pc shows up. 5000
    // rounds of at least 1 ms allow five seconds or more before the test fails.
    for (int i = 0; i < 5000 && !listed(); ++i) {
        self_heal_drain_completions();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(listed()) << read_text(coverage);
    EXPECT_NE(read_text(coverage).find("\"pc\":\"0x08000700\""), std::string::npos);
    self_heal_configure_reports(nullptr, nullptr);
}

TEST_F(DispatchMiss, StrictStaticStopsAtTheFirstMissWithACrashLog) {
    const std::string log = runtime_executable_folder() + "/crash.log";
    // A log from an earlier run must not satisfy the checks at the end.
    std::remove(log.c_str());
    // Both "0" and an empty value leave strict mode off, so these two misses are bridged and
    // counted in one record.
    for (const char* off : {"0", ""}) {
        setenv("TOLVANE_STRICT_STATIC", off, 1);
        hook("f", 0x08000500, false);
        miss_at(0x08000500, false);
    }
    EXPECT_EQ(dispatch_miss_record(0x08000500, false, 0)->bridged, 2u);
    // The statement runs in the child, so strict mode is never switched on in this process. No
    // hook is needed for 0x08000600 because the stop comes before any bridging. The escaped bytes
    // in the pattern are a UTF-8 dash.
    EXPECT_DEATH(
        {
            setenv("TOLVANE_STRICT_STATIC", "yes", 1);
            runtime_dispatch_miss(0x08000600);
        },
        "runtime_arm: STRICT_STATIC dispatch miss for pc=0x08000600 \\(arm\\) \xE2\x80\x94 interpreter and overlay "
        "fallback are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n");
    const std::string text = read_text(log);
    EXPECT_NE(text.find("STRICT_STATIC dispatch miss for pc=0x08000600 (arm)"), std::string::npos) << text;
    // The child went through the loop above before it died, hence count=2. The pc that caused the
    // stop is not among the listed misses, which leaves one distinct pc.
    EXPECT_NE(text.find("session dispatch misses: 1 distinct PCs\n  pc=0x08000500 (arm) count=2\n\n"),
              std::string::npos)
        << text;
}

}  // namespace
