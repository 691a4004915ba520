// The forced interpreter's straight runs on the whole machine: run as the run
// loop runs them, a guest leaves the machine as single steps do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/yield.hpp"
#include "support/guest_boot.hpp"
#include "support/machine_run.hpp"

namespace {

using test_support::boot_guest;
using test_support::MachineRun;

// Where a frame went to the run loop: the clock, the pc and the VBlank.
struct Handover {
    uint64_t cycles;
    uint32_t pc;
    uint64_t vblank;
    bool operator==(const Handover&) const = default;
};

struct Seen {
    GbaCpuState cpu{};
    std::vector<uint8_t> bus_state;
    std::vector<Handover> handovers;
    uint64_t cycles = 0, in_runs = 0, open_bus_in_runs = 0, unmapped = 0;
    bool booted = false;
};

// `steps` turns of the run loop over the guest, in straight runs where they
// may run (`runs`) or in single steps.
Seen run(const char* guest, bool runs, uint64_t steps, std::string& why) {
    Seen seen;
    MachineRun machine;
    if (!boot_guest(machine, guest, why)) return seen;
    seen.booted = true;
    // The clock's time is saved with the bus: one fixed time, not the host's,
    // so that two runs straddling a second save the same state.
    machine.bus->rtc.fixed_epoch = true;
    machine.bus->rtc.epoch_seconds = 0;
    // A watched pc (never reached) makes every forced step a whole one.
    if (!runs) g_runtime_watch_pcs = {1, {0xFFFFFFF0u}, nullptr};
    const uint64_t first_vblank = g_runtime_presented_vblank;
    uint64_t presented = first_vblank, done = 0;
    while (done < steps) {
        uint64_t ran = 0;
        if (runs && !machine.bus->io.halted) {
            const bool open_bus = g_cpu.R[15] >= 0x10000000u;
            try {
                ran = runtime_force_interp_run(steps - done, &done, nullptr);
            } catch (const tolvane::RuntimeDispatchYield&) {
                runtime_yield_reached_loop();
            }
            seen.in_runs += ran;
            if (open_bus) seen.open_bus_in_runs += ran;
        }
        if (ran == 0) {
            machine.step();
            ++done;
        }
        if (g_runtime_presented_vblank != presented) {
            presented = g_runtime_presented_vblank;
            seen.handovers.push_back({g_runtime_cycles, g_cpu.R[15], presented - first_vblank});
        }
    }
    g_runtime_watch_pcs = {};
    machine.bus->save_state(seen.bus_state);
    seen.cpu = g_cpu;
    seen.cycles = g_runtime_cycles;
    seen.unmapped = machine.bus->unmapped_count;
    return seen;
}

// Runs and single steps left the same CPU, clock and bus behind.
void expect_same_machine(const Seen& quick, const Seen& single) {
    EXPECT_EQ(std::memcmp(&quick.cpu, &single.cpu, sizeof single.cpu), 0);
    EXPECT_EQ(quick.cycles, single.cycles);
    EXPECT_EQ(quick.bus_state, single.bus_state);
}

}  // namespace

// Code that waits in an exception mode it switched to itself (no interrupt
// taken) keeps a VBlank frame waiting until it is overdue, when the yield
// check hands it to the run loop. The runs go on meanwhile, in cartridge code
// and at addresses nothing answers (each opcode the open-bus value), and stop
// where single steps hand each frame over.
TEST(ForcedRuns, AFrameWaitingInAnExceptionModeStaysInTheRunUntilItsHandover) {
    std::string why;
    constexpr uint64_t kSteps = 700000;  // about 3.5 frames
    const Seen single = run("handler_mode_spin", false, kSteps, why);
    if (!single.booted) GTEST_SKIP() << why;
    const Seen quick = run("handler_mode_spin", true, kSteps, why);
    ASSERT_TRUE(quick.booted);
    EXPECT_EQ(single.in_runs, 0u);
    EXPECT_GT(quick.in_runs, kSteps * 99 / 100);
    EXPECT_GT(quick.open_bus_in_runs, kSteps / 2);
    ASSERT_GE(single.handovers.size(), 3u);
    EXPECT_EQ(quick.handovers, single.handovers);
    EXPECT_GE(single.cpu.R[15], 0x10000000u);  // the guest reached the open bus
    EXPECT_EQ((single.cpu.cpsr & 0x1F), 0x12u);
    expect_same_machine(quick, single);
    EXPECT_EQ(quick.unmapped, single.unmapped);
}

// The clock's cycles not yet stepped into the devices go with the machine
// they were counted for: a second machine booted in the process meets its
// frames where the first did.
TEST(ForcedRuns, ASecondMachineStartsWithTheClockAFirstOneFinds) {
    std::string why;
    constexpr uint64_t kSteps = 300000;
    const Seen first = run("handler_mode_spin", false, kSteps, why);
    if (!first.booted) GTEST_SKIP() << why;
    const Seen second = run("handler_mode_spin", false, kSteps, why);
    ASSERT_TRUE(second.booted);
    ASSERT_FALSE(first.handovers.empty());
    EXPECT_EQ(second.handovers, first.handovers);
    EXPECT_EQ(second.cycles, first.cycles);
    EXPECT_EQ(second.bus_state, first.bus_state);
}

// Block loads run in place where every word lies in one work-RAM area and
// with the record and the clock brought up to date first elsewhere (IWRAM's
// last words running on into its mirror, running timers, the cartridge):
// either way the runs leave the machine as single steps do.
TEST(ForcedRuns, BlockLoadsFromEveryKindOfMemoryLeaveTheMachineAsSingleSteps) {
    std::string why;
    constexpr uint64_t kSteps = 200000;
    const Seen single = run("block_loads", false, kSteps, why);
    if (!single.booted) GTEST_SKIP() << why;
    const Seen quick = run("block_loads", true, kSteps, why);
    ASSERT_TRUE(quick.booted);
    EXPECT_GT(quick.in_runs, kSteps * 9 / 10);
    EXPECT_NE(single.cpu.R[9], 0u);
    EXPECT_EQ(single.cpu.R[6], 0x090A0B0Cu);  // the Thumb pop ran
    expect_same_machine(quick, single);
}

