// Yield check: presenting in place, stop requests, HALT, the break address,
// and idle-loop elision.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "fake_machine.hpp"
#include "support/text_lines.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/probes.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"

namespace {

const std::string kBreakDump = testing::TempDir() + "break.gfp";
// Read at each dump.
[[maybe_unused]] const bool kBreakSwitch = (setenv("TOLVANE_BREAK_FP", kBreakDump.c_str(), 1), true);

class Present : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        g_cpu.R[15] = 0x08000100;
        runtime_mark_stack_base();
    }
    void TearDown() override { g_runtime_stack_base = 0; }
    void new_vblank() { ++g_runtime_vblank_count; }
};

TEST_F(Present, WithoutAHookTheFirstCheckAfterEachVBlankReturnsTrueOnce) {
    EXPECT_FALSE(runtime_break());
    new_vblank();
    EXPECT_TRUE(runtime_break());
    EXPECT_FALSE(runtime_break());
    new_vblank();
    g_cpu.cpsr = 0x10;  // User mode presents too
    EXPECT_TRUE(runtime_break());
    EXPECT_FALSE(runtime_break());
}

TEST_F(Present, WaitsUntilTheInterruptHandlerHasReturned) {
    new_vblank();
    g_cpu.cpsr = 0x92;
    EXPECT_FALSE(runtime_break());
    g_cpu.cpsr = 0x1F;
    g_runtime_irq_depth = 1;  // System mode inside a handler
    EXPECT_FALSE(runtime_break());
    g_runtime_irq_depth = 0;
    EXPECT_TRUE(runtime_break());
}

// A VBlank with no point to present at goes to the run loop once 60 of the
// 68 blanking lines have passed. Inside a handler it waits for the handler's
// return; the window counts from the first check outside it.
TEST_F(Present, AnOverdueFrameIsHandedToTheRunLoop) {
    struct Case {
        uint32_t cpsr;
        uint32_t irq_depth;
    };
    const Case cases[] = {{0xD3, 0}, {0xDB, 0}, {0xC5, 0}, {0x92, 1}, {0x92, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cpsr << " depth " << c.irq_depth);
        g_cpu.cpsr = c.cpsr;
        g_runtime_irq_depth = c.irq_depth;
        new_vblank();
        if (c.irq_depth != 0) {
            g_runtime_cycles += 200 * 1232;
            EXPECT_FALSE(runtime_break()) << "inside the handler";
            g_runtime_irq_depth = 0;  // the handler returned
        }
        EXPECT_FALSE(runtime_break());
        g_runtime_cycles += 60 * 1232 - 1;
        EXPECT_FALSE(runtime_break());
        g_runtime_cycles += 1;
        EXPECT_TRUE(runtime_break());
        EXPECT_EQ(g_runtime_presented_vblank, g_runtime_vblank_count);
        EXPECT_FALSE(runtime_break()) << "handed over once";
    }
    // A handler interrupting System mode: presented at its return.
    g_cpu.cpsr = 0x1F;
    g_runtime_irq_depth = 1;
    new_vblank();
    EXPECT_FALSE(runtime_break());
    g_runtime_irq_depth = 0;
    EXPECT_TRUE(runtime_break());
}

// A handler still running when the next VBlank comes holds its frame from
// the run loop: the check answers true once and leaves the handler to the
// run loop, which then gets the frame at the interrupted code's next check.
TEST_F(Present, AHandlerHoldingAFramePastTheNextVBlankIsLeftToTheRunLoop) {
    g_cpu.cpsr = 0x92;
    g_runtime_irq_depth = 1;
    new_vblank();
    EXPECT_FALSE(runtime_break());
    EXPECT_FALSE(g_runtime_irq_handler_left);
    testing::internal::CaptureStderr();
    g_runtime_vblank_count += 1;
    EXPECT_TRUE(runtime_break());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_runtime_irq_handler_left);
    EXPECT_NE(err.find("runtime_irq: handler at depth 1 still running at the next VBlank (R15=0x08000100, "
                       "cpsr=0x00000092) \xE2\x80\x94 leaving it to the run loop (count="),
              std::string::npos)
        << err;
    g_runtime_irq_handler_left = false;
    g_runtime_irq_depth = 0;
    g_cpu.cpsr = 0x1F;
    EXPECT_TRUE(runtime_break());
    EXPECT_EQ(g_runtime_presented_vblank, g_runtime_vblank_count);
}

TEST_F(Present, CallDepthLimitDecidesBetweenPresentingInPlaceAndUnwinding) {
    int presented = 0;
    runtime_set_present_hook([&](uint64_t count, bool halted) {
        ++presented;
        EXPECT_EQ(count, g_runtime_vblank_count);
        EXPECT_FALSE(halted);
        return false;
    });
    std::vector<uint32_t> frames(512, 0x08000000);
    runtime_call_stack_restore(frames.data(), 511);
    new_vblank();
    EXPECT_FALSE(runtime_break());  // presented, execution goes on in place

    runtime_call_stack_restore(frames.data(), 512);
    new_vblank();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_break());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(presented, 2);
    EXPECT_NE(err.find("runtime: present-in-place call-depth unwind depth=512 limit=512 count="), std::string::npos)
        << err;
}

TEST_F(Present, HostStackBudgetUnwindsADeepHostStack) {
    runtime_set_present_hook([](uint64_t, bool) { return false; });
    // Pretend the guest started 2 MiB further up the host stack.
    g_runtime_stack_base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 2 * 1048576;
    new_vblank();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_break());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("runtime: present-in-place host-stack unwind used="), std::string::npos) << err;
    EXPECT_NE(err.find(" budget=1048576 guest_depth=0 count="), std::string::npos) << err;
}

TEST_F(Present, UnwindMessagesAtPowersOfTwoOnly) {
    runtime_set_present_hook([](uint64_t, bool) { return false; });
    std::vector<uint32_t> frames(600, 0x08000000);
    runtime_call_stack_restore(frames.data(), 600);
    std::vector<unsigned long long> counts;
    for (int i = 0; i < 9; ++i) {
        new_vblank();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(runtime_break());
        std::string err = testing::internal::GetCapturedStderr();
        size_t at = err.find("count=");
        if (at != std::string::npos) counts.push_back(std::stoull(err.substr(at + 6)));
    }
    // Nine unwinds in a row contain at least three powers of two.
    ASSERT_GE(counts.size(), 3u);
    for (size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i] & (counts[i] - 1), 0u) << counts[i];
        if (i) {
            EXPECT_EQ(counts[i], counts[i - 1] * 2);
        }
    }
}

TEST_F(Present, HookStopHoldsUntilAHookIsInstalledAgain) {
    runtime_set_present_hook([](uint64_t, bool) { return true; });
    new_vblank();
    EXPECT_TRUE(runtime_break());
    EXPECT_TRUE(runtime_break());
    EXPECT_TRUE(g_runtime_stop_flags.stop_after_present);
    runtime_set_present_hook([](uint64_t, bool) { return false; });
    EXPECT_FALSE(runtime_break());
}

TEST_F(Present, StopRequestedInsideTheHookUnwindsOnce) {
    runtime_set_present_hook([](uint64_t, bool) {
        runtime_request_present_stop();
        return false;
    });
    runtime_request_present_stop();  // outside the hook: ignored
    EXPECT_FALSE(g_runtime_stop_flags.unwind_requested);
    new_vblank();
    EXPECT_TRUE(runtime_break());
    EXPECT_FALSE(g_runtime_stop_flags.unwind_requested);
    EXPECT_FALSE(runtime_break());
}

TEST_F(Present, HaltedCpuLeavesTranslatedCode) {
    machine.halted = true;
    EXPECT_TRUE(runtime_break());
    machine.halted = false;
    EXPECT_FALSE(runtime_break());
}

TEST_F(Present, BiosPcRefreshesTheOpenBusLatch) {
    g_cpu.R[15] = 0x00000128;
    runtime_break();
    EXPECT_EQ(machine.bios_latch, 0xA0000128u);
}

TEST_F(Present, LimitsFromTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case { const char* value; uint32_t limit; };
    const Case cases[] = {{"0", 512}, {"2000", 512}, {"0x100", 256}, {"1023", 1023}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("TOLVANE_PRESENT_IN_PLACE_CALL_DEPTH", c.value, 1);
                std::exit(runtime_present_call_depth_limit() == c.limit ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.value;
    }
    EXPECT_EXIT(
        {
            setenv("TOLVANE_PRESENT_IN_PLACE_STACK_KB", "64", 1);
            std::exit(runtime_present_stack_budget() == 65536 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("TOLVANE_PRESENT_IN_PLACE_STACK_KB", "63", 1);
            std::exit(runtime_present_stack_budget() == 1048576 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

__attribute__((noinline)) size_t stack_used_one_level_down() {
    volatile char pad[256];
    pad[0] = 1;
    return runtime_host_stack_used() + pad[0] - 1;
}

TEST_F(Present, HostStackUseIsMeasuredFromTheMarkedBase) {
    size_t used = stack_used_one_level_down();
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, 65536u);
    g_runtime_stack_base = 0;
    EXPECT_EQ(runtime_host_stack_used(), 0u);
}

TEST_F(Present, BreakAddressDumpsTheRingAtEachArrival) {
    runtime_insn_ring_reset();
    runtime_insn_fp();
    std::remove(kBreakDump.c_str());
    const std::string line =
        "runtime_break: pc=0x08000100 \xE2\x80\x94 instruction ring dumped to " + kBreakDump + " (1 records)\n";
    runtime_set_break_pc(0x08000100);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_break());
    EXPECT_TRUE(runtime_break());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test_support::count_text(err, "runtime_break:"), 1u) << "a held stop is one arrival: " << err;
    EXPECT_NE(err.find(line), std::string::npos) << err;
    {
        std::ifstream dump(kBreakDump, std::ios::binary | std::ios::ate);
        EXPECT_EQ(dump.tellg(), 96);
    }

    // The guest ran on and came back: a new arrival, a new dump.
    std::remove(kBreakDump.c_str());
    g_runtime_cycles += 12;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_break());
    EXPECT_TRUE(runtime_break());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, line);
    EXPECT_TRUE(std::ifstream(kBreakDump).good());

    // Storing the break pc again dumps at the next stop even without running.
    runtime_set_break_pc(0x08000100);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_break());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);

    // Another pc runs on; clearing the break pc stops nothing.
    g_cpu.R[15] = 0x08000104;
    EXPECT_FALSE(runtime_break());
    runtime_set_break_pc(0);
    EXPECT_EQ(g_runtime_break_pc, 0u);
    EXPECT_FALSE(runtime_break());
}

TEST_F(Present, HangWatchdogWritesItsReportsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TOLVANE_HANG_WATCHDOG", "1", 1);
            setenv("TOLVANE_HANG_SECONDS", "1", 1);
            if (chdir(testing::TempDir().c_str()) != 0) std::exit(2);
            std::remove("hang_dump.log");
            g_cpu.R[0] = 0x03000000;
            uint64_t start = runtime_monotonic_ns();
            while (runtime_monotonic_ns() - start < 5000000000ull) {
                for (int i = 0; i < 1 << 20; ++i) runtime_break();
                std::ifstream dump("hang_dump.log");
                std::string first;
                std::getline(dump, first);
                if (first.rfind("reason=guest has not HALTed for several seconds", 0) == 0) std::exit(0);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0), "\\[hang-watchdog\\] wrote hang_trace.csv");
}

// ---- idle-loop elision ----

class IdleLoop : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        runtime_idle_sites_clear();
        machine.events.push_back({10000, 0});
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
        g_cpu.R[15] = 0x08000200;
    }
    // No site seen yet, the devices at the CPU's time and the event 10,000 cycles ahead.
    void restart() {
        runtime_idle_sites_clear();
        g_runtime_pending_cycles = 0;
        machine.device_clock = 0;
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
    }
    // One pass of `loop: ldr r0, [flag]; cmp r0, #0; beq loop` in cycles of 4, 1, 5.
    void pass(bool store) {
        g_cpu.R[0] = bus_read_u32(0x03000000);
        runtime_tick(4);
        if (store) bus_write_u32(0x03000004, 0);
        runtime_tick(1);
        runtime_tick(5);
        runtime_idle_backedge(0x08000200);
    }
};

TEST_F(IdleLoop, ThirdIdenticalPassSkipsToJustBeforeTheNextEvent) {
    tolvane::RuntimeIdleTotals before = runtime_idle_totals();
    pass(false);
    pass(false);
    EXPECT_EQ(g_runtime_cycles, 20u);
    pass(false);
    // At clock 30 the countdown was 9,970: 996 periods of 10 are skipped.
    EXPECT_EQ(g_runtime_cycles, 30u + 9960u);
    EXPECT_EQ(g_runtime_event_countdown, 10);
    EXPECT_TRUE(machine.steps.empty());  // the next tick reaches the event
    tolvane::RuntimeIdleTotals after = runtime_idle_totals();
    EXPECT_EQ(after.iterations - before.iterations, 996u);
    EXPECT_EQ(after.skips - before.skips, 1u);
    pass(false);
    EXPECT_EQ(machine.steps.size(), 1u);
    EXPECT_EQ(machine.device_clock, 10000u);
}

TEST_F(IdleLoop, DisplayStatusPollAtTheLoopHeadIsSkippedWithItsCatchUp) {
    // loop: ldrh r0, [VCOUNT]; cmp r0, #100; bne loop - the poll's device
    // catch-up is part of the poll, not other activity.
    machine.bus.vcount = [] { return uint16_t(0); };
    uint64_t spins = g_runtime_spin_elisions;
    for (int i = 0; i < 3; ++i) {
        g_cpu.R[0] = bus_read_u16(0x04000006);
        runtime_tick(4);
        runtime_tick(1);
        runtime_tick(5);
        runtime_idle_backedge(0x08000200);
    }
    EXPECT_EQ(g_runtime_spin_elisions, spins + 1);
    EXPECT_EQ(g_runtime_cycles, 30u + 9960u);
    // A second I/O access in the pass is activity of its own.
    runtime_idle_sites_clear();
    for (int i = 0; i < 4; ++i) {
        g_cpu.R[0] = bus_read_u16(0x04000006);
        runtime_tick(5);
        bus_read_u16(0x04000130);
        runtime_tick(5);
        runtime_idle_backedge(0x08000200);
    }
    EXPECT_EQ(g_runtime_spin_elisions, spins + 1);
    // DISPSTAT polls too, in any width touching DISPSTAT or VCOUNT; the
    // registers beside them are other activity.
    struct Poll {
        uint32_t address, width;
        bool skipped;
    };
    const Poll polls[] = {{0x04000004, 2, true}, {0x04000004, 4, true}, {0x04000005, 1, true},
                          {0x04000007, 1, true}, {0x04000000, 4, false}, {0x04000008, 2, false},
                          {0x04000130, 2, false}};
    for (const Poll& p : polls) {
        SCOPED_TRACE(::testing::Message() << std::hex << p.address << " width " << p.width);
        restart();
        const uint64_t start = g_runtime_cycles;
        for (int i = 0; i < 3; ++i) {
            g_cpu.R[0] = p.width == 1 ? bus_read_u8(p.address) : p.width == 2 ? bus_read_u16(p.address)
                                                                                : bus_read_u32(p.address);
            runtime_tick(10);
            runtime_idle_backedge(0x08000200);
        }
        EXPECT_EQ(g_runtime_cycles - start > 30, p.skipped);
    }
}

// Interpreted code reads with the pc of the reading instruction: a poll's
// read at a pc of its loop, from the head up to the branch, is the loop's
// own; a read elsewhere is other activity.
TEST_F(IdleLoop, AnInterpretedPollReadsFromInsideItsLoop) {
    machine.bus.vcount = [] { return uint16_t(0); };
    for (const uint32_t read_pc : {0x08000200u, 0x08000204u, 0x08000208u, 0x0800020Cu, 0x080001FCu}) {
        SCOPED_TRACE(::testing::Message() << "read at " << std::hex << read_pc);
        restart();
        const uint64_t start = g_runtime_cycles;
        for (int i = 0; i < 3; ++i) {
            g_cpu.R[15] = read_pc;
            g_cpu.R[0] = bus_read_u16(0x04000006);
            g_cpu.R[15] = 0x08000208;
            runtime_tick(10);
            runtime_idle_loop_visit(0x08000200, 0x08000208);
        }
        EXPECT_EQ(g_runtime_cycles - start > 30, read_pc >= 0x08000200 && read_pc <= 0x08000208);
    }
}

// What a VCOUNT poll reads changes at the display's next HBlank start or
// line start, whether a device event falls there or not: the poll's skip
// stops short of it (the devices stand 10 cycles behind the CPU at the back
// edge), while a loop that reads nothing skips on to the next event.
TEST_F(IdleLoop, AVcountPollIsSkippedNoFurtherThanTheNextDisplayBoundary) {
    machine.record.display_distance = [](uint32_t ahead) {
        return uint32_t(2000 - runtime_test::FakeMachine::current()->device_clock - ahead);
    };
    machine.reattach();
    machine.bus.vcount = [] { return uint16_t(0); };
    for (const bool poll : {true, false}) {
        SCOPED_TRACE(poll ? "VCOUNT poll" : "no access");
        runtime_idle_sites_clear();
        const uint64_t start = g_runtime_cycles;
        for (int i = 0; i < 3; ++i) {
            if (poll) g_cpu.R[0] = bus_read_u16(0x04000006);
            runtime_tick(10);
            runtime_idle_backedge(0x08000200);
        }
        EXPECT_EQ(g_runtime_cycles - start, poll ? 30u + 1960u : 30u + 9960u);
        g_runtime_cycles = start;
        g_runtime_pending_cycles = 0;
        machine.device_clock = 0;
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
    }
}

// A skip leaves the devices behind the CPU; the display's change points
// that the poll reads are counted from the CPU's time, so the poll goes on
// skipping window by window (boundaries every 500 cycles here), each skip
// stopping short of the next boundary, where before it ran pass by pass
// once the CPU had passed the devices' next boundary.
TEST_F(IdleLoop, APollStillSkipsWhileTheDevicesStandBehindABoundary) {
    machine.record.display_distance = [](uint32_t ahead) {
        return uint32_t(500 - (runtime_test::FakeMachine::current()->device_clock + ahead) % 500);
    };
    // Reads of DISPSTAT and VCOUNT (I/O word 1) leave the devices where they stand.
    static const uint64_t timed_reads[4] = {~uint64_t(2), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    machine.record.io_timed_read_words = timed_reads;
    machine.reattach();
    machine.bus.vcount = [] { return uint16_t(0); };
    // Up to just short of the event at 10,000: 17 boundaries on the way.
    uint32_t passes = 0, skips = 0;
    for (; passes < 200 && g_runtime_cycles < 9000; ++passes) {
        g_cpu.R[0] = bus_read_u16(0x04000006);
        runtime_tick(10);
        const uint64_t before = g_runtime_cycles;
        runtime_idle_backedge(0x08000200);
        if (g_runtime_cycles == before) continue;
        ++skips;
        EXPECT_EQ(before / 500, g_runtime_cycles / 500) << "skip from " << before << " crossed a boundary";
    }
    EXPECT_EQ(machine.device_clock, 0u);
    EXPECT_LT(passes, 80u);
    EXPECT_GE(skips, 17u);
}

TEST_F(IdleLoop, ALoopThatWritesMemoryIsNeverSkipped) {
    for (int i = 0; i < 10; ++i) pass(true);
    EXPECT_EQ(g_runtime_cycles, 100u);
}

TEST_F(IdleLoop, AnyChangedRegisterOrFlagRestartsThePeriod) {
    // Each of r0-r14, the CPSR and the prefetch head, changed before the
    // third pass: no skip. Unchanged, the third pass skips.
    for (int field = 0; field <= 17; ++field) {
        runtime_idle_sites_clear();
        const uint64_t start = g_runtime_cycles;
        for (int round = 0; round < 3; ++round) {
            runtime_tick(10);
            if (round == 2 && field < 15) g_cpu.R[field] += 1;
            if (round == 2 && field == 15) g_cpu.cpsr ^= CPSR_C_BIT;
            if (round == 2 && field == 16) g_runtime_waits.prefetch_head += 2;
            runtime_idle_backedge(0x08000200);
        }
        if (field < 17) EXPECT_EQ(g_runtime_cycles, start + 30u) << "field " << field;
        else EXPECT_GT(g_runtime_cycles, start + 30u);
    }
}

// Two loops that take turns (an inner loop and the loop around it) keep a
// record each, whether their sites are near or far apart; a cleared table
// leaves no record behind.
TEST_F(IdleLoop, LoopsTakingTurnsKeepARecordEach) {
    for (const uint32_t other : {0x08000220u, 0x08000202u, 0x08001000u}) {
        SCOPED_TRACE(::testing::Message() << std::hex << other);
        runtime_idle_sites_clear();
        const uint64_t skips = runtime_idle_totals().skips;
        for (int round = 0; round < 3; ++round) {
            g_cpu.R[1] = 1;
            runtime_tick(10);
            runtime_idle_backedge(0x08000200);
            g_cpu.R[1] = 2;
            runtime_tick(10);
            runtime_idle_backedge(other);
        }
        // The first site's third visit, at the same period of 20, skips.
        EXPECT_EQ(runtime_idle_totals().skips, skips + 1);
        EXPECT_EQ(runtime_idle_totals().sites, 2u);

        runtime_idle_sites_clear();
        const uint64_t start = g_runtime_cycles;
        for (int pass = 0; pass < 2; ++pass) {
            runtime_tick(10);
            runtime_idle_backedge(0x08000200);
        }
        EXPECT_EQ(g_runtime_cycles, start + 20u);
        g_runtime_pending_cycles = 0;
        machine.device_clock = 0;
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
    }
}

TEST_F(IdleLoop, SnapshotLoadEmptiesTheSiteTable) {
    pass(false);
    EXPECT_GE(runtime_idle_totals().sites, 1u);
    tolvane::RuntimeClockState state;
    runtime_save_clock(state);
    runtime_restore_clock_reset_idle(state);
    EXPECT_EQ(runtime_idle_totals().sites, 0u);
}

}  // namespace
