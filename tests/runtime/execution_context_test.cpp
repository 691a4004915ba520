// Execution-context capture and restore, the multiplayer context (its
// dispatch hook, the refusal to bridge, its IRQ continuations), the stop
// protocol and the thread-local dispatch forms.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "fake_machine.hpp"
#include "runtime/execution_context.hpp"
#include "runtime/thread_dispatch.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/registers.hpp"

namespace {

using tolvane::RuntimeDispatchEntry;
using tolvane::RuntimeExecutionContext;
using tolvane::RuntimeMultiplayerContext;

// Exercises how the runtime's global execution state is captured, swapped and refused, and how
// dispatch behaves under a multiplayer player, a requested stop and the thread-local target word.
// The table entries are small functions that append a name to one shared list, so a test can tell
// which of them ran and in what order. For each test the fixture base resets the core and empties
// the dispatch tables, then SetUp registers these entries, and TearDown clears global state that
// would otherwise carry over.
std::vector<std::string> g_calls;
void arm_entry() { g_calls.push_back("arm"); }
void thumb_entry() { g_calls.push_back("thumb"); }
void swi_vector() { g_calls.push_back("swi"); }
bool override_none(uint32_t, bool) { return false; }

// Both entries share the address 0x08000100, and the second field tells ARM (0) from Thumb (1), so
// the CPU state at dispatch decides which name is recorded.
const RuntimeDispatchEntry kGenerated[] = {{0x08000100, 0, 0, 0, arm_entry}, {0x08000100, 1, 0, 0, thumb_entry}};
const RuntimeDispatchEntry kBios[] = {{0x08, 0, 0, 0, swi_vector}};

class ExecutionContext : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        g_calls.clear();
        // Must come after the base constructor, which registers empty tables as part of its reset.
        runtime_register_dispatch_tables(kGenerated, std::size(kGenerated), kBios, std::size(kBios));
    }
    // The reset in the fixture base leaves the pending stop, the dispatch override, the player,
    // the SWI ledger and the call stack's count and low-water mark alone, so they are cleared
    // here.
    void TearDown() override {
        runtime_set_multiplayer_context(nullptr);
        g_runtime_pending_stop = {};
        g_runtime_dispatch_override = nullptr;
        g_runtime_irq_depth = 0;
        g_runtime_call_stack.count = 0;
        g_runtime_call_stack.low_water = 0;
        g_runtime_swi_ledger.count = 0;
    }
    // A context that differs from the fresh core in every field.
    static RuntimeExecutionContext busy(RuntimeMultiplayerContext* multiplayer) {
        RuntimeExecutionContext c;
        // Each register gets its own value, so one restored into the wrong slot shows up: R7 must
        // read 0x1007.
        for (int i = 0; i < 16; ++i) c.cpu.R[i] = 0x1000 + i;
        c.cpu.cpsr = 0x92;
        c.cpu.spsr_bank[2] = 0x1F;
        c.cpu.r8_r12_fiq[4] = 0xF12;
        c.call_stack = {0x08000010, 0x08000020, 0x08000030};
        // The floor and the low-water mark must not exceed the call stack's size; 1 and 2 fit its
        // three entries.
        c.call_floor = 1;
        c.call_low_water = 2;
        // One ledger entry packs two 32-bit addresses into 64 bits, here 0x0800010008000104.
        c.swi_ledger = {(uint64_t(0x08000100) << 32) | 0x08000104};
        // Must equal the number of open IRQ continuations in the player, so callers put exactly
        // one there before restoring this context.
        c.irq_depth = 1;
        c.irq_return_depth = 0;
        c.irq_from_halt = true;
        c.pending_stop = {0x08000222, true, true};
        c.swi_hle_hook = [](uint32_t) { return true; };
        c.dispatch_override = override_none;
        c.multiplayer = multiplayer;
        return c;
    }
};

TEST_F(ExecutionContext, CaptureAndRestoreCarryTheWholeContext) {
    RuntimeMultiplayerContext player;
    player.irq_continuations = {0x08000400};
    runtime_restore_execution_context(busy(&player));
    EXPECT_TRUE(runtime_has_multiplayer_context());

    const RuntimeExecutionContext saved = runtime_capture_execution_context();
    EXPECT_EQ(saved.cpu.R[7], 0x1007u);
    EXPECT_EQ(saved.cpu.r8_r12_fiq[4], 0xF12u);
    EXPECT_EQ(saved.call_stack, (std::vector<uint32_t>{0x08000010, 0x08000020, 0x08000030}));
    EXPECT_EQ(saved.call_floor, 1u);
    EXPECT_EQ(saved.call_low_water, 2u);
    EXPECT_EQ(saved.swi_ledger.size(), 1u);
    EXPECT_EQ(saved.irq_depth, 1u);
    EXPECT_TRUE(saved.irq_from_halt);
    EXPECT_TRUE(saved.pending_stop.pending);
    EXPECT_EQ(saved.pending_stop.pc, 0x08000222u);
    EXPECT_TRUE(saved.swi_hle_hook);
    EXPECT_EQ(saved.dispatch_override, override_none);
    EXPECT_EQ(saved.multiplayer, &player);

    // Another guest runs in between; restoring brings the first one back.
    runtime_restore_execution_context(RuntimeExecutionContext{});
    EXPECT_FALSE(runtime_has_multiplayer_context());
    EXPECT_EQ(g_runtime_call_stack.count, 0u);
    EXPECT_FALSE(g_runtime_swi_hle_hook);
    runtime_restore_execution_context(saved);
    const RuntimeExecutionContext again = runtime_capture_execution_context();
    // Compares the whole CPU state, including the banked registers that have no check of their
    // own.
    EXPECT_EQ(std::memcmp(&again.cpu, &saved.cpu, sizeof saved.cpu), 0);
    EXPECT_EQ(again.call_stack, saved.call_stack);
    EXPECT_EQ(again.call_low_water, 2u) << "the stack keeps its own low-water mark";
    EXPECT_EQ(again.swi_ledger, saved.swi_ledger);
    EXPECT_EQ(g_runtime_irq_depth, 1u);
    EXPECT_EQ(g_runtime_pending_stop.pc, 0x08000222u);
}

TEST_F(ExecutionContext, RefusedContextsChangeNothing) {
    RuntimeMultiplayerContext player;  // inside no handler
    struct Case {
        const char* text;
        void (*spoil)(RuntimeExecutionContext&);
    };
    // Each case breaks one rule of an otherwise valid context: 65 ledger entries, 1025 stack
    // entries, a floor or low-water mark of 4 over three entries, a return depth of 2 above IRQ
    // depth 1, and IRQ depth 0 against one open continuation.
    const Case cases[] = {
        {"invalid SWI continuation depth", [](RuntimeExecutionContext& c) { c.swi_ledger.resize(65); }},
        {"invalid runtime execution context", [](RuntimeExecutionContext& c) { c.call_stack.resize(1025); }},
        {"invalid runtime execution context", [](RuntimeExecutionContext& c) { c.call_floor = 4; }},
        {"invalid runtime execution context", [](RuntimeExecutionContext& c) { c.call_low_water = 4; }},
        {"invalid IRQ continuation", [](RuntimeExecutionContext& c) { c.irq_return_depth = 2; }},
        {"invalid IRQ continuation", [](RuntimeExecutionContext& c) { c.irq_depth = 0; }},
    };
    // A marker that busy() would overwrite with 0x1000, so a restore that copied anything before
    // validating would be noticed.
    g_cpu.R[0] = 0xAAAA;
    g_runtime_call_stack.count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        player.irq_continuations = {0x08000400};
        RuntimeExecutionContext context = busy(&player);
        c.spoil(context);
        try {
            runtime_restore_execution_context(context);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(g_cpu.R[0], 0xAAAAu);
        EXPECT_EQ(g_runtime_call_stack.count, 0u);
        EXPECT_EQ(g_runtime_irq_depth, 0u);
        EXPECT_FALSE(runtime_has_multiplayer_context());
    }
    // A handler count that differs from the player's open continuations.
    player.irq_continuations.clear();
    // The reverse of the last table case: IRQ depth 1 against no open continuation.
    EXPECT_THROW(runtime_restore_execution_context(busy(&player)), std::invalid_argument);
}

TEST_F(ExecutionContext, MultiplayerDispatchHookClaimsPcsAndMissesAreErrors) {
    // Static, so that the hook's lambda can reach it without a capture; cleared because it
    // outlives a single run of the test.
    static std::vector<uint32_t> claimed;
    claimed.clear();
    RuntimeMultiplayerContext player;
    player.dispatch_hook = [](uint32_t pc, bool) {
        claimed.push_back(pc);
        return pc == 0x08000200;
    };
    runtime_set_multiplayer_context(&player);

    // Bit 0 is dropped before the hook sees the address, so 0x08000201 arrives as 0x08000200 and
    // is claimed.
    runtime_dispatch(0x08000201);
    EXPECT_EQ(claimed, std::vector<uint32_t>{0x08000200});
    EXPECT_TRUE(g_calls.empty());
    runtime_dispatch(0x08000100);
    EXPECT_EQ(g_calls, std::vector<std::string>{"arm"}) << "unclaimed pcs take the tables";

    // Where the tables have no entry, a multiplayer guest never falls back to the interpreter.
    const uint64_t interpreted = interpreted_insn_count();
    auto missing = [](uint32_t pc) -> std::string {
        try {
            runtime_dispatch(pc);
        } catch (const std::logic_error& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(missing(0x08000300), "multiplayer native dispatch entry is missing: 08000300 (ARM)");
    // Plain dispatch takes the instruction set from the CPSR, so setting T turns the same miss
    // into a Thumb one.
    g_cpu.cpsr |= CPSR_T_BIT;
    EXPECT_EQ(missing(0x08000301), "multiplayer native dispatch entry is missing: 08000300 (Thumb)");
    // With no tables registered at all, the error is a different one from a single missing entry.
    runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    EXPECT_EQ(missing(0x08000100), "multiplayer requires native dispatch coverage");
    EXPECT_EQ(interpreted_insn_count(), interpreted);
}

TEST_F(ExecutionContext, InterruptHandlersOpenAndCloseContinuations) {
    static RuntimeMultiplayerContext player;
    static std::vector<uint32_t> open_in_handler;
    player = {};
    open_in_handler.clear();
    // The handler at 0x18 is the player's: it records the open continuations and returns.
    player.dispatch_hook = [](uint32_t pc, bool) {
        if (pc != 0x18) return false;
        // Copied before the exception return, which removes the continuation from the player.
        open_in_handler = player.irq_continuations;
        // IRQ entry leaves the return address plus 4 in R14, so subtracting 4 gives back
        // 0x08000500.
        runtime_exception_return(g_cpu.R[14] - 4);
        return true;
    };
    runtime_set_multiplayer_context(&player);
    g_cpu.cpsr = 0x1F;
    // Cleared so that the 0x1F expected in the CPSR at the end cannot come from an old value in
    // this slot.
    g_cpu.spsr_bank[2] = 0;
    runtime_irq(0x08000500);
    EXPECT_EQ(open_in_handler, std::vector<uint32_t>{0x08000500});
    EXPECT_TRUE(player.irq_continuations.empty()) << "the exception return closed it";
    EXPECT_EQ(g_cpu.R[15], 0x08000500u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
}

TEST_F(ExecutionContext, StopsAreRememberedOnlyWhenAllowed) {
    g_cpu.R[15] = 0x08000110;
    EXPECT_FALSE(runtime_has_multiplayer_context());
    // Until stops are allowed, a request unwinds at once by throwing instead of being remembered.
    EXPECT_THROW(runtime_request_stop(), tolvane::RuntimeDispatchYield);
    runtime_allow_stops(true);
    runtime_request_stop();
    // Moves R15 after the request, to show that the lookup puts back the 0x08000110 recorded with
    // the stop.
    g_cpu.R[15] = 0x08000200;
    EXPECT_EQ(runtime_dispatch_lookup(0x08000100), nullptr) << "a pending stop ends every dispatch";
    EXPECT_EQ(g_cpu.R[15], 0x08000110u);
    EXPECT_TRUE(runtime_take_stop());
    // Taking the stop consumes it, so a second take finds nothing.
    EXPECT_FALSE(runtime_take_stop());
}

TEST_F(ExecutionContext, ThreadLocalTargetForms) {
    g_runtime_dispatch_target = 0x08000101;
    // The exchange form takes the instruction set from bit 0 of the target: 0x08000101 sets T and
    // runs the Thumb entry at 0x08000100.
    runtime_dispatch_with_exchange_thread_target();
    EXPECT_TRUE(g_cpu.cpsr & CPSR_T_BIT);
    // The plain form leaves T as it is, so it has to be cleared by hand for the ARM entry to be
    // chosen.
    g_cpu.cpsr &= ~CPSR_T_BIT;
    g_runtime_dispatch_target = 0x08000100;
    runtime_dispatch_thread_target();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"thumb", "arm"}));

    // The SWI saves this R15 in R14 as its return address and continues at vector 0x08, which the
    // BIOS table maps to swi_vector.
    g_cpu.R[15] = 0x08000204;
    g_runtime_dispatch_target = 0x020000;
    runtime_swi_thread_target();
    EXPECT_EQ(g_calls.back(), "swi");
    EXPECT_EQ(g_cpu.R[15], 0x08u);
    EXPECT_EQ(g_cpu.R[14], 0x08000204u);

    // Each thread has its own word.
    uint32_t seen = 1;
    // Starting from 1 proves that the 0 was read in the new thread, and the join makes the result
    // ready before it is checked.
    std::thread([&] { seen = g_runtime_dispatch_target; }).join();
    EXPECT_EQ(seen, 0u);
}

} // namespace
