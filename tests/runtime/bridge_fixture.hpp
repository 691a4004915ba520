#pragma once
// Fixture of the interpreter-bridge tests: a fresh fake machine, strict-static
// mode off, death tests that run the test body again, and helpers that place
// the pc and write code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "runtime/fake_machine.hpp"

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
