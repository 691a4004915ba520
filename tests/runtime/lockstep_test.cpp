// Lockstep mode: the clock runs without the devices, deferral windows and
// private native regions, and the lockstep break.
#include <gtest/gtest.h>

#include "fake_machine.hpp"
#include "runtime/lockstep.hpp"
#include "runtime/clock.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/yield.hpp"

namespace {

// Runs the clock, I/O accesses and the break check against a fake machine while lockstep is on,
// and checks what they hold back. In lockstep, ticks still add cycles but step no device. A
// deferral window counts the cycles run ahead, and an admitted region lets breaks pass until it is
// settled. Lockstep and the pending stop are global state, so TearDown resets both, even after a
// failed test.
class Lockstep : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override {
        runtime_set_lockstep(false);
        g_runtime_pending_stop = {};
    }
    static bool deferrable_answer;
    // Static, so that it converts to a plain function pointer for the machine record; the answer
    // it reads must therefore be static too, and keeps its value until a test sets it.
    static bool deferrable() { return deferrable_answer; }
};
bool Lockstep::deferrable_answer = false;

TEST_F(Lockstep, ClockRunsWithoutDeviceWorkOrFrameCallbacks) {
    machine.events = {{50, 0x0001}};
    g_runtime_event_countdown = 50;
    EXPECT_TRUE(runtime_devices_follow_clock());
    runtime_set_lockstep(true);
    EXPECT_TRUE(runtime_lockstep_active());
    EXPECT_FALSE(runtime_devices_follow_clock());

    machine.ie() = 1;
    machine.ime() = 1;
    // 100 cycles run past the event at 50, with the interrupt enabled, so only lockstep keeps the
    // device step and the interrupt entry from happening.
    runtime_tick(100);
    EXPECT_EQ(g_runtime_cycles, 100u);
    EXPECT_TRUE(machine.steps.empty()) << "no device was stepped";
    EXPECT_EQ(g_runtime_pending_cycles, 0u);
    EXPECT_EQ(g_runtime_irq_entries, 0u);

    // An I/O access does no catch-up either.
    bus_write_u16(0x04000000, 0x0403);
    EXPECT_EQ(bus_read_u16(0x04000000), 0x0403u);
    EXPECT_TRUE(machine.steps.empty());

    // Leaving lockstep lets the devices follow the clock again.
    machine.ie() = 0;
    runtime_set_lockstep(false);
    EXPECT_TRUE(runtime_devices_follow_clock());
    runtime_tick(60);
    EXPECT_FALSE(machine.steps.empty());

    runtime_set_shadow_tick(1);
    EXPECT_FALSE(runtime_devices_follow_clock()) << "shadow ticking";
    // TearDown does not reset shadow ticking, so it is switched off here.
    runtime_set_shadow_tick(0);
}

TEST_F(Lockstep, DeferralWindowCountsTheCyclesRunAhead) {
    runtime_set_lockstep(true);
    EXPECT_EQ(runtime_lockstep_close_window(), 0u) << "no window open";
    runtime_tick(10);
    runtime_lockstep_open_window();
    EXPECT_TRUE(runtime_lockstep_window_open());
    runtime_tick(3);
    runtime_tick(4);
    // 3 + 4 = 7: the 10 cycles ticked before the window opened are not counted.
    EXPECT_EQ(runtime_lockstep_close_window(), 7u);
    EXPECT_FALSE(runtime_lockstep_window_open());
}

TEST_F(Lockstep, BreakDefersOnlyWhatTheClassifierAllows) {
    machine.record.instruction_is_deferrable = deferrable;
    runtime_set_lockstep(true);

    deferrable_answer = false;
    EXPECT_FALSE(runtime_break()) << "outside a window the driver owns the clock";
    runtime_lockstep_open_window();
    deferrable_answer = true;
    EXPECT_FALSE(runtime_break());
    EXPECT_TRUE(runtime_lockstep_window_open());
    deferrable_answer = false;
    EXPECT_THROW(runtime_break(), tolvane::RuntimeDispatchYield);
    EXPECT_FALSE(runtime_lockstep_window_open()) << "the window ends at the instruction that must wait";

    // An admitted region runs freely; a pending stop always stops.
    runtime_lockstep_open_window();
    runtime_lockstep_admit_region(100);
    // The classifier still answers false, which threw above; the admitted region is what lets this
    // break pass.
    EXPECT_FALSE(runtime_break());
    runtime_lockstep_settle_region(100);
    g_runtime_pending_stop.pending = true;
    EXPECT_TRUE(runtime_break());
}

TEST_F(Lockstep, SettlementsMustMatchAnAdmittedRegion) {
    runtime_set_lockstep(true);
    runtime_lockstep_admit_region(50);
    runtime_lockstep_settle_private_memory(0x02000000, 0x40000);
    runtime_lockstep_settle_private_memory(0x03007FF0, 16);
    // Settling fewer cycles than admitted is accepted and uses up the admission, so private memory
    // has to be settled first.
    runtime_lockstep_settle_region(49);

    const char* region = "runtime: invalid native-region settlement";
    const char* memory = "runtime: invalid private-memory settlement";
    EXPECT_DEATH(runtime_lockstep_settle_region(0), region) << "nothing admitted";
    EXPECT_DEATH(runtime_lockstep_settle_private_memory(0x02000000, 4), memory) << "nothing admitted";
    // Death tests run their statement in a child process, so this one admission still stands for
    // all four checks below.
    runtime_lockstep_admit_region(50);
    EXPECT_DEATH(runtime_lockstep_settle_region(51), region) << "more cycles than admitted";
    // 0x03007FF0 + 16 is 0x03008000, exactly the end of IWRAM, and was accepted above; 17 goes one
    // byte over.
    EXPECT_DEATH(runtime_lockstep_settle_private_memory(0x03007FF0, 17), memory) << "past IWRAM";
    EXPECT_DEATH(runtime_lockstep_settle_private_memory(0x04000000, 4), memory) << "I/O is never private";
    EXPECT_DEATH(runtime_lockstep_settle_private_memory(0x02000000, 0), memory) << "empty";
}

} // namespace
