// Interpreter bridge: forced steps, SWI and exception-return handling, the
// fatal stops, and interrupt handlers run on the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge_fixture.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/wait_states.hpp"

namespace {

using Bridge = runtime_test::BridgeFixture;

TEST_F(Bridge, StateConversionRoundTripsFlagsModeAndBanks) {
    GbaCpuState src{};
    for (int i = 0; i < 16; ++i) src.R[i] = 0x100 + i;
    src.cpsr = 0xF00000F2 | 0x0F000000;  // bits 8-27 do not survive
    src.r13_bank[2] = 0x03007FA0;
    src.spsr_bank[3] = 0x1F;
    src.r8_r12_fiq[4] = 0xF12;
    armv4t::CpuState state{};
    interp_state_from_runtime(src, state);
    EXPECT_EQ(state.mode, 0x12);
    EXPECT_EQ(state.thumb, 1);
    EXPECT_EQ(state.r[7], 0x107u);
    GbaCpuState back{};
    interp_state_to_runtime(state, back);
    EXPECT_EQ(back.cpsr, 0xF00000F2u);
    EXPECT_EQ(back.r13_bank[2], 0x03007FA0u);
    EXPECT_EQ(back.spsr_bank[3], 0x1Fu);
    EXPECT_EQ(back.r8_r12_fiq[4], 0xF12u);
}

// Each step must run the instruction that is in memory now, in the state the
// CPU is in now, whatever ran at that address (or at one that shares its
// decode slot) before.
TEST_F(Bridge, EachStepRunsTheInstructionNowAtItsAddress) {
    struct Case {
        uint32_t pc;
        bool thumb;
        uint32_t opcode;
        uint32_t r0;
        uint32_t next = 0;  // the pc after the step; 0 for the next instruction
    };
    const Case cases[] = {
        {0x08000200, false, 0xE3A00001, 1},  // mov r0, #1
        {0x08000200, false, 0xE3A00002, 2},  // rewritten: mov r0, #2
        {0x08002200, false, 0xE3A00003, 3},  // 8 KiB on: the same slot
        {0x08000200, false, 0xE3A00002, 2},  // back again
        {0x08000200, true, 0x2005, 5},       // the same address in Thumb: movs r0, #5
        {0x08000200, false, 0xE3A00002, 2},
        {0x03000010, false, 0xE3A00007, 7},  // work RAM
        {0x03000010, false, 0xE3A00008, 8},  // written over by the guest
        // The same word at another address of the slot: what depends on the
        // pc (branch targets, reads of r15) follows the new address.
        {0x08000300, false, 0xEA000001, 0, 0x0800030C},  // b .+12
        {0x08002300, false, 0xEA000001, 0, 0x0800230C},
        {0x08000300, false, 0xE1A0000F, 0x08000308},     // mov r0, pc
        {0x08002300, false, 0xE1A0000F, 0x08002308},
        {0x08000400, true, 0xE001, 0, 0x08000406},       // b .+6
        {0x08002400, true, 0xE001, 0, 0x08002406},
        {0x08000402, true, 0xA001, 0x08000408},          // add r0, pc, #4
        {0x08002402, true, 0xA001, 0x08002408},
        {0x08000402, true, 0xA001, 0x08000408},
    };
    for (const Case& c : cases) {
        if (c.thumb) machine.bus.write16(c.pc, uint16_t(c.opcode));
        else machine.bus.write32(c.pc, c.opcode);
        at(c.pc, c.thumb);
        g_cpu.R[0] = 0;
        runtime_force_interp_step();
        EXPECT_EQ(g_cpu.R[0], c.r0) << std::hex << c.pc << " " << c.opcode;
        EXPECT_EQ(g_cpu.R[15], c.next ? c.next : c.pc + (c.thumb ? 2u : 4u)) << std::hex << c.pc << " " << c.opcode;
    }
}

// Banked registers and SPSRs written between steps (an interrupt entry, a
// state load) are the ones the next step that uses them sees; a step that
// does not use them leaves them as they are.
TEST_F(Bridge, StepsSeeAndKeepTheBankedRegistersOfTheRecord) {
    machine.bus.write32(0x08000400, 0xE2800001);  // add r0, r0, #1
    machine.bus.write32(0x08000404, 0xE321F0D2);  // msr cpsr_c, #0xD2 (IRQ)
    machine.bus.write32(0x08000408, 0xE14F1000);  // mrs r1, spsr
    at(0x08000400, false);
    for (int bank = 0; bank < 6; ++bank) {
        g_cpu.r13_bank[bank] = 0x03007000 + bank;
        g_cpu.r14_bank[bank] = 0x08001000 + bank;
        g_cpu.spsr_bank[bank] = 0x10 + bank;
    }
    g_cpu.R[13] = 0x03007F00;
    const GbaCpuState before = g_cpu;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], before.R[0] + 1);
    EXPECT_EQ(std::memcmp(g_cpu.r13_bank, before.r13_bank, sizeof before.r13_bank), 0);
    EXPECT_EQ(std::memcmp(g_cpu.r14_bank, before.r14_bank, sizeof before.r14_bank), 0);
    EXPECT_EQ(std::memcmp(g_cpu.spsr_bank, before.spsr_bank, sizeof before.spsr_bank), 0);
    // Written behind the interpreter's back, as an interrupt entry would.
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.spsr_bank[2] = 0x6000001F;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.cpsr & CPSR_MODE_MASK, 0x12u);
    EXPECT_EQ(g_cpu.R[13], 0x03007FA0u);
    EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);  // System's, banked by the switch
    g_cpu.spsr_bank[2] = 0x8000001F;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[1], 0x8000001Fu);
}

TEST_F(Bridge, ThumbSwiStepsR15BeforeTheSwiIsEntered) {
    machine.bus.write16(0x08000100, 0xDF05);  // swi 5
    at(0x08000100, true);
    uint32_t pc_at_swi = 0, number = 0;
    g_runtime_swi_hle_hook = [&](uint32_t n) {
        pc_at_swi = g_cpu.R[15];
        number = n;
        return true;
    };
    uint64_t count = interpreted_insn_count();
    runtime_force_interp_step();
    EXPECT_EQ(pc_at_swi, 0x08000102u);
    EXPECT_EQ(number, 5u);
    EXPECT_EQ(interpreted_insn_count(), count + 1);
    EXPECT_EQ(g_runtime_cycles, 3u);  // only the SWI's own 1 + s16 cycles
}

TEST_F(Bridge, ExceptionReturnOnTheForcedPathDoesTheIrqBookkeeping) {
    machine.bus.write32(0x00000200, 0xE1B0F00E);  // movs pc, lr
    g_cpu.cpsr = 0x92;
    g_cpu.R[15] = 0x200;
    g_cpu.R[14] = 0x08000124;
    g_cpu.spsr_bank[2] = 0x3F;  // System, Thumb
    g_cpu.r13_bank[0] = 0x03007F00;
    g_runtime_irq_depth = 1;
    runtime_force_interp_step();
    g_runtime_irq_depth = 0;
    EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
    EXPECT_EQ(g_cpu.R[15], 0x08000124u);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_runtime_irq_return_depth, 1u);
    EXPECT_GT(g_runtime_cycles, 0u);
    EXPECT_FALSE(machine.bios_readable);
}

TEST_F(Bridge, ModHookReplacesTheInstructionWithoutCharging) {
    machine.bus.write32(0x08000300, 0xE3A00001);  // mov r0, #1
    ASSERT_TRUE(gba_mod_hook_register("bridge-test", 0x08000300, 0, [](uint32_t, bool, GbaCpuState* cpu) {
        cpu->R[0] = 99;
        cpu->R[15] = cpu->R[14];
        return true;
    }));
    ASSERT_TRUE(gba_mod_hook_set_enabled("bridge-test", true));
    at(0x08000300, false);
    g_cpu.R[14] = 0x08000400;
    runtime_force_interp_step();
    gba_mod_hook_set_enabled("bridge-test", false);
    EXPECT_EQ(g_cpu.R[0], 99u);
    EXPECT_EQ(g_cpu.R[15], 0x08000400u);
    EXPECT_EQ(g_runtime_cycles, 0u);
}

TEST_F(Bridge, InterruptHandlerRunsOnTheInterpreter) {
    // BIOS vector: subs pc, lr, #4
    machine.bus.write32(0x00000018, 0xE25EF004);
    for (bool forced : {true, false}) {
        g_force_interp = forced;
        at(0x08000100, false);
        g_cpu.R[0] = 0x1234;
        runtime_irq(0x08000100);
        EXPECT_EQ(g_cpu.R[15], 0x08000100u) << forced;
        EXPECT_EQ(g_cpu.cpsr, 0x1Fu) << forced;
        EXPECT_EQ(g_cpu.R[0], 0x1234u) << forced;
        EXPECT_EQ(g_runtime_irq_depth, 0u) << forced;
    }
    g_force_interp = false;
}

TEST_F(Bridge, HaltedInTheBiosKeepsTheOpenBusLatchCurrent) {
    machine.bus.write32(0x00000100, 0xE1A00000);  // nop
    at(0x00000100, false);
    machine.bus.on_write = nullptr;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[15], 0x104u);
    machine.halted = true;
    at(0x00000104, false);
    machine.bus.write32(0x00000104, 0xE1A00000);
    machine.bios_latch = 0;
    runtime_force_interp_step();  // halted: runtime_break stops before the instruction
    EXPECT_EQ(g_cpu.R[15], 0x104u);
    EXPECT_EQ(machine.bios_latch, 0xA0000104u);
}

void translated_stub() {}
const tolvane::RuntimeDispatchEntry kStub[] = {{0x0A000000, 0, 0, 0, translated_stub}};

TEST_F(Bridge, CrashLogListsMissedPcsInOrder) {
    dispatch_miss_reset();
    runtime_register_dispatch_tables(kStub, 1, nullptr, 0);
    machine.bus.write32(0x03000010, 0xE51FF004);  // ldr pc, [pc, #-4]
    machine.bus.write32(0x03000014, 0x0A000000);
    machine.bus.write16(0x03000020, 0x4770);      // bx lr, Thumb
    at(0x03000010, false);
    runtime_dispatch_miss(0x03000010);
    runtime_dispatch_miss(0x03000010);
    at(0x03000020, true);
    g_cpu.R[14] = 0x0A000000;
    runtime_dispatch_miss(0x03000021);
    EXPECT_EQ(dispatch_miss_crash_log_text("boom\n"),
              "boom\nsession dispatch misses: 2 distinct PCs\n"
              "  pc=0x03000010 (arm) count=2\n"
              "  pc=0x03000020 (thumb) count=1\n\n");
    EXPECT_FALSE(runtime_executable_folder().empty());
}

TEST_F(Bridge, MissedCodeRunsThroughASwiUntilTheNextFrameIsPresented) {
    machine.bus.write32(0x00000008, 0xE1B0F00E);  // SWI vector: movs pc, lr
    machine.bus.load_words(0x08000000, {
        0xEF020000,  // swi 0x20000
        0xE3A01007,  // mov r1, #7
        0xEAFFFFFE,  // b .
    });
    machine.vblank_counts = true;
    machine.events.push_back({400, 0});
    g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
    for (bool forced : {false, true}) {
        at(0x08000000, false);
        g_cpu.R[1] = 0;
        g_cpu.spsr_bank[3] = 0;
        uint64_t vblanks = g_runtime_vblank_count;
        if (forced) {
            // The run loop's forced stepping: the SWI dispatches its vector,
            // which misses and runs on the interpreter up to its return to
            // the SWI's link register; the steps go on until the frame ends.
            g_force_interp = true;
            runtime_force_interp_step();
            EXPECT_EQ(g_cpu.R[15], 0x08000004u);
            while (g_runtime_vblank_count == vblanks) runtime_force_interp_step();
            g_force_interp = false;
        } else {
            runtime_dispatch(0x08000000);
        }
        EXPECT_EQ(g_cpu.R[1], 7u) << forced;
        EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x1Fu) << forced;
        EXPECT_EQ(g_cpu.R[15], 0x08000008u) << forced;
        EXPECT_EQ(g_runtime_swi_ledger.count, 0u) << forced;
        EXPECT_EQ(g_runtime_vblank_count, vblanks + 1) << forced;
        // Forced steps present at the next step's yield check.
        if (!forced) {
            EXPECT_EQ(g_runtime_presented_vblank, g_runtime_vblank_count);
        }
        machine.events.push_back({machine.device_clock + 400, 0});
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
    }
}

// Quick runs against single forced steps on one program: ALU work, work-RAM
// stores and loads, a multiply and an I/O store per round. Interrupts flagged
// by device events enter a BIOS handler from the tick, each event also ends a
// frame that a present hook sees, the third I/O store arms a mod hook at the
// loop head, and the fifth flags an interrupt as a device answering it does
// (raising IF and arming the clock), which is entered right after the store. With a host-pulse callback installed, as in a windowed run,
// the host clock is looked at on the 16,384th tick. Everything the hooks, the
// handler and the clock look see, and the machine afterwards, must be the
// same under both drivers.
namespace quick_run {

struct Observed {
    GbaCpuState cpu{};
    uint64_t cycles = 0, insns = 0, quick = 0, vblanks = 0;
    std::vector<uint32_t> ewram, presents, hook;
    std::vector<uint64_t> clock_looks;  // pc, cycles and pulse count at each look
    std::vector<uint32_t> irq_returns;  // return address of each interrupt entry
    uint32_t store_irq_return = 0;      // that of the one the store flagged
};

int g_io_writes = 0;
uint64_t g_flagging_store_cycles = 0;
Observed* g_seen = nullptr;

uint64_t looked_at_clock() {
    g_seen->clock_looks.insert(g_seen->clock_looks.end(),
                               {g_cpu.R[15], g_runtime_cycles, g_runtime_host_pulse_calls});
    return g_runtime_host_pulse_calls * 1000ull;
}

Observed run(bool quick, bool host_pulse) {
    runtime_test::AttachedFakeMachine attached;
    runtime_test::FakeMachine& m = attached.get();
    const uint32_t end = runtime_test::load_mixed_loop(m, 0x08000000, 300);
    m.bus.write32(end, 0xEAFFFFFE);  // b .
    g_cpu.R[15] = 0x08000000;
    m.vblank_counts = true;
    g_force_interp = true;

    Observed seen;
    runtime_set_present_hook([&seen](uint64_t, bool) {
        seen.presents.insert(seen.presents.end(), g_cpu.R, g_cpu.R + 16);
        return false;
    });
    static Observed* hook_seen;
    hook_seen = &seen;
    g_seen = &seen;
    if (host_pulse) {
        runtime_set_host_clock(looked_at_clock);
        runtime_set_host_pulse_callback([](uint64_t) {});
        g_runtime_host_pulse_calls = 3 * 16384 - 1500;  // a look after the 1,500th tick
    }
    g_io_writes = 0;
    m.bus.on_write = [](uint32_t address) {
        if (address != 0x04000010) return;
        if (++g_io_writes == 3) gba_mod_hook_set_enabled("quick-run", true);
        if (g_io_writes == 5) {
            runtime_test::FakeMachine::current()->if_() |= 1;
            tolvane::runtime_machine_lines_changed();
            g_flagging_store_cycles = g_runtime_cycles;
        }
    };
    gba_mod_hook_register("quick-run", 0x08000010, 0, [](uint32_t, bool, GbaCpuState* cpu) {
        hook_seen->hook.insert(hook_seen->hook.end(), cpu->R, cpu->R + 16);
        hook_seen->hook.push_back(cpu->cpsr);
        if (hook_seen->hook.size() >= 17 * 4) gba_mod_hook_set_enabled("quick-run", false);
        return false;
    });
    const uint64_t cycles = g_runtime_cycles, insns = interpreted_insn_count(), irqs = g_runtime_irq_entries;
    constexpr uint64_t kSteps = 3000;
    uint64_t steps = 0;
    while (steps < kSteps) {
        const uint64_t ran = quick ? runtime_force_interp_run(kSteps - steps, &steps, nullptr) : 0;
        seen.quick += ran;
        if (ran != 0) continue;
        runtime_force_interp_step();
        ++steps;
    }
    gba_mod_hook_set_enabled("quick-run", false);
    g_force_interp = false;
    runtime_set_host_pulse_callback({});
    seen.cpu = g_cpu;
    seen.cycles = g_runtime_cycles - cycles;
    seen.insns = interpreted_insn_count() - insns;
    seen.vblanks = g_runtime_vblank_count;
    const auto* words = reinterpret_cast<const uint32_t*>(m.bus.data(0x02000000));
    seen.ewram.assign(words, words + 0x400);
    tolvane::RuntimeIrqLogEntry entries[16];
    const size_t n = runtime_irq_log_copy_recent(entries, 16);
    for (size_t i = n - std::min<size_t>(n, g_runtime_irq_entries - irqs); i < n; ++i) {
        seen.irq_returns.push_back(entries[i].ret);
        if (entries[i].cycles >= g_flagging_store_cycles && seen.store_irq_return == 0)
            seen.store_irq_return = entries[i].ret;
    }
    return seen;
}

}  // namespace quick_run

TEST(ForcedRun, QuickRunsLeaveTheMachineAsSingleStepsDo) {
    for (const bool host_pulse : {false, true}) {
        SCOPED_TRACE(host_pulse ? "with a host-pulse callback" : "without a host-pulse callback");
        const quick_run::Observed single = quick_run::run(false, host_pulse);
        const quick_run::Observed quick = quick_run::run(true, host_pulse);
        EXPECT_EQ(single.quick, 0u);
        EXPECT_GT(quick.quick, 2000u);  // most steps took the quick path
        EXPECT_EQ(std::memcmp(&quick.cpu, &single.cpu, sizeof single.cpu), 0);
        EXPECT_EQ(quick.cpu.R[15], 0x08000034u);  // the program ran to its end
        EXPECT_EQ(quick.cycles, single.cycles);
        EXPECT_EQ(quick.insns, single.insns);
        EXPECT_EQ(quick.insns, 3000u + 5 * 6);  // with the handler's
        EXPECT_EQ(quick.vblanks, 4u);
        EXPECT_EQ(quick.ewram, single.ewram);
        EXPECT_EQ(quick.presents.size(), 4u * 16);
        EXPECT_EQ(quick.presents, single.presents);
        EXPECT_EQ(quick.hook.size(), 4u * 17);
        EXPECT_EQ(quick.hook, single.hook);
        EXPECT_NE(single.cpu.R[8], 0u);  // the handler ran
        EXPECT_EQ(quick.clock_looks.size(), host_pulse ? 3u : 0u);
        EXPECT_EQ(quick.clock_looks, single.clock_looks);
        EXPECT_EQ(quick.irq_returns.size(), 5u);
        EXPECT_EQ(quick.irq_returns, single.irq_returns);
        EXPECT_EQ(single.store_irq_return, 0x0800002Cu);  // the instruction after the store
        EXPECT_EQ(quick.store_irq_return, 0x0800002Cu);
    }
}

// A device event that raises nothing (no interrupt, no VBlank) does not end
// a straight run: the run goes on past the tick with the clock it left, and
// leaves the machine as single steps do. Self-heal's posted completions end
// it at the next such tick.
TEST(ForcedRun, ARunGoesOnPastDeviceEventsThatRaiseNothing) {
    struct Result {
        GbaCpuState cpu{};
        uint64_t cycles = 0, ran = 0, device_steps = 0;
    };
    auto run = [](bool quick, bool post_at_third) {
        runtime_test::AttachedFakeMachine attached;
        runtime_test::FakeMachine& m = attached.get();
        runtime_test::load_mixed_loop(m, 0x08000000, 200);
        m.events.clear();
        m.ie() = 0;
        for (uint64_t at = 150; at < 6000; at += 150) m.events.push_back({at, 0});
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
        g_cpu.R[15] = 0x08000000;
        g_force_interp = true;
        static std::atomic<uint32_t> posted;
        static runtime_test::FakeMachine* machine;
        posted = 0;
        machine = &m;
        m.during_step = [post_at_third] {
            if (post_at_third && machine->steps.size() == 3) posted = 1;
        };
        Result r;
        const uint64_t cycles = g_runtime_cycles;
        runtime_force_interp_step();  // the clock looks at the lines the set-up changed
        uint64_t steps = 1;
        if (quick) {
            r.ran = runtime_force_interp_run(1499, &steps, &posted);
        } else {
            for (; steps < 1500; ++steps) runtime_force_interp_step();
        }
        g_force_interp = false;
        r.cpu = g_cpu;
        r.cycles = g_runtime_cycles - cycles;
        r.device_steps = m.steps.size();
        if (quick) {
            EXPECT_EQ(steps, r.ran + 1);
        }
        return r;
    };
    const Result single = run(false, false), quick = run(true, false);
    EXPECT_EQ(quick.ran, 1499u);
    EXPECT_GT(quick.device_steps, 10u);
    EXPECT_EQ(quick.device_steps, single.device_steps);
    EXPECT_EQ(quick.cycles, single.cycles);
    EXPECT_EQ(std::memcmp(&quick.cpu, &single.cpu, sizeof single.cpu), 0);

    const Result posted = run(true, true);
    EXPECT_LT(posted.ran, 1499u);  // at the first event after the post (I/O stores step the devices too)
    EXPECT_LT(posted.device_steps, 6u);
}

TEST_F(Bridge, UndefinedInstructionEndsTheProgram) {
    machine.bus.write32(0x08000000, 0xE7F000F0);
    at(0x08000000, false);
    EXPECT_DEATH(runtime_force_interp_step(),
                 "runtime_arm: FORCE-INTERP hit interpreter Undefined at pc=0x08000000\\. The reference interpreter "
                 "cannot execute this op; add its lowering in src/armv4t/interpreter\\.\n");
}

TEST_F(Bridge, StrictStaticRefusesEveryInterpretedStep) {
    // The switch is consulted on every step: a step taken while it is off
    // ("0..." is off) does not keep it off for the next one.
    machine.bus.write32(0x08000000, 0xE1A00000);
    machine.bus.write32(0x08000004, 0xE1A00000);
    at(0x08000000, false);
    setenv("TOLVANE_STRICT_STATIC", "0yes", 1);
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[15], 0x08000004u);
    EXPECT_DEATH(
        {
            setenv("TOLVANE_STRICT_STATIC", "1", 1);
            runtime_force_interp_step();
        },
        "runtime_arm: STRICT_STATIC forced interpreter execution for pc=0x08000004 is forbidden; use verified AOT "
        "coverage\\.\n");
    unsetenv("TOLVANE_STRICT_STATIC");
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[15], 0x08000008u);
}

TEST_F(Bridge, UnimplementedOpNamesTheShape) {
    EXPECT_DEATH(runtime_unimplemented_op(nullptr, 0x08001234),
                 "runtime_arm: unimplemented op \\(null\\) at pc=0x08001234 \\(a CODEGEN gap");
    EXPECT_DEATH(runtime_unimplemented_op("reg-shift RRX", 0x08000010), "unimplemented op reg-shift RRX at pc=");
}

}  // namespace
