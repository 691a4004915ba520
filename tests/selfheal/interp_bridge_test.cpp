// The interpreter bridge's stop rules, its shadow-stack bookkeeping, its ring
// of control transfers and its fatal diagnostics.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/fake_machine.hpp"
#include "selfheal/interp_bridge.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"

namespace {

class Bridge : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        unsetenv("TOLVANE_STRICT_STATIC");
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { g_runtime_swi_hle_hook = nullptr; }
    void code(uint32_t at, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            machine.bus.write32(at, w);
            at += 4;
        }
    }
};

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

TEST_F(Bridge, TheRingKeepsTheNewest32OldestFirst) {
    BridgeTransferRing ring;
    for (uint32_t i = 0; i < 33; ++i) ring.record(0x100 + i, 0x200 + i, i, 'B');
    EXPECT_EQ(ring.fill, 32u);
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
