// Profiling probes: the sampler's report and the cycle-probe lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "fake_machine.hpp"
#include "runtime/core_state.hpp"
#include "support/output_capture.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/probes.hpp"

namespace {

// Compares the text of the sampler report and of the cycle probe with exact expected strings. The
// Probes fixture pins the pc, status register and clock, and a fake machine supplies the PPU
// position, so the printed numbers are known in advance. Report text comes back as a string and is
// cut into lines, while the probe's line is captured from stderr around a single runtime_tick. The
// probe's window comes from environment variables that the runtime caches, so the cached state has
// to be reset after they change.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Probes : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        g_cpu.R[15] = 0x08000120;
        g_cpu.cpsr = 0x6000001F;
        g_runtime_cycles = 4242;
    }
    // The environment and the cached probe state outlive the fixture, so both are cleared to keep
    // one test's window out of the next.
    void TearDown() override {
        unsetenv("TOLVANE_CYC_LO");
        unsetenv("TOLVANE_CYC_HI");
        g_runtime_cycprobe_state = 0;
    }
};

TEST_F(Probes, SamplerReportListsPcsByCountWithThePpuPosition) {
    uint64_t frames = 77;
    uint16_t vcount = 160;
    machine.record.ppu_frame_count = &frames;
    machine.record.ppu_vcount = &vcount;
    const std::vector<std::string> lines =
        lines_of(runtime_sampler_report_text("exit", {{0x08000200, 1}, {0x08000100, 3}}));
    // The four samples split into 3/4 and 1/4, and the larger count moves to the front although it
    // was passed second.
    const std::vector<std::string> expected = {
        "[sample] exit samples=4 current_pc=0x08000120 cpsr=0x6000001F cycles=4242 ppu_frame=77 vcount=160",
        "  0x08000100  75.00%  (3)",
        "  0x08000200  25.00%  (1)",
    };
    EXPECT_EQ(lines, expected);

    // Without a PPU the line ends after the clock.
    machine.record.ppu = nullptr;
    EXPECT_EQ(lines_of(runtime_sampler_report_text("live", {{0x08000100, 2}}))[0],
              "[sample] live samples=2 current_pc=0x08000120 cpsr=0x6000001F cycles=4242");
}

TEST_F(Probes, SamplerReportKeepsThirtyPcsAndIsSilentWithoutSamples) {
    std::vector<std::pair<uint32_t, uint64_t>> samples;
    for (uint32_t i = 0; i < 29; ++i) samples.push_back({0x03000000 + 4 * i, i + 1});
    EXPECT_EQ(lines_of(runtime_sampler_report_text("exit", samples)).size(), 1u + 29u);
    for (uint32_t i = 29; i < 40; ++i) samples.push_back({0x03000000 + 4 * i, i + 1});
    const std::vector<std::string> lines = lines_of(runtime_sampler_report_text("exit", samples));
    ASSERT_EQ(lines.size(), 1u + 30u);
    // The last pair pushed has i = 39, so its address ends in 4 * 39 = 0x9C and its count of 40 is
    // the highest.
    EXPECT_EQ(lines[1].rfind("  0x0300009C ", 0), 0u) << "the most sampled pc first: " << lines[1];

    EXPECT_EQ(runtime_sampler_report_text("exit", {}), "");
    EXPECT_EQ(runtime_sampler_report_text("exit", {{0x08000000, 0}}), "");
}

TEST_F(Probes, CycleProbePrintsClockChangesInsideItsWindow) {
    struct Case {
        const char* lo;
        const char* hi;  // null: unset
        uint64_t clock;
        const char* line;  // null: nothing printed
    };
    // Both bounds are inclusive and are compared with the clock before the tick: 100..100 prints,
    // while 101..1000 stays silent although the tick ends at 105.
    const Case cases[] = {
        {"0", "1000", 100, "[cycprobe] tick         [gen] +5  clk=100->105  pc=08000120 cpsr=6000001f"},
        {"100", "100", 100, "[cycprobe] tick         [gen] +5  clk=100->105  pc=08000120 cpsr=6000001f"},
        {"101", "1000", 100, nullptr},
        {"0", "99", 100, nullptr},
        {"0", nullptr, 100, nullptr},
        {"0", "0", 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lo) + ".." + (c.hi ? c.hi : "unset"));
        setenv("TOLVANE_CYC_LO", c.lo, 1);
        if (c.hi) setenv("TOLVANE_CYC_HI", c.hi, 1);
        else unsetenv("TOLVANE_CYC_HI");
        g_runtime_cycprobe_state = 0;  // the bounds are read once per process
        g_runtime_cycles = c.clock;
        // Far more than the 5 cycles ticked, so no event falls due.
        g_runtime_event_countdown = 1000;
        const std::string err = test_support::capture_output([] { runtime_tick(5); }).err;
        EXPECT_EQ(g_runtime_cycles, c.clock + 5);
        EXPECT_EQ(err, c.line ? std::string(c.line) + "\n" : "");
    }
}

} // namespace
