#pragma once
// Fixture of the interpreter-bridge tests: a fresh fake machine, strict-static
// mode off, death tests that run the test body again, and helpers that place
// the pc and write code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "runtime/fake_machine.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/wait_states.hpp"

namespace runtime_test {

// The fake machine's plain memory as code regions: the cartridge's first MiB
// and EWRAM, so the core fetches from host memory there.
inline void flat_code_region(uint32_t address, tolvane::RuntimeCodeRegion& r) {
    r = tolvane::RuntimeCodeRegion{};
    const uint32_t top = address >> 24;
    if (top != 0x08 && top != 0x02) return;
    r.first = top << 24;
    r.last = r.first + (top == 0x08 ? 0xFFFFF : 0x3FFFF);
    r.host = FakeMachine::current()->bus.data(r.first);
}

// The program the interpreter's drivers are compared on, on `m` attached with
// the flat code region and the wait-state table (WAITCNT 0x4317): at 0x18 an
// interrupt handler that copies r0 to r8, clears IF and returns; at `at` the
// set-up and a loop of ALU work, work-RAM stores and loads, a multiply and an
// I/O store per round, `rounds` rounds; interrupts on (IE bit 0, IME) with the
// IRQ stack set, and device events flagging IF bit 0 at cycles 700, 2100,
// 2500 and 6000. Returns the address after the loop, where the caller writes
// what follows it.
inline uint32_t load_mixed_loop(FakeMachine& m, uint32_t at, uint32_t rounds) {
    m.record.code_region = flat_code_region;
    m.record.waits = &g_runtime_waits;
    m.reattach();
    wait_table_apply_waitcnt(g_runtime_waits, 0x4317);
    m.bus.load_words(0x00000018, {
        0xE1A08000,  // mov r8, r0: what the interrupted code had in r0
        0xE3A09301,  // mov r9, #0x04000000
        0xE2899C02,  // add r9, r9, #0x200
        0xE3A0A000,  // mov r10, #0
        0xE1C9A0B2,  // strh r10, [r9, #2]: IF = 0
        0xE25EF004,  // subs pc, lr, #4
    });
    const std::vector<uint32_t> loop = {
        0xE3A00001,  // mov r0, #1
        0xE3A01003,  // mov r1, #3
        0xE3A05402,  // mov r5, #0x02000000
        0xE3A04301,  // mov r4, #0x04000000
        0xE0800081,  // loop: add r0, r0, r1, lsl #1
        0xE02111E0,  // eor r1, r1, r0, ror #3
        0xE7850002,  // str r0, [r5, r2]
        0xE7953002,  // ldr r3, [r5, r2]
        0xE2822004,  // add r2, r2, #4
        0xE0060391,  // mul r6, r1, r3
        0xE1C401B0,  // strh r0, [r4, #0x10]
        0xE2577001,  // subs r7, r7, #1
        0x1AFFFFF6,  // bne loop
    };
    for (size_t i = 0; i < loop.size(); ++i) m.bus.write32(at + uint32_t(4 * i), loop[i]);
    g_cpu.R[7] = rounds;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.r13_bank[2] = 0x03007FA0;
    m.ie() = 1;
    m.ime() = 1;
    for (uint64_t cycle : {700u, 2100u, 2500u, 6000u}) m.events.push_back({cycle, 1});
    g_runtime_event_countdown = FakeMachine::event_distance();
    return at + uint32_t(4 * loop.size());
}

// A fake machine attached for the object's lifetime, for a test that runs
// several machines in turn.
struct AttachedFakeMachine : WithFakeMachine {
    FakeMachine& get() { return machine; }
};

class BridgeFixture : public ::testing::Test, protected WithFakeMachine {
protected:
    void SetUp() override {
        unsetenv("TOLVANE_STRICT_STATIC");
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { g_runtime_swi_hle_hook = nullptr; }
    // R15 at `pc` in System mode, in ARM or Thumb state.
    void at(uint32_t pc, bool thumb) {
        g_cpu.R[15] = pc;
        g_cpu.cpsr = 0x1F | (thumb ? CPSR_T_BIT : 0);
    }
    // ARM words from `address` on.
    void code(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            machine.bus.write32(address, w);
            address += 4;
        }
    }
};

} // namespace runtime_test
