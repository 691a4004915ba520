// What a batched run hands across a call or a return: the next run's entry
// test skips the checks of state only the host or a device step changes
// where nothing but plain ticks ran since, at the pc the transfer landed
// on, and nowhere else.
#include <gtest/gtest.h>

#include <vector>

#include "machine/bus.hpp"
#include "machine/device_scheduler.hpp"
#include "runtime/translated_code.hpp"
#include "video/ppu.hpp"

namespace {

constexpr uint32_t kCall = 0x08000120, kTarget = 0x08000400;

class BatchCarry : public ::testing::Test {
protected:
    void SetUp() override {
        rom.assign(0x1000, 0);
        bus.rom_data = rom.data();
        bus.rom_size = rom.size();
        gba::matrix_mapper_reset(bus.matrix, rom.data(), rom.size());
        bus.io.ppu = &ppu;
        bus.io.bus = &bus;
        runtime_attach_bus(&bus);
        runtime_attach_ppu(&ppu);
        runtime_arm_attach_bus();
        saved_hang_watch = g_runtime_hang_watch;
        g_runtime_hang_watch = false;
        g_runtime_presented_vblank = g_runtime_vblank_count;
        runtime_resync_events();
        g_runtime_event_countdown = 1000;
        g_runtime_pending_cycles = 0;
        g_cpu.R[15] = kCall;
        g_cpu.cpsr = 0x1F | CPSR_T_BIT;
        g_runtime_batch_carry = {0, 1};
    }
    void TearDown() override {
        g_runtime_insn_trace = 0;
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_hang_watch = saved_hang_watch;
        runtime_arm_detach_bus();
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
    }
    // The entry test of a run at `pc` while the instruction trace is on,
    // which the full test refuses.
    bool ready_while_tracing(uint32_t pc) {
        int64_t room = 0;
        g_runtime_insn_trace = 1;
        const bool ready = runtime_batch_ready(pc, 8, &room);
        g_runtime_insn_trace = 0;
        return ready;
    }
    std::vector<uint8_t> rom;
    gba::GbaBus bus;
    gba::GbaPpu ppu;
    bool saved_hang_watch = false;
};

void no_hook(uint32_t) {}

TEST_F(BatchCarry, TheEntryTestSkipsOnlyWhatAPlainTickCannotChange) {
    int64_t room = 0;
    ASSERT_TRUE(runtime_batch_ready(kCall, 8, &room));
    EXPECT_EQ(room, 1000);
    EXPECT_FALSE(ready_while_tracing(kCall));

    // Handed over at the pc: taken once, with the room and break range tested.
    runtime_batch_hand_over(kCall);
    EXPECT_TRUE(ready_while_tracing(kCall));
    EXPECT_FALSE(ready_while_tracing(kCall));
    runtime_batch_hand_over(kCall);
    g_runtime_break_pc = kCall + 4;
    EXPECT_FALSE(ready_while_tracing(kCall));
    g_runtime_break_pc = 0xFFFFFFFFu;
    runtime_batch_hand_over(kCall);
    g_runtime_event_countdown = 0;
    EXPECT_FALSE(ready_while_tracing(kCall));
    g_runtime_event_countdown = 1000;

    // Elsewhere, after the clock moved, or with a function-entry hook: the full test.
    runtime_batch_hand_over(kCall);
    EXPECT_FALSE(ready_while_tracing(kCall + 2));
    runtime_batch_hand_over(kCall);
    runtime_tick_plain(3);
    EXPECT_FALSE(ready_while_tracing(kCall));
    runtime_batch_hand_over(kCall);
    g_runtime_fn_entry_hook = no_hook;
    EXPECT_FALSE(ready_while_tracing(kCall));
    g_runtime_fn_entry_hook = nullptr;
}

TEST_F(BatchCarry, ACallOrReturnCarriesItToWhereItLandsOnlyOnThePlainPath) {
    // The plain tick of the call at kCall carries it to R15.
    runtime_batch_hand_over(kCall);
    g_cpu.R[15] = kTarget;
    runtime_tick_carry(3, kCall);
    EXPECT_TRUE(ready_while_tracing(kTarget));
    // Not handed over at the call's pc: nothing to carry.
    runtime_batch_hand_over(kCall + 2);
    runtime_tick_carry(3, kCall);
    EXPECT_FALSE(ready_while_tracing(kTarget));
    // A tick that reaches the next event runs the devices: dropped.
    runtime_batch_hand_over(kCall);
    g_runtime_event_countdown = 2;
    runtime_tick_carry(3, kCall);
    EXPECT_FALSE(ready_while_tracing(kTarget));
    // The yield test acting between them (here at a BIOS pc, where it
    // refreshes the latch) drops it too.
    g_runtime_event_countdown = 1000;
    runtime_batch_hand_over(kCall);
    g_cpu.R[15] = 0x100;
    EXPECT_FALSE(runtime_frame_enter());
    g_cpu.R[15] = kTarget;
    runtime_tick_carry(3, kCall);
    EXPECT_FALSE(ready_while_tracing(kTarget));
}

}  // namespace
