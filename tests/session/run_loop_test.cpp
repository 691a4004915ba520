// The run loop's step over a whole session: a stop request thrown from deep
// inside guest execution unwinds to the loop, which goes on from R15, and
// the call-return entries left behind have no host frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sha1.hpp"
#include "machine/bus.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/yield.hpp"
#include "session/session.hpp"
#include "support/guest_image.hpp"

namespace {

uint64_t g_handler_calls = 0;

// Runs at the guest's IRQ handler: the first call asks for a stop, which is
// not allowed here and so unwinds; later calls let the handler run.
bool stop_in_handler(uint32_t, bool, GbaCpuState*) {
    if (g_handler_calls++ == 0) runtime_request_stop();
    return false;
}

TEST(RunLoop, StopRequestInsideAGuestCallChainUnwindsToTheLoop) {
    auto rom = test_support::guest_image_path("vblank_wait");
    auto bios = test_support::guest_bios_path();
    if (!rom || !bios) GTEST_SKIP() << "guest images not built";
    auto bytes = test_support::read_file_bytes(*rom);
    ASSERT_TRUE(bytes);
    const std::string sha1 = tolvane::sha1_hex(tolvane::sha1_digest(bytes->data(), bytes->size()));
    const std::string save = std::string(HARROWFEN_TEST_BINARY_DIR) + "/run_loop_stop.sav";
    std::vector<std::string> args = {"harrowfen", "--no-window", "--quiet", "--bios", bios->string(), "--bios-hle",
                                     "--rom", rom->string(), "--rom-sha1", sha1, "--save-path", save};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    tolvane::RunOptions descriptor;
    tolvane::Session s(int(argv.size()), argv.data(), descriptor);
    ASSERT_LT(tolvane::session_start(s), 0);

    // Boot until the game has installed its IRQ handler (at 0x03007FFC).
    uint32_t handler = 0;
    for (int i = 0; i < 1000 && handler == 0; ++i) {
        tolvane::run_frame_step(s);
        handler = bus_read_u32(0x03007FFC);
    }
    ASSERT_NE(handler, 0u);
    ASSERT_TRUE(gba_mod_hook_register("stop-in-handler", handler, 0, stop_in_handler));
    ASSERT_TRUE(gba_mod_hook_set_enabled("stop-in-handler", true));

    // The handler runs inside the IRQ entry, inside the interpreter, inside
    // the run loop's step: the unwind reaches the step, which returns.
    while (g_handler_calls == 0 && s.frame_counter() < 10) tolvane::run_frame_step(s);
    EXPECT_EQ(g_handler_calls, 1u);
    EXPECT_EQ(g_cpu.R[15], handler) << "the loop goes on at the interrupted instruction";
    EXPECT_EQ(g_runtime_irq_depth, 0u);
    EXPECT_EQ(g_runtime_call_stack.floor, 0u);
    EXPECT_FALSE(g_runtime_in_interp_step);

    // The game goes on: its handler, which counts its calls at 0x03000000,
    // runs on every VBlank.
    const uint32_t calls = bus_read_u32(0x03000000);
    const uint64_t until = s.frame_counter() + 20;
    while (s.frame_counter() < until) tolvane::run_frame_step(s);
    EXPECT_GT(g_handler_calls, 15u);
    EXPECT_GE(bus_read_u32(0x03000000), calls + 19);
    gba_mod_hook_disable_all();

    // Entries whose calls never returned, pushed under frames since gone: a
    // step back in the loop, by a return as by an unwind, leaves none of them
    // counted as having a host frame, so a full stack evicts them.
    for (uint32_t pc = 0x0A000000; pc < 0x0A000040; pc += 4) runtime_call_push_return(pc);
    tolvane::run_frame_step(s);
    EXPECT_GE(runtime_call_stack_depth(), 16u);
    EXPECT_EQ(g_runtime_call_stack.low_water, runtime_call_stack_depth());
}

} // namespace
