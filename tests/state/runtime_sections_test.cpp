/*
 * Checks that the execution core's own CPU and clock sections survive a snapshot round trip. The
 * test puts known values into the core's global registers, call stack, ledger and clock, writes a
 * snapshot, overwrites those globals, then reads the snapshot back and compares. Only entries 0
 * and 7 of the fake machine's section list are replaced; the rest stay fake.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "state/fake_machine.hpp"
#include "state/runtime_sections.hpp"

namespace tolvane::test {
namespace {

// The fake machine's parts with the execution core's own CPU0 and TIME.
struct CoreMachine : FakeMachine {
    CoreMachine() {
        sections[0] = cpu_section(runtime_cpu_continuation());
        sections[7] = time_section(runtime_snapshot_clock());
    }
};

TEST(RuntimeSections, RegistersStackLedgerAndClockRoundTrip) {
    CoreMachine machine;
    // A different value in each of the 45 words makes a swapped or shifted register show up in the
    // comparison.
    for (uint32_t i = 0; i < 45; ++i) reinterpret_cast<uint32_t*>(&g_cpu)[i] = 0x1000 + i;
    // The loop above leaves 0x101D in word 29, whose low five bits 0x1D name no processor mode, so
    // the read would be refused. The CPSR, word 16, holds 0x1010 and already names User mode.
    for (uint32_t& spsr : g_cpu.spsr_bank) spsr = (spsr & ~0x1Fu) | 0x13;  // Supervisor
    const uint32_t stack[] = {0x08000120, 0x08000340, 0x03000010};
    runtime_call_stack_restore(stack, 3);
    runtime_swi_ledger_restore({0x0800013Cull | (0x08000138ull << 32)});
    runtime_restore_clock(RuntimeClockState{123456, 77, 76, 300, 900});

    std::vector<uint8_t> saved;
    std::string error;
    ASSERT_TRUE(snapshot_write(&saved, machine.context(), &error)) << error;
    GbaCpuState expected = g_cpu;

    std::memset(&g_cpu, 0, sizeof g_cpu);
    runtime_call_stack_restore(nullptr, 0);
    runtime_swi_ledger_restore({});
    runtime_restore_clock(RuntimeClockState{1, 2, 3, 4, 5});

    ASSERT_TRUE(snapshot_read(saved.data(), saved.size(), machine.context(), &error)) << error;
    EXPECT_EQ(0, std::memcmp(&expected, &g_cpu, sizeof g_cpu));
    ASSERT_EQ(3u, runtime_call_stack_depth());
    EXPECT_EQ(0, std::memcmp(stack, runtime_call_stack_data(), sizeof stack));
    std::vector<uint64_t> ledger;
    runtime_swi_ledger_save(ledger);
    EXPECT_EQ(std::vector<uint64_t>{0x0800013Cull | (0x08000138ull << 32)}, ledger);
    RuntimeClockState clock;
    runtime_save_clock(clock);
    EXPECT_EQ(123456u, clock.cycles);
    EXPECT_EQ(900, clock.event_countdown);

    // Writing once more also covers the clock fields that are not compared one by one above.
    std::vector<uint8_t> again;
    ASSERT_TRUE(snapshot_write(&again, machine.context(), &error));
    EXPECT_EQ(saved, again);
}

} // namespace
} // namespace tolvane::test
