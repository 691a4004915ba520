// Cycle clock and device scheduler: ticks, device catch-up, interrupt taking,
// HALT wake-up, DMA stall cycles, the host pulse and the TIME section.
#include <gtest/gtest.h>

#include "fake_machine.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/registers.hpp"
#include "runtime/trace.hpp"

namespace {

using runtime_test::FakeMachine;

// Drives the cycle clock and device scheduler against a fake machine that records each device
// step. Ticks add to the clock and to the pending cycles and run down a countdown; when an event
// is reached, the pending cycles go to the devices in one step, and an enabled interrupt runs
// irq_handler through the dispatch table at 0x18. That handler leaves what it saw in g_handler for
// the tests to read. The countdown must match the machine's event list, which schedule() takes
// care of. Other tests cover halts, DMA stalls, bus accesses, shadow ticks, host pulses and the
// saved clock section.
constexpr uint16_t kVBlank = 1u << 0;
constexpr uint16_t kHBlank = 1u << 1;

// A translated IRQ handler at the BIOS vector: acknowledges every flag,
// clobbers R0-R3 and R12, and returns with SUBS pc, lr, #4.
struct Handler {
    int runs = 0;
    uint32_t lr = 0;
    uint32_t spsr = 0;
    uint32_t mode = 0;
};
Handler g_handler;

void irq_handler() {
    ++g_handler.runs;
    g_handler.lr = g_cpu.R[14];
    // Slot 2 belongs to mode 0x12 and holds the status register from before the interrupt.
    g_handler.spsr = g_cpu.spsr_bank[2];
    g_handler.mode = g_cpu.cpsr & 0x1F;
    // Without this the flag would still be raised after the return, and a later tick would take
    // the same interrupt again.
    FakeMachine::current()->if_() = 0;
    // Garbage on purpose: the registers come back intact only if the runtime saves them around the
    // handler.
    for (int r : {0, 1, 2, 3, 12}) g_cpu.R[r] = 0xBAD0 + r;
    // The link register is 4 past the resume address, so 0x08000204 returns to 0x08000200.
    runtime_exception_return(g_cpu.R[14] - 4);
}

const tolvane::RuntimeDispatchEntry kBiosTable[] = {{0x18, 0, 0, 0, irq_handler}};

class Scheduler : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        g_handler = {};
        runtime_register_dispatch_tables(nullptr, 0, kBiosTable, 1);
        g_cpu.R[15] = 0x08000200;
        g_cpu.R[13] = 0x03007F00;
    }
    // Adds an event at an absolute clock time that raises the given interrupt bits. The countdown
    // is worked out again, because it would otherwise still hold the distance to the old next
    // event.
    void schedule(uint64_t at, uint16_t bits) {
        machine.events.push_back({at, bits});
        g_runtime_event_countdown = FakeMachine::event_distance();
    }
    // Set through the machine's accessors, which also tell the clock that the interrupt lines may
    // have changed.
    void enable(uint16_t ie, uint16_t ime) {
        machine.ie() = ie;
        machine.ime() = ime;
    }
    // A fresh clock and machine for each case of a table.
    void restart() {
        // The globals are reset first and the dispatch table is registered again afterwards. IE
        // and IME are not written here, so callers set them with enable() after each restart.
        runtime_test::reset_runtime_globals();
        runtime_register_dispatch_tables(nullptr, 0, kBiosTable, 1);
        machine.steps.clear();
        machine.device_clock = 0;
        machine.events.clear();
        machine.if_() = 0;
        g_handler = {};
        g_cpu.R[15] = 0x08000200;
    }
};

TEST_F(Scheduler, TickOfZeroCyclesDoesNothingEvenWithAnInterruptPending) {
    enable(kVBlank, 1);
    machine.if_() = kVBlank;
    // A tick of zero returns before it looks at interrupts; the one-cycle tick below then takes
    // the same pending one.
    runtime_tick(0);
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_EQ(g_handler.runs, 0);
    EXPECT_TRUE(machine.steps.empty());
    runtime_tick(1);
    EXPECT_EQ(g_handler.runs, 1);
}

TEST_F(Scheduler, TicksBelowTheNextEventOnlyCount) {
    schedule(100, 0);
    // 33 ticks of 3 make 99 cycles, one short of the event at 100, so all of them stay pending.
    for (int i = 0; i < 33; ++i) runtime_tick(3);
    EXPECT_EQ(g_runtime_cycles, 99u);
    EXPECT_EQ(g_runtime_pending_cycles, 99u);
    EXPECT_EQ(g_runtime_event_countdown, 1);
    EXPECT_TRUE(machine.steps.empty());
}

TEST_F(Scheduler, ATickCrossingTwoEventsStepsTheDevicesOnceWithEveryPendingCycle) {
    schedule(100, 0);
    // Pushed without schedule() because it lies behind the event at 100, and the countdown to the
    // nearest one still holds.
    machine.events.push_back({150, 0});
    runtime_tick(90);
    // The clock goes from 90 to 160, past both events. The devices get 160 at once, not 100, 50
    // and 10.
    runtime_tick(70);
    ASSERT_EQ(machine.steps.size(), 1u);
    EXPECT_EQ(machine.steps[0], 160u);
    EXPECT_EQ(g_runtime_pending_cycles, 0u);
    EXPECT_EQ(g_runtime_event_countdown, 100000);  // both events behind, idle distance
}

TEST_F(Scheduler, DisplayInterruptIsTakenOnlyWithIeImeAndIClear) {
    struct Case { const char* name; uint16_t ie, ime; bool i_bit; bool taken; };
    const Case cases[] = {
        {"all enabled", kVBlank, 1, false, true},
        {"IE bit clear", kHBlank, 1, false, false},
        {"IME off", kVBlank, 0, false, false},
        {"CPSR I set", kVBlank, 1, true, false},
    };
    for (const Case& c : cases) {
        restart();
        g_cpu.cpsr = 0x1F | (c.i_bit ? CPSR_I_BIT : 0);
        enable(c.ie, c.ime);
        schedule(100, kVBlank);
        // The first 60 cycles stop short of the event at 100 and the second 60 cross it. The
        // handler clears IF, so a flag left standing shows that the interrupt was not taken.
        runtime_tick(60);
        EXPECT_EQ(g_handler.runs, 0) << c.name;
        runtime_tick(60);
        EXPECT_EQ(g_handler.runs, c.taken ? 1 : 0) << c.name;
        EXPECT_EQ(machine.if_(), c.taken ? 0 : kVBlank) << c.name;
    }
}

// While an interrupt waits behind IME or the CPSR I bit, ticks only count
// (an event still steps the devices), and the first tick after the mask
// lifts takes it.
TEST_F(Scheduler, AMaskedInterruptWaitsUntilTheMaskLifts) {
    for (const bool ime_off : {true, false}) {
        SCOPED_TRACE(ime_off ? "IME off" : "CPSR I set");
        restart();
        g_cpu.cpsr = 0x1F | (ime_off ? 0 : CPSR_I_BIT);
        enable(kVBlank, ime_off ? 0 : 1);
        schedule(100, kVBlank);
        schedule(400, 0);
        // The clock reaches 300: the event at 100 steps the devices and raises the flag, and the
        // 200 cycles after it stay pending.
        for (int i = 0; i < 30; ++i) runtime_tick(10);
        EXPECT_EQ(machine.if_(), kVBlank);
        EXPECT_EQ(g_handler.runs, 0);
        EXPECT_EQ(g_runtime_cycles, 300u);
        ASSERT_EQ(machine.steps.size(), 1u) << "the event at 100 only";
        EXPECT_EQ(g_runtime_pending_cycles, 200u);
        // Another 100 cycles bring the clock to exactly 400, where the second event empties the
        // pending cycles.
        for (int i = 0; i < 10; ++i) runtime_tick(10);
        EXPECT_EQ(machine.steps.size(), 2u) << "the event at 400 is stepped while the interrupt waits";
        EXPECT_EQ(g_runtime_pending_cycles, 0u);
        EXPECT_EQ(g_handler.runs, 0);
        machine.halted = true;
        tolvane::runtime_machine_lines_changed();  // as the HALTCNT store does
        runtime_tick(1);
        EXPECT_FALSE(machine.halted) << "a halt ends on the flagged interrupt at the next tick";
        EXPECT_EQ(g_handler.runs, 0);
        if (ime_off) {
            machine.ime() = 1;
            tolvane::runtime_machine_lines_changed();  // as the IME store does
        } else {
            runtime_msr_cpsr(g_cpu.cpsr & ~CPSR_I_BIT, 1);
        }
        runtime_tick(1);
        EXPECT_EQ(g_handler.runs, 1);
        EXPECT_EQ(machine.if_(), 0);
    }
}

// The ticks behind a masked interrupt take the clock's plain path; each way
// the CPU lifts the CPSR I bit has the next tick take the interrupt.
TEST_F(Scheduler, EveryWayTheCpuUnmasksHasTheNextTickTakeTheInterrupt) {
    struct Case {
        const char* name;
        void (*unmask)();
    };
    const Case cases[] = {
        {"MSR of the control byte", [] { runtime_msr_cpsr(0x1F, 1); }},
        {"exception return", [] { runtime_exception_return(0x08000300); }},
        {"CPSR restored from the SPSR", [] { runtime_restore_cpsr_from_spsr(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Supervisor mode, masked, returning to System mode unmasked.
        g_cpu.cpsr = 0x13 | CPSR_I_BIT;
        // The exception return and the SPSR restore read this slot, so it must hold an unmasked
        // System mode before either runs.
        g_cpu.spsr_bank[runtime_mode_bank(0x13)] = 0x1F;
        enable(kVBlank, 1);
        schedule(100, kVBlank);
        // A far event keeps the countdown large, so the tick after the unmasking cannot take the
        // interrupt merely because an event fell due.
        schedule(100000, 0);
        for (int i = 0; i < 20; ++i) runtime_tick(10);
        ASSERT_EQ(g_handler.runs, 0);  // (not IF: the fixture's line accessors tell the clock)
        c.unmask();
        // Confirms that the mask really is off and the mode is System, so a failure below points
        // at the clock and not at the unmasking.
        ASSERT_EQ(g_cpu.cpsr & (CPSR_I_BIT | 0x1F), 0x1Fu);
        runtime_tick(1);
        EXPECT_EQ(g_handler.runs, 1);
        EXPECT_EQ(machine.if_(), 0);
    }
}

TEST_F(Scheduler, InterruptEntryAndReturnPreserveTheInterruptedState) {
    enable(kVBlank, 1);
    for (int r = 0; r < 16; ++r) g_cpu.R[r] = 0x1000 + r;
    // Replaces the 0x100F from the loop with the address that the link register and the resume
    // check are based on.
    g_cpu.R[15] = 0x08000200;
    g_cpu.cpsr = 0x2000001F;
    g_cpu.r13_bank[2] = 0x03007FA0;
    schedule(10, kVBlank);
    // Kept as a starting point, so the check below is for one more entry and not for an absolute
    // count.
    uint64_t entries = g_runtime_irq_entries;
    runtime_tick(10);
    ASSERT_EQ(g_handler.runs, 1);
    EXPECT_EQ(g_handler.mode, 0x12u);
    EXPECT_EQ(g_handler.lr, 0x08000204u);
    EXPECT_EQ(g_handler.spsr, 0x2000001Fu);
    for (int r : {0, 1, 2, 3, 12}) EXPECT_EQ(g_cpu.R[r], 0x1000u + r) << "R" << r;
    EXPECT_EQ(g_cpu.R[13], 0x100Du);
    EXPECT_EQ(g_cpu.R[15], 0x08000200u);
    EXPECT_EQ(g_cpu.cpsr, 0x2000001Fu);
    EXPECT_EQ(g_runtime_irq_depth, 0u);
    EXPECT_EQ(g_runtime_irq_entries, entries + 1);
}

TEST_F(Scheduler, HaltIsWokenByTheInterruptWithSevenMoreCycles) {
    enable(kVBlank, 1);
    machine.halted = true;
    schedule(100, kVBlank);
    // The tick runs on to 150 although the event is at 100, and the wake-up adds 7 for a total of
    // 157. The devices receive those 7 cycles as a second step.
    runtime_tick(150);
    EXPECT_FALSE(machine.halted);
    EXPECT_EQ(g_runtime_cycles, 157u);
    ASSERT_EQ(machine.steps.size(), 2u);
    EXPECT_EQ(machine.steps[0], 150u);
    EXPECT_EQ(machine.steps[1], 7u);
    EXPECT_EQ(g_handler.runs, 1);
    tolvane::RuntimeIrqLogEntry entry{};
    ASSERT_EQ(runtime_irq_log_copy_recent(&entry, 1), 1u);
    EXPECT_EQ(entry.from_halt, 1u);
    EXPECT_EQ(entry.source, kVBlank);
}

TEST_F(Scheduler, HaltEndsOnAFlaggedEnabledInterruptEvenWhenMasked) {
    // As on the console: IE & IF ends HALT; IME off or I set only keep the
    // handler from running, so code that halts and then polls IF goes on.
    for (bool ime_off : {true, false}) {
        machine.steps.clear();
        // Cleared for each pass so that both expect 4 ticked cycles plus the 7 of the wake-up, 11
        // in all.
        g_runtime_cycles = 0;
        g_cpu.cpsr = ime_off ? 0x1F : (0x1F | CPSR_I_BIT);
        enable(kVBlank, ime_off ? 0 : 1);
        machine.halted = true;
        machine.if_() = kVBlank;
        runtime_tick(4);
        EXPECT_FALSE(machine.halted);
        EXPECT_EQ(g_runtime_cycles, 11u);
        EXPECT_EQ(g_handler.runs, 0);
    }
    // Without an enabled flag the CPU stays halted.
    machine.halted = true;
    // IE still holds VBlank from the loop, so IE & IF is zero and nothing ends the halt.
    machine.if_() = kHBlank;
    runtime_tick(4);
    EXPECT_TRUE(machine.halted);
}

TEST_F(Scheduler, DmaStallCyclesAreAddedToTheClock) {
    schedule(1000, 0);
    runtime_tick(10);
    machine.dma_stall = 50;
    // The 10 cycles already pending and these 10 are stepped first, then the 50 stalled ones, and
    // the clock ends at 70. Stepping the stall on its own keeps device time in order.
    runtime_tick(10);
    EXPECT_EQ(machine.dma_stall, 0u);
    EXPECT_EQ(g_runtime_cycles, 70u);
    ASSERT_EQ(machine.steps.size(), 2u);
    EXPECT_EQ(machine.steps[0], 20u);  // pending cycles first
    EXPECT_EQ(machine.steps[1], 50u);
    EXPECT_EQ(machine.device_clock, 70u);
}

TEST_F(Scheduler, DmaStallInsideADeviceStepBecomesPendingCycles) {
    schedule(1000, 0);
    // Pretends that a device step is running. The 30 stalled cycles still move the clock, but they
    // are left pending with the 5 ticked ones instead of starting a step inside a step.
    g_runtime_in_device_step = true;
    machine.dma_stall = 30;
    runtime_tick(5);
    g_runtime_in_device_step = false;
    EXPECT_EQ(g_runtime_cycles, 35u);
    EXPECT_EQ(g_runtime_pending_cycles, 35u);
    EXPECT_TRUE(machine.steps.empty());
}

TEST_F(Scheduler, IoWriteStartingDmaFoldsItsCyclesBeforeReturning) {
    schedule(1000, 0);
    // Stands in for a DMA that the store starts: the stall appears during the write, and the 8
    // pending and 42 stalled cycles must reach the devices before the write returns.
    machine.bus.on_write = [](uint32_t address) {
        if (address == 0x040000DE) FakeMachine::current()->dma_stall = 42;
    };
    runtime_tick(8);
    bus_write_u16(0x040000DE, 0x8000);
    EXPECT_EQ(g_runtime_cycles, 50u);
    EXPECT_EQ(machine.device_clock, 50u);
    EXPECT_EQ(g_runtime_pending_cycles, 0u);
}

TEST_F(Scheduler, IoReadFirstGivesPendingCyclesToTheDevices) {
    // The event is far beyond the 4,000 cycles ticked, so only the read itself can bring the
    // devices up to date. Otherwise the line would be computed from a device clock of 0.
    schedule(100000, 0);
    machine.bus.vcount = [] { return uint16_t(FakeMachine::current()->device_clock / 1232 % 228); };
    for (int i = 0; i < 1000; ++i) runtime_tick(4);
    EXPECT_EQ(bus_read_u16(0x04000006), 3u);  // 4,000 cycles: line 3
    EXPECT_EQ(g_runtime_last_io.address, 0x04000006u);
    EXPECT_EQ(g_runtime_last_io.width, 2u);
}

TEST_F(Scheduler, ShadowTicksOnlyCountShadowCycles) {
    runtime_set_shadow_tick(1);
    runtime_tick(25);
    runtime_set_shadow_tick(0);
    EXPECT_EQ(g_runtime_shadow_cycles, 25u);
    EXPECT_EQ(g_runtime_cycles, 0u);
}

// runtime_tick is runtime_advance outside shadow ticking: the same clock,
// device steps and countdown for the same ticks, below and across events;
// while shadow ticks run, the tick only counts them and the advance still
// moves the clock.
TEST_F(Scheduler, TickAndAdvanceAreOneStepButForShadowTicks) {
    struct Seen {
        uint64_t cycles, pending, shadow;
        int64_t countdown;
        std::vector<uint32_t> steps;
        bool operator==(const Seen&) const = default;
    };
    // Each run builds its own fake machine, so recorded steps and events do not carry over between
    // the four runs.
    struct Fresh : runtime_test::WithFakeMachine {
        FakeMachine& get() { return machine; }
    };
    auto run = [](void (*step)(uint32_t), bool shadow) {
        Fresh fresh;
        FakeMachine& m = fresh.get();
        g_runtime_cycles = 0;
        m.events = {{100, 0}, {250, 0}};
        g_runtime_event_countdown = FakeMachine::event_distance();
        runtime_set_shadow_tick(shadow ? 1 : 0);
        // The first three ticks reach 100 exactly and give a step of 100. 90 + 70 passes the event
        // at 250 and gives a step of 160, and the last 5 stay pending, for 265 in all.
        for (uint32_t n : {30u, 69u, 1u, 90u, 70u, 5u}) step(n);
        runtime_set_shadow_tick(0);
        return Seen{g_runtime_cycles, g_runtime_pending_cycles, g_runtime_shadow_cycles, g_runtime_event_countdown,
                    m.steps};
    };
    // The whole Seen is compared, so pending cycles and the countdown must agree as well as the
    // clock and the steps.
    const Seen ticked = run(runtime_tick, false);
    const Seen advanced = run(runtime_advance, false);
    EXPECT_EQ(ticked, advanced);
    EXPECT_EQ(ticked.cycles, 265u);
    EXPECT_EQ(ticked.steps, (std::vector<uint32_t>{100, 160}));
    const Seen shadow_ticked = run(runtime_tick, true);
    const Seen shadow_advanced = run(runtime_advance, true);
    EXPECT_EQ(shadow_ticked.cycles, 0u);
    EXPECT_EQ(shadow_ticked.shadow, 265u);
    EXPECT_TRUE(shadow_ticked.steps.empty());
    EXPECT_EQ(shadow_advanced.cycles, 265u);
    EXPECT_EQ(shadow_advanced.shadow, 0u);
}

// Time follows the pulse counter at 1,000 ns a call, so the results do not depend on the speed of
// the host.
uint64_t fake_clock() { return uint64_t(g_runtime_host_pulse_calls) * 1000; }

TEST_F(Scheduler, HostPulseLooksAtTheClockEvery16384Calls) {
    std::vector<std::pair<uint32_t, uint64_t>> pulses;
    runtime_set_host_clock(fake_clock);
    runtime_set_host_pulse_callback([&](uint64_t elapsed) { pulses.push_back({g_runtime_host_pulse_calls, elapsed}); });
    g_runtime_host_pulse_calls = 0;
    // Four looks at the clock fall in this loop. The first sets the reference, and the others are
    // 16.384 ms apart, long enough for a pulse each time.
    for (int i = 0; i < 16384 * 4; ++i) runtime_host_pulse(1);
    ASSERT_EQ(pulses.size(), 3u);
    EXPECT_EQ(pulses[0].first, 32768u);  // the 16,384th call only sets the reference
    EXPECT_EQ(pulses[0].second, 16384000u);
    EXPECT_EQ(pulses[1].first, 49152u);
    EXPECT_EQ(pulses[2].first, 65536u);
}

TEST_F(Scheduler, HostPulseWaitsForEightMilliseconds) {
    std::vector<uint64_t> pulses;
    runtime_set_host_clock([] { return uint64_t(g_runtime_host_pulse_calls) * 100; });  // 100 ns a call
    runtime_set_host_pulse_callback([&](uint64_t elapsed) { pulses.push_back(elapsed); });
    g_runtime_host_pulse_calls = 0;
    // Looks are 1.6384 ms apart: four after the reference make only 6.5536 ms, and the fifth
    // reaches 8.192 ms. The sixth look overall is thus the first to pulse.
    for (int i = 0; i < 16384 * 6; ++i) runtime_tick(1);  // every tick pulses once
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_EQ(pulses[0], 8192000u);  // 5 x 16,384 calls after the reference
}

TEST_F(Scheduler, EveryTickWithCyclesCountsOnePulseAtAnEventToo) {
    std::vector<uint32_t> pulses;
    runtime_set_host_clock(fake_clock);
    runtime_set_host_pulse_callback([&](uint64_t) { pulses.push_back(g_runtime_host_pulse_calls); });
    machine.idle_distance = 3;  // an event every third cycle
    g_runtime_event_countdown = 3;
    g_runtime_host_pulse_calls = 0;
    for (int i = 0; i < 16384 * 3; ++i) runtime_tick(1);
    // A tick without cycles must not count a pulse, so the total stays at 49,152. As that number
    // is divisible by 3, the last look coincides with an event.
    runtime_tick(0);
    EXPECT_EQ(g_runtime_host_pulse_calls, 16384u * 3);
    EXPECT_EQ(machine.steps.size(), 16384u);
    EXPECT_EQ(pulses, (std::vector<uint32_t>{32768, 49152})) << "the last look falls on an event's tick";
}

// What a device callback changes inside a step is seen by the tick after it.
TEST_F(Scheduler, ShadowTicksSetInsideADeviceStepTakeTheNextTick) {
    schedule(10, 0);
    machine.during_step = [] { runtime_set_shadow_tick(1); };
    // The step switches shadow ticking on, but this tick has already counted its 10 cycles on the
    // real clock. Only the 4 that follow go to the shadow count.
    runtime_tick(10);
    machine.during_step = nullptr;
    runtime_tick(4);
    runtime_set_shadow_tick(0);
    EXPECT_EQ(g_runtime_cycles, 10u);
    EXPECT_EQ(g_runtime_shadow_cycles, 4u);
}

TEST_F(Scheduler, ClockSectionRoundTripsFortyBytes) {
    g_runtime_cycles = 0x0123456789ABCDEFull;
    g_runtime_vblank_count = 77;
    g_runtime_presented_vblank = 76;
    g_runtime_pending_cycles = 12;
    // A negative countdown checks that the sign survives being stored as bytes.
    g_runtime_event_countdown = -5;
    std::vector<uint8_t> payload;
    runtime_clock_save_state(payload);
    ASSERT_EQ(payload.size(), 40u);
    // Five values of 8 bytes make up the 40, and the low byte of the cycle count comes first.
    EXPECT_EQ(payload[0], 0xEF);

    // Overwritten with other values so that the checks after loading can pass only on what the
    // payload held.
    g_runtime_cycles = g_runtime_vblank_count = g_runtime_presented_vblank = g_runtime_pending_cycles = 0;
    g_runtime_event_countdown = 9;
    uint64_t epoch = g_runtime_clock_epoch;
    std::string error;
    ASSERT_TRUE(runtime_clock_check_state({payload.data(), payload.size()}, error)) << error;
    runtime_clock_load_state({payload.data(), payload.size()});
    EXPECT_EQ(g_runtime_cycles, 0x0123456789ABCDEFull);
    EXPECT_EQ(g_runtime_vblank_count, 77u);
    EXPECT_EQ(g_runtime_presented_vblank, 76u);
    EXPECT_EQ(g_runtime_pending_cycles, 12u);
    EXPECT_EQ(g_runtime_event_countdown, -5);
    // A load raises the epoch by one, which shows that the clock was replaced and did not simply
    // advance.
    EXPECT_EQ(g_runtime_clock_epoch, epoch + 1);
}

TEST_F(Scheduler, ClockSectionOfTheWrongLengthIsRefused) {
    std::vector<uint8_t> payload;
    runtime_clock_save_state(payload);
    for (size_t size : {size_t(0), size_t(39), size_t(41)}) {
        // Each length starts from a valid payload, so the length alone is the reason for the
        // refusal, and the error text has to mention the expected 40.
        std::vector<uint8_t> bytes = payload;
        bytes.resize(size, 0xAA);
        std::string error;
        EXPECT_FALSE(runtime_clock_check_state({bytes.data(), bytes.size()}, error)) << size;
        EXPECT_NE(error.find("40"), std::string::npos) << error;
    }
}

TEST_F(Scheduler, WithoutAMachineTicksAreIgnored) {
    // With no machine attached, ticks leave the clock alone, reads give 0 and a memory access
    // costs 1 cycle. A write still counts as a side effect.
    tolvane::runtime_attach_machine(nullptr);
    runtime_tick(100);
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_EQ(bus_read_u32(0x03000000), 0u);
    EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 1u);
    uint64_t effects = g_runtime_side_effects;
    bus_write_u8(0x03000000, 1);
    EXPECT_EQ(g_runtime_side_effects, effects + 1);
}

}  // namespace
