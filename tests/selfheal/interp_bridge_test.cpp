// The interpreter bridge's stop rules, its shadow-stack bookkeeping, its ring
// of control transfers and its fatal diagnostics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/bridge_fixture.hpp"
#include "selfheal/heal_state.hpp"
#include "selfheal/interp_bridge.hpp"
#include "selfheal/self_heal.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/dispatch_index.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/miss_port.hpp"
#include "runtime/registers.hpp"
#include "runtime/yield.hpp"

namespace {

using Bridge = runtime_test::BridgeFixture;

TEST_F(Bridge, ACalledFunctionRunsThroughItsOwnCallsToItsReturn) {
    code(0x08000100, {0xE1A0500E,    // mov r5, lr
                      0xEB000002,    // bl 0x08000114
                      0xE2800002,    // add r0, r0, #2
                      0xE12FFF15,    // bx r5
                      0xE1A00000,    // nop
                      0xE3A00001,    // 0x08000114: mov r0, #1
                      0xE12FFF1E});  // bx lr
    g_cpu.R[14] = 0x08000400;
    runtime_call_push_return(0x08000400);
    EXPECT_EQ(runtime_interp_bridge(0x08000100, 0), 1);
    EXPECT_EQ(g_cpu.R[15], 0x08000400u);
    EXPECT_EQ(g_cpu.R[0], 3u);  // the inner return did not stop it
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

TEST_F(Bridge, AReturnPastItsFrameRestoresTheOuterDepth) {
    code(0x08000100, {0xE12FFF15});  // bx r5
    for (uint32_t pc : {0x08000400u, 0x08000500u, 0x08000600u}) runtime_call_push_return(pc);
    g_cpu.R[5] = 0x08000400;
    runtime_interp_bridge(0x08000100, 0);
    EXPECT_EQ(g_cpu.R[15], 0x08000400u);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);

    // The same return from depth 2 to the entry below the top keeps that entry's frame.
    for (uint32_t pc : {0x08000400u, 0x08000500u, 0x08000600u}) runtime_call_push_return(pc);
    g_cpu.R[5] = 0x08000500;
    runtime_interp_bridge(0x08000100, 0);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
}

TEST_F(Bridge, AtTopLevelItStopsAtTheLinkRegister) {
    code(0x08000100, {0xE3A00007, 0xE12FFF1E});  // mov r0, #7 ; bx lr
    g_cpu.R[14] = 0x08000300;
    runtime_interp_bridge(0x08000100, 0);
    EXPECT_EQ(g_cpu.R[15], 0x08000300u);
    EXPECT_EQ(g_cpu.R[0], 7u);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    ASSERT_NE(dispatch_miss_record(0x08000100, false, 0), nullptr);  // a top-level entry is recorded
    EXPECT_EQ(dispatch_miss_record(0x08000100, false, 0)->bridged, 0u);
}

// Inside an interrupt handler a bridged call ends at translated code rather
// than by the restore of the stack it was entered with: one that ends at its
// caller's return address (translated code there) takes that caller's entry
// with it, as the caller goes on as after a return. An entry under the
// handler's floor, the interrupted code's, is left alone. Each leaked entry
// was a step towards the stack's overflow in a handler that never returns.
void translated_return_site() {}
const tolvane::RuntimeDispatchEntry kReturnSite[] = {{0x08000400, 0, 1, 0, translated_return_site}};

TEST_F(Bridge, ACallBridgedInAHandlerThatReturnsToTranslatedCodeTakesItsEntry) {
    struct Case {
        const char* name;
        bool pushed_in_handler;  // the caller's entry is above the handler's floor
        uint32_t depth_after;
    };
    const Case cases[] = {{"caller inside the handler", true, 1}, {"interrupted code's entry", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime_register_dispatch_tables(kReturnSite, 1, nullptr, 0);
        code(0x08000100, {0xE3A00007, 0xE12FFF1E});  // mov r0, #7 ; bx lr
        runtime_call_push_return(0x08000200);        // the interrupted code's
        if (!c.pushed_in_handler) runtime_call_push_return(0x08000400);
        const uint32_t floor = g_runtime_call_stack.floor;
        g_runtime_call_stack.floor = runtime_call_stack_depth();
        g_runtime_irq_depth = 1;
        if (c.pushed_in_handler) runtime_call_push_return(0x08000400);
        at(0x08000100, false);
        g_cpu.R[14] = 0x08000400;
        EXPECT_EQ(runtime_interp_bridge(0x08000100, 0), 1);
        g_runtime_irq_depth = 0;
        g_runtime_call_stack.floor = floor;
        runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
        EXPECT_EQ(g_cpu.R[15], 0x08000400u);
        EXPECT_EQ(g_cpu.R[0], 7u);
        EXPECT_EQ(runtime_call_stack_depth(), c.depth_after);
        EXPECT_EQ(runtime_call_stack_data()[0], 0x08000200u);
        g_runtime_call_stack.count = 0;
    }
}

// Bridges from `pc` in straight runs or, with a watched pc that is never
// reached, in single steps.
int bridge_in(uint32_t pc, uint8_t thumb, bool single_steps) {
    if (single_steps) {
        g_runtime_watch_pcs.pcs[0] = 0x0BFFFFF0;
        g_runtime_watch_pcs.count = 1;
    }
    const int ended = runtime_interp_bridge(pc, thumb);
    g_runtime_watch_pcs.count = 0;
    return ended;
}

// Where no native code can exist the runs stop before the break pc and the
// stop pc alike, whichever comes first, as single steps do: a break pc armed
// in the bridged code ends the bridge there, one at the stop pc or never
// reached leaves it to end at the stop pc.
TEST_F(Bridge, ABreakPcAndTheStopPcBothEndAPlainBridge) {
    machine.record.code_region = runtime_test::flat_code_region;
    machine.record.waits = &g_runtime_waits;
    machine.reattach();
    struct Case {
        uint32_t break_pc, ends_at, r0;
    } cases[] = {
        {0, 0x08000300, 3},
        {0x08000108, 0x08000108, 2},
        {0x08000300, 0x08000300, 3},
        {0x08000500, 0x08000300, 3},
    };
    for (const Case& c : cases) {
        for (const bool single_steps : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.break_pc << (single_steps ? " single steps" : ""));
            code(0x08000100, {0xE3A00001,    // mov r0, #1
                              0xE2800001,    // add r0, r0, #1
                              0xE2800001,    // add r0, r0, #1
                              0xE12FFF1E});  // bx lr
            g_cpu.cpsr = 0x1F;
            g_cpu.R[14] = 0x08000300;
            ASSERT_TRUE(tolvane::code_presence_none());
            runtime_set_break_pc(c.break_pc);
            EXPECT_EQ(bridge_in(0x08000100, 0, single_steps), 1);
            runtime_set_break_pc(0);
            EXPECT_EQ(g_cpu.R[15], c.ends_at);
            EXPECT_EQ(g_cpu.R[0], c.r0);
        }
    }
}

// A called function bridged in straight runs and in single steps: a loop of
// ALU work, work-RAM stores and loads and an I/O store, with interrupts
// flagged by device events entered from the tick, that falls through to the
// return address its caller pushed. A watched pc that is never reached keeps
// the bridge to single steps.
struct BridgedCall {
    GbaCpuState cpu{};
    uint64_t cycles = 0, insns = 0, irqs = 0;
    std::vector<uint32_t> ewram;
};

BridgedCall bridge_a_call(runtime_test::FakeMachine& m, bool single_steps) {
    m.bus.write32(0x08000100, 0xE1A0B00E);  // mov r11, lr
    const uint32_t end = runtime_test::load_mixed_loop(m, 0x08000104, 300);
    m.bus.write32(end, 0xE12FFF1B);  // the pushed return address: bx r11
    g_cpu.R[14] = 0x08000400;
    const uint64_t cycles = g_runtime_cycles, insns = interpreted_insn_count(), irqs = g_runtime_irq_entries;
    runtime_call_push_return(end);
    EXPECT_EQ(bridge_in(0x08000100, 0, single_steps), 1);
    BridgedCall seen;
    seen.cpu = g_cpu;
    seen.cycles = g_runtime_cycles - cycles;
    seen.insns = interpreted_insn_count() - insns;
    seen.irqs = g_runtime_irq_entries - irqs;
    const auto* words = reinterpret_cast<const uint32_t*>(m.bus.data(0x02000000));
    seen.ewram.assign(words, words + 0x400);
    return seen;
}

TEST(BridgeRuns, StraightRunsLeaveTheMachineAsSingleStepsDo) {
    BridgedCall single, quick;
    {
        runtime_test::AttachedFakeMachine attached;
        single = bridge_a_call(attached.get(), true);
    }
    {
        runtime_test::AttachedFakeMachine attached;
        quick = bridge_a_call(attached.get(), false);
    }
    EXPECT_EQ(quick.cpu.R[15], 0x08000138u);  // stopped at the return address, before the bx
    EXPECT_EQ(std::memcmp(&quick.cpu, &single.cpu, sizeof single.cpu), 0);
    EXPECT_EQ(quick.cycles, single.cycles);
    EXPECT_EQ(quick.insns, single.insns);
    EXPECT_EQ(quick.insns, 5u + 300 * 9 + 4 * 6);  // with the handler's
    EXPECT_EQ(quick.irqs, 4u);
    EXPECT_EQ(quick.ewram, single.ewram);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

// Bridged calls whose branches are judged inside the straight runs: each
// ends where single steps end it, at its caller's return address or, past
// its frame, at an outer one's. `returns` are the call-return stack's entries
// (innermost last); r5 holds the outer return address a program jumps to.
struct JudgedCase {
    const char* name;
    std::vector<uint32_t> words;  // from 0x08000100
    std::vector<uint32_t> returns;
    uint32_t end_pc;
    uint32_t depth_after;
    uint32_t r0;
};

struct JudgedRun {
    GbaCpuState cpu{};
    uint64_t insns = 0;
    uint32_t depth = 0;
};

// `m` attached with the flat code region and the wait-state table, ARM
// `words` from 0x08000100 on, in System mode.
void load_flat(runtime_test::FakeMachine& m, const std::vector<uint32_t>& words) {
    m.record.code_region = runtime_test::flat_code_region;
    m.record.waits = &g_runtime_waits;
    m.reattach();
    uint32_t at = 0x08000100;
    for (uint32_t w : words) {
        m.bus.write32(at, w);
        at += 4;
    }
    g_cpu.cpsr = 0x1F;
}

JudgedRun bridge_judged(const JudgedCase& c, bool single_steps) {
    runtime_test::AttachedFakeMachine attached;
    load_flat(attached.get(), c.words);
    g_cpu.R[5] = 0x08000500;
    for (uint32_t pc : c.returns) runtime_call_push_return(pc);
    g_cpu.R[14] = c.returns.back();
    const uint64_t insns = interpreted_insn_count();
    bridge_in(0x08000100, 0, single_steps);
    return {g_cpu, interpreted_insn_count() - insns, runtime_call_stack_depth()};
}

// `outer` under `filler` frames no code returns to, under `caller`.
std::vector<uint32_t> deep_returns(uint32_t outer, uint32_t filler, uint32_t caller) {
    std::vector<uint32_t> returns{outer};
    for (uint32_t i = 0; i < filler; ++i) returns.push_back(0x08100000 + 8 * i);
    returns.push_back(caller);
    return returns;
}

TEST(BridgeRuns, BranchesJudgedInsideRunsEndTheBridgeAsSingleStepsDo) {
    const JudgedCase cases[] = {
        // A branch the run goes on after, then a return that needs the whole step.
        {"return by a whole step after a branch",
         {0xE3A00003,   // mov r0, #3
          0xEA000000,   // b 0x0800010C
          0xE1A00000,   // nop
          0xE1B0F00E},  // movs pc, lr
         {0x08000400}, 0x08000400, 0, 3},
        // A call and its return inside the run, then the return to the caller.
        {"call and return inside, then out",
         {0xE1A0600E,   // mov r6, lr
          0xEB000001,   // bl 0x08000110
          0xE2800001,   // add r0, r0, #1
          0xE12FFF16,   // bx r6
          0xE3A00004,   // 0x08000110: mov r0, #4
          0xE12FFF1E},  // bx lr
         {0x08000400}, 0x08000400, 0, 5},
        // A branch past the caller's frame to an outer return address.
        {"return past the frame",
         {0xEA000000,   // b 0x08000108
          0xE1A00000,   // nop
          0xE3A00006,   // mov r0, #6
          0xE12FFF15},  // bx r5
         {0x08000500, 0x08000600, 0x08000700}, 0x08000500, 0, 6},
        // A plain branch to an outer frame's return address, under hundreds
        // of frames between that one and the caller's.
        {"plain branch past the frame, deep stack",
         {0xEA000000,   // b 0x08000108
          0xE1A00000,   // nop
          0xE3A00006},  // mov r0, #6
         deep_returns(0x08000108, 600, 0x08000700), 0x08000108, 0, 0},
        // A call whose return address is also an outer frame's, returned to
        // from a call inside it: the bridge goes on there, to the return
        // past the frame after it.
        {"bridged call returning to an outer frame's address",
         {0xEB000001,   // bl 0x0800010C
          0xE3A00007,   // mov r0, #7
          0xE12FFF15,   // bx r5
          0xEB000000,   // 0x0800010C: bl 0x08000114
          0xE1A00000,   // nop
          0xE24EF00C},  // 0x08000114: sub pc, lr, #12 (to 0x08000104)
         {0x08000104, 0x08000500, 0x08000700}, 0x08000500, 1, 7},
        // The same, returned to by the return of that call: past the frame
        // (the call's entry goes first).
        {"return of a bridged call to an outer frame's address",
         {0xEB000004,   // bl 0x08000118
          0xE2800001,   // 0x08000104: add r0, r0, #1
          0xE3500003,   // cmp r0, #3
          0x1AFFFFFC,   // bne 0x08000104
          0xE12FFF15,   // bx r5
          0xE1A00000,   // nop
          0xE12FFF1E},  // 0x08000118: bx lr
         {0x08000104, 0x08000500, 0x08000700}, 0x08000104, 0, 0},
    };
    for (const JudgedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const JudgedRun single = bridge_judged(c, true);
        const JudgedRun runs = bridge_judged(c, false);
        EXPECT_EQ(runs.cpu.R[15], c.end_pc);
        EXPECT_EQ(runs.cpu.R[0], c.r0);
        EXPECT_EQ(runs.depth, c.depth_after);
        EXPECT_EQ(runs.cpu.R[15], single.cpu.R[15]);
        EXPECT_EQ(runs.insns, single.insns);
        EXPECT_EQ(runs.depth, single.depth);
    }
}

// Where a top-level bridge of `words` (from 0x08000100) entered at `entry`
// with `lr` ends, and its r0, in straight runs [0] and in single steps [1],
// with native code wherever `has_native` answers and `mark` has set the
// presence bits.
struct BridgeEnds {
    uint32_t pc[2], r0[2];
};
BridgeEnds bridge_both_ways(const std::vector<uint32_t>& words, uint32_t entry, uint32_t lr,
                            int (*has_native)(uint32_t, bool), void (*mark)()) {
    const tolvane::RuntimeMissPort port = tolvane::runtime_miss_port();
    tolvane::RuntimeMissPort with_native = port;
    with_native.has_native = has_native;
    BridgeEnds ends{};
    for (const bool single_steps : {false, true}) {
        runtime_test::AttachedFakeMachine attached;
        load_flat(attached.get(), words);
        tolvane::runtime_install_miss_port(&with_native);
        mark();
        g_cpu.R[14] = lr;
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
        bridge_in(entry, 0, single_steps);
        tolvane::runtime_install_miss_port(&port);
        ends.pc[single_steps] = g_cpu.R[15];
        ends.r0[single_steps] = g_cpu.R[0];
    }
    return ends;
}

// A top-level bridge ends before healed native code, reached in sequence
// or by a branch, in straight runs where single steps end it; native code
// at its own entry pc does not end it.
int native_at_110(uint32_t pc, bool thumb) { return pc == 0x08000110 && !thumb; }

TEST(BridgeRuns, ATopLevelBridgeEndsBeforeNativeCodeAsSingleStepsDo) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // from 0x08000100
        uint32_t entry_pc;
        uint32_t r0;
    };
    const Case cases[] = {
        {"in sequence",
         {0xE3A00001,    // mov r0, #1
          0xE2800001,    // add r0, r0, #1
          0xE2800001,    // add r0, r0, #1
          0xE2800001,    // add r0, r0, #1
          0xE2800001},   // 0x08000110: add r0, r0, #1
         0x08000100, 4},
        {"by a branch",
         {0xE3A00005,    // mov r0, #5
          0xEA000001,    // b 0x08000110
          0xE3A00000,    // mov r0, #0
          0xE3A00000,    // mov r0, #0
          0xE2800001},   // 0x08000110: add r0, r0, #1
         0x08000100, 5},
        {"not at its entry",
         {0xE3A00000, 0xE3A00000, 0xE3A00000, 0xE3A00000,
          0xE3A00009,    // 0x08000110: mov r0, #9
          0xE2800001,    // add r0, r0, #1
          0xE12FFF1E},   // bx lr
         0x08000110, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BridgeEnds ends = bridge_both_ways(c.words, c.entry_pc, 0x08000300, native_at_110,
                                                 [] { runtime_mark_native_code(0x08000110); });
        EXPECT_EQ(ends.pc[0], c.entry_pc == 0x08000110 ? 0x08000300u : 0x08000110u);
        EXPECT_EQ(ends.r0[0], c.r0);
        EXPECT_EQ(ends.pc[0], ends.pc[1]);
        EXPECT_EQ(ends.r0[0], ends.r0[1]);
    }
}

// The stops below a straight run's entry, reached by a branch back: the
// link register of a top-level bridge and native code, each ending the
// bridge where single steps end it. Native code at 0x08000200 ends a run
// that missed its stop.
bool g_native_at_104 = false;
int native_at_104_or_200(uint32_t pc, bool thumb) {
    return !thumb && ((g_native_at_104 && pc == 0x08000104) || pc == 0x08000200);
}

TEST(BridgeRuns, StopsBelowTheEntryEndTheRunAfterABranchBack) {
    struct Case {
        const char* name;
        uint32_t lr;
        bool native_104;
        uint32_t end_pc;
        uint32_t r0;
    };
    const std::vector<uint32_t> words = {
        0xE3A00001,   // 0x08000100: mov r0, #1
        0xE2800001,   // 0x08000104: add r0, r0, #1
        0xE2800001,   // 0x08000108: add r0, r0, #1
        0xEA00003B,   // 0x0800010C: b 0x08000200
        0xE3A00005,   // 0x08000110: mov r0, #5 (the entry)
        0xEAFFFFF9,   // 0x08000114: b 0x08000100
    };
    const Case cases[] = {
        {"the link register", 0x08000108, false, 0x08000108, 2},
        {"native code", 0x08000300, true, 0x08000104, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // (a bit once set stays: the port answers for the case)
        g_native_at_104 = c.native_104;
        const BridgeEnds ends = bridge_both_ways(words, 0x08000110, c.lr, native_at_104_or_200, [] {
            if (g_native_at_104) runtime_mark_native_code(0x08000104);
            runtime_mark_native_code(0x08000200);
        });
        EXPECT_EQ(ends.pc[0], c.end_pc);
        EXPECT_EQ(ends.r0[0], c.r0);
        EXPECT_EQ(ends.pc[0], ends.pc[1]);
        EXPECT_EQ(ends.r0[0], ends.r0[1]);
    }
}

// A top-level bridge whose link register is the return address of a call it
// makes to native code: each return from the native goes on past that stop
// pc, and the branch back to it (a return, or a plain branch a straight run
// takes in place) ends the bridge, as in single steps.
int g_native_200_calls = 0;
void native_200() {
    // bx lr, as translated code returns; a bridge that missed its stop and
    // loops on is sent away from the loop.
    runtime_call_should_return(g_cpu.R[14]);
    g_cpu.R[15] = ++g_native_200_calls < 8 ? g_cpu.R[14] : 0x08000300u;
}
const tolvane::RuntimeDispatchEntry kNative200[] = {{0x08000200, 0, 0, 0, native_200}};

TEST(BridgeRuns, ANativeReturningToTheStopPcGoesOnAsSingleStepsDo) {
    for (const uint32_t back : {0xE12FFF1Eu /* bx lr */, 0xEAFFFFFBu /* b 0x08000110 */}) {
        SCOPED_TRACE(back);
        const std::vector<uint32_t> words = {
            0xE3A00000,   // 0x08000100: mov r0, #0
            0xE3A01000,   // 0x08000104: mov r1, #0
            0xE2800001,   // 0x08000108: add r0, r0, #1
            0xEB00003B,   // 0x0800010C: bl 0x08000200 (native)
            0xE2811001,   // 0x08000110: add r1, r1, #1 (the stop pc)
            0xE3510003,   // 0x08000114: cmp r1, #3
            0x1AFFFFFA,   // 0x08000118: bne 0x08000108
            back,         // 0x0800011C: back to the stop pc
        };
        GbaCpuState cpu[2];
        int calls[2];
        uint64_t insns[2];
        for (const bool single_steps : {false, true}) {
            runtime_test::AttachedFakeMachine attached;
            load_flat(attached.get(), words);
            runtime_register_dispatch_tables(kNative200, 1, nullptr, 0);
            runtime_mark_native_code(0x08000200);
            g_cpu.R[14] = 0x08000110;
            g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
            g_native_200_calls = 0;
            const uint64_t before = interpreted_insn_count();
            bridge_in(0x08000100, 0, single_steps);
            insns[single_steps] = interpreted_insn_count() - before;
            runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
            cpu[single_steps] = g_cpu;
            calls[single_steps] = g_native_200_calls;
        }
        EXPECT_EQ(cpu[0].R[15], 0x08000110u);
        EXPECT_EQ(cpu[0].R[0], 3u);
        EXPECT_EQ(cpu[0].R[1], 3u);
        EXPECT_EQ(calls[0], 3);
        EXPECT_EQ(std::memcmp(&cpu[0], &cpu[1], sizeof cpu[0]), 0);
        EXPECT_EQ(calls[0], calls[1]);
        EXPECT_EQ(insns[0], insns[1]);
        EXPECT_EQ(runtime_call_stack_depth(), 0u);
    }
}

// A bridged loop that calls a healed native: each call enters the native
// found when the call was judged, from inside the straight run, which goes on
// at the return address, and leaves the machine as single steps do; a
// native that comes back elsewhere ends the bridge there. Where the return
// address is the stop pc, each return passes it once and a plain branch
// back to it ends the bridge.
int g_healed_calls = 0;
int g_healed_leaves_at = 0;  // the call that goes elsewhere (0: none)
void healed_native() {
    g_cpu.R[2] += 10;  // add r2, r2, #10; bx lr
    const bool leaves = ++g_healed_calls == g_healed_leaves_at;
    if (!leaves) runtime_call_should_return(g_cpu.R[14]);
    g_cpu.R[15] = leaves ? 0x08003300u : g_cpu.R[14];
}

TEST(BridgeRuns, CallsToAHealedNativeGoOnInTheRunAsSingleStepsDo) {
    // Away from the other tests' code: presence marks last for the process.
    const std::vector<uint32_t> loop = {
        0xE3A00000,   // 0x08003100: mov r0, #0
        0xE3A02000,   // 0x08003104: mov r2, #0
        0xE2800001,   // 0x08003108: add r0, r0, #1
        0xEB00016B,   // 0x0800310C: bl 0x080036C0 (healed)
        0xE3500005,   // 0x08003110: cmp r0, #5
        0x1AFFFFFB,   // 0x08003114: bne 0x08003108
        0xE1A00000,   // 0x08003118: nop (the link register)
    };
    const std::vector<uint32_t> to_stop_pc = {
        0xE3A00000,   // 0x08003100: mov r0, #0
        0xE3A02000,   // 0x08003104: mov r2, #0
        0xE2800001,   // 0x08003108: add r0, r0, #1
        0xEB00016B,   // 0x0800310C: bl 0x080036C0 (healed)
        0xE2833001,   // 0x08003110: add r3, r3, #1 (the link register)
        0xE3500005,   // 0x08003114: cmp r0, #5
        0x1AFFFFFA,   // 0x08003118: bne 0x08003108
        0xE3530005,   // 0x0800311C: cmp r3, #5
        0x0AFFFFFA,   // 0x08003120: beq 0x08003110
        0xE12FFF1E,   // 0x08003124: bx lr
    };
    struct Case {
        const char* name;
        const std::vector<uint32_t>& words;
        uint32_t lr;
        int leaves_at;
        uint32_t end_pc, r0, r3;
    };
    const Case cases[] = {
        {"every call comes back", loop, 0x08003118, 0, 0x08003118, 5, 0},
        {"the third goes elsewhere", loop, 0x08003118, 3, 0x08003300, 3, 0},
        {"each comes back to the stop pc", to_stop_pc, 0x08003110, 0, 0x08003110, 5, 5},
    };
    SelfHealState& s = heal_state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GbaCpuState cpu[2];
        uint64_t insns[2], cycles[2], calls[2];
        for (const bool single_steps : {false, true}) {
            runtime_test::AttachedFakeMachine attached;
            load_flat(attached.get(), {});
            for (size_t i = 0; i < c.words.size(); ++i)
                attached.get().bus.write32(0x08003100 + uint32_t(4 * i), c.words[i]);
            s.active = true;
            NativeEntry native;
            native.pc = 0x080036C0;
            native.end = 0x080036C8;
            native.entry = healed_native;
            install_live(s, self_heal_key(native.pc, 0), native);
            g_cpu.R[14] = c.lr;
            g_cpu.R[3] = 0;
            g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
            g_healed_calls = 0;
            g_healed_leaves_at = c.leaves_at;
            const uint64_t before = interpreted_insn_count(), cycles_before = g_runtime_cycles;
            const uint64_t native_calls = s.native_calls;
            bridge_in(0x08003100, 0, single_steps);
            insns[single_steps] = interpreted_insn_count() - before;
            cycles[single_steps] = g_runtime_cycles - cycles_before;
            calls[single_steps] = s.native_calls - native_calls;
            cpu[single_steps] = g_cpu;
            s.active = false;
            s.live.clear();
            s.spans[0].clear();
            ++s.generation;
        }
        EXPECT_EQ(cpu[0].R[15], c.end_pc);
        EXPECT_EQ(cpu[0].R[0], c.r0);
        EXPECT_EQ(cpu[0].R[2], 10 * c.r0);
        EXPECT_EQ(cpu[0].R[3], c.r3);
        EXPECT_EQ(calls[0], c.r0);  // each entered as the native it found, counted once
        EXPECT_EQ(std::memcmp(&cpu[0], &cpu[1], sizeof cpu[0]), 0);
        EXPECT_EQ(insns[0], insns[1]);
        EXPECT_EQ(cycles[0], cycles[1]);
        EXPECT_EQ(calls[0], calls[1]);
        EXPECT_EQ(runtime_call_stack_depth(), 0u);
    }
}

// A heal finished while a top-level bridge runs goes live between its runs:
// such a bridge (a main loop) may never return to the run loop that drains.
int g_loop_native_runs = 0;
void loop_native() { ++g_loop_native_runs; }

TEST_F(Bridge, ATopLevelBridgeTakesAHealPostedWhileItRuns) {
    // Away from the other tests' code: presence marks last for the process.
    code(0x08007100, {0xE3A00C01,    // mov r0, #0x100
                      0xE2500001,    // 0x08007104: subs r0, r0, #1
                      0x1AFFFFFD,    // bne 0x08007104
                      0xE1A00000});  // nop
    g_cpu.R[14] = 0x0800710C;
    SelfHealState& s = heal_state();
    s.active = true;
    HealCompletion done;
    done.key = self_heal_key(0x08007104, 0);
    done.success = 1;
    done.callee = 1;
    done.result.pc = 0x08007104;
    done.result.end = 0x0800710C;
    done.result.entry = loop_native;
    {
        std::lock_guard<std::mutex> lock(s.completion_lock);
        s.completions.push_back(done);
        s.posted.fetch_add(1);
    }
    runtime_interp_bridge(0x08007100, 0);
    s.active = false;
    // It ended before the native's first instruction instead of running the loop out.
    EXPECT_EQ(g_cpu.R[15], 0x08007104u);
    EXPECT_EQ(g_cpu.R[0], 0x100u);
    EXPECT_TRUE(self_heal_has_native(0x08007104, false) || s.live.count(done.key));
    EXPECT_EQ(s.posted.load(), 0u);
    s.live.clear();
    s.spans[0].clear();
    ++s.generation;
}

TEST_F(Bridge, TheRingKeepsTheNewest32OldestFirst) {
    BridgeTransferRing ring;
    for (uint32_t i = 0; i < 33; ++i) ring.record(0x100 + i, 0x200 + i, i, 'B');
    EXPECT_EQ(ring.fill(), 32u);
    const std::string text = ring.text();
    EXPECT_EQ(text.rfind("  last 32 bridged control transfers (oldest first):\n    #1 B 0x00000101 -> 0x00000201\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("    #32 B 0x00000120 -> 0x00000220\n"), std::string::npos);
    EXPECT_EQ(text.find("#0 "), std::string::npos);
}

TEST_F(Bridge, AThumbSwiIsOneSTransferInTheFatalDiagnostics) {
    machine.bus.write16(0x08000100, 0xDF05);  // swi 5
    machine.bus.write16(0x08000102, 0x46C0);  // nop
    machine.bus.write16(0x08000104, 0x4778);  // bx pc
    machine.bus.write32(0x08000108, 0xE7F000F0);  // undefined (ARM)
    g_cpu.cpsr |= CPSR_T_BIT;
    g_cpu.R[14] = 0x08000400;
    EXPECT_DEATH(
        {
            g_runtime_swi_hle_hook = [](uint32_t) { return true; };
            runtime_interp_bridge(0x08000100, 1);
        },
        "swis=1 irqs=0\n  last 2 bridged control transfers \\(oldest first\\):\n    #1 S 0x08000100 -> 0x08000102\n"
        "    #3 B 0x08000104 -> 0x08000108\n  last 0 IRQ vectors:\n(.|\n)*SELF-HEAL bridge hit interpreter "
        "Undefined at pc=0x08000108 while bridging dispatch miss 0x08000100");
}

// A SWI in bridged code goes through runtime_swi: translated code at the
// vector serves it (a stand-in here, which returns from Supervisor mode), and
// the 'S' transfer names the return address. Without translated code there
// the handler is interpreted in the same run and the transfer names the same.
int g_vector_calls = 0;
void translated_swi_vector() {
    ++g_vector_calls;
    g_cpu.R[0] = 0x5A;
    const uint32_t back = g_cpu.R[14];
    runtime_restore_cpsr_from_spsr();
    g_cpu.R[15] = back;
    runtime_exception_return_bookkeeping(0x13);
}
const tolvane::RuntimeDispatchEntry kSwiVector[] = {{0x08, 0, 0, 0, translated_swi_vector}};

TEST_F(Bridge, ASwiGoesThroughTheTranslatedVector) {
    for (const bool translated : {true, false}) {
        SCOPED_TRACE(translated);
        const std::string ring = translated ? "  last 2 bridged control transfers \\(oldest first\\):\n"
                                              "    #1 S 0x08000100 -> 0x08000102\n"
                                              "    #3 B 0x08000104 -> 0x08000108\n"
                                            : "  last 3 bridged control transfers \\(oldest first\\):\n"
                                              "    #1 S 0x08000100 -> 0x08000102\n"
                                              "    #3 B 0x0000000C -> 0x08000102\n"
                                              "    #5 B 0x08000104 -> 0x08000108\n";
        machine.bus.write32(0x00000008, 0xE3A0005A);  // mov r0, #0x5A
        machine.bus.write32(0x0000000C, 0xE1B0F00E);  // movs pc, lr
        machine.bus.write16(0x08000100, 0xDF05);      // swi 5
        machine.bus.write16(0x08000102, 0x1C01);      // adds r1, r0, #0
        machine.bus.write16(0x08000104, 0x4778);      // bx pc
        machine.bus.write32(0x08000108, 0xE7F000F0);  // undefined (ARM)
        at(0x08000100, true);
        g_cpu.R[14] = 0x08000400;
        EXPECT_DEATH(
            {
                if (translated) runtime_register_dispatch_tables(nullptr, 0, kSwiVector, 1);
                g_vector_calls = 0;
                g_runtime_swi_hle_hook = [](uint32_t) { return false; };
                runtime_interp_bridge(0x08000100, 1);
            },
            "swis=1 irqs=0\n" + ring);
        // The stand-in ran instead of the handler's code, and the run went on after it.
        if (translated) runtime_register_dispatch_tables(nullptr, 0, kSwiVector, 1);
        g_vector_calls = 0;
        machine.bus.write16(0x08000104, 0x4770);  // bx lr
        at(0x08000100, true);
        g_cpu.R[0] = 0;
        g_cpu.R[14] = 0x08000400;
        runtime_interp_bridge(0x08000100, 1);
        EXPECT_EQ(g_vector_calls, translated ? 1 : 0);
        EXPECT_EQ(g_cpu.R[1], 0x5Au);
        EXPECT_EQ(g_cpu.R[15], 0x08000400u);
        EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x1Fu);
        runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    }
}

// The runaway budget counts from the guest's last visible progress: a
// top-level loop that reaches VBlank hands a frame over each time and runs
// on past the budget; one that never reaches a frame (no VBlank comes) still
// gets the fatal report within the budget.
struct BridgeBudget : Bridge {
    void SetUp() override {
        Bridge::SetUp();
        bridge_set_instruction_budget_for_testing(2000);
        for (uint64_t cycle = 1000; cycle <= 40000; cycle += 1000) machine.events.push_back({cycle, 0});
        g_runtime_event_countdown = runtime_test::FakeMachine::event_distance();
        code(0x08000100, {0xE2800001,    // add r0, r0, #1
                          0xEAFFFFFD});  // b 0x08000100
        g_cpu.R[14] = 0x08000300;
    }
    void TearDown() override {
        bridge_set_instruction_budget_for_testing(0);
        Bridge::TearDown();
    }
};

TEST_F(BridgeBudget, ATopLevelLoopThatPresentsFramesRunsPastTheBudget) {
    machine.vblank_counts = true;
    int frames = 0;
    runtime_set_present_hook([&](uint64_t, bool) { return ++frames == 20; });
    EXPECT_EQ(runtime_interp_bridge(0x08000100, 0), 1);
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(g_cpu.R[0], 20u * 250) << "10,000 instructions: five budgets";
}

TEST_F(BridgeBudget, ALoopThatNeverReachesAFrameRunsAway) {
    EXPECT_DEATH(runtime_interp_bridge(0x08000100, 0),
                 "mode=top-level (.|\n)*SELF-HEAL bridge for 0x08000100 exceeded 2000 instructions without "
                 "returning to stop_pc=0x08000300 \\(current pc=0x0800010[04]\\)\\. Aborting rather than "
                 "spinning silently\\.");
}

// The ring a runaway prints holds the same transfers, numbered alike, whether
// the loop ran in straight runs (which record their branches themselves) or
// in single steps (a watched pc that is never reached).
TEST_F(BridgeBudget, TheRunawayRingListsTheLoopsCallsAndBranchesAsSingleStepsDo) {
    code(0x08000100, {0xE2800001,    // add r0, r0, #1
                      0xEB000000,    // bl 0x0800010C
                      0xEAFFFFFC,    // b 0x08000100
                      0xE12FFF1E});  // bx lr
    machine.record.code_region = runtime_test::flat_code_region;
    machine.record.waits = &g_runtime_waits;
    machine.reattach();
    g_cpu.cpsr = 0x1F;
    // 2,001 instructions of four each: the last transfers are those of the 500th pass.
    const char* tail =
        "    #1998 C 0x08000104 -> 0x0800010C\n    #1999 B 0x0800010C -> 0x08000108\n"
        "    #2000 B 0x08000108 -> 0x08000100\n  last 0 IRQ vectors:\n";
    for (const bool single_steps : {false, true}) {
        SCOPED_TRACE(single_steps ? "single steps" : "straight runs");
        EXPECT_DEATH(
            {
                bridge_in(0x08000100, 0, single_steps);
            },
            tail);
    }
}

TEST_F(Bridge, StrictStaticForbidsTheBridge) {
    code(0x08000100, {0xE12FFF1E});
    EXPECT_DEATH(
        {
            setenv("TOLVANE_STRICT_STATIC", "yes", 1);
            runtime_interp_bridge(0x08000100, 0);
        },
        "runtime_arm: STRICT_STATIC bridge interpreter execution for pc=0x08000100 is forbidden");
}

}  // namespace
