// Whole guest programs on the reference interpreter: the cartridge image is
// assembled by the build, loaded into a flat bus and run from the reset
// state until its final SWI.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "armv4t/interpreter/interpreter.hpp"
#include "support/flat_bus.hpp"
#include "support/guest_image.hpp"

namespace {

using namespace armv4t;

constexpr uint32_t ROM = 0x08000000;

struct RunResult {
    ExecStatus last = ExecStatus::Next;
    uint64_t steps = 0;
    int64_t cycles = 0;
};

// Runs from the cartridge entry in Supervisor mode until a SWI, an
// undefined or unimplemented instruction, or the step limit.
RunResult run_image(test_support::FlatBus& bus, CpuState& state, uint64_t limit) {
    RunResult run;
    while (run.steps < limit) {
        int32_t cycles = 0;
        run.last = test_support::step(state, bus, &cycles);
        ++run.steps;
        run.cycles += cycles;
        if (run.last == ExecStatus::Swi || run.last == ExecStatus::Undefined ||
            run.last == ExecStatus::NotImplemented)
            break;
    }
    return run;
}

class GuestProgram : public ::testing::Test {
protected:
    bool load(const char* stem) {
        const auto path = test_support::guest_image_path(stem);
        if (!path) return false;
        const auto image = test_support::read_file_bytes(*path);
        if (!image) return false;
        bus.map(0x02000000, 0x40000);
        bus.map(0x03000000, 0x8000);
        bus.map(ROM, std::bit_ceil(static_cast<uint32_t>(image->size())));
        bus.load(ROM, *image);
        state = CpuState{};
        state.mode = MODE_SUPERVISOR;
        state.flags = FLAG_I | FLAG_F;
        state.r[15] = ROM;
        return true;
    }

    test_support::FlatBus bus;
    CpuState state{};
};

uint32_t ror(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }

TEST_F(GuestProgram, InterworkingSortMultiplyAndExceptionReturn) {
    if (!load("cpu_interwork")) GTEST_SKIP() << "guest image cpu_interwork.gba not built";
    const RunResult run = run_image(bus, state, 100000);
    ASSERT_EQ(run.last, ExecStatus::Swi) << std::hex << "pc=" << state.r[15];
    EXPECT_EQ(bus.read16(state.r[15]), 0xDF42); // Thumb SWI 0x42
    EXPECT_EQ(state.thumb, 1);
    EXPECT_EQ(state.mode, MODE_SYSTEM);

    // 1. Word sum.
    const uint32_t table[16] = {1, 2, 3, 0x80000000, 5, 6, 7, 8, 0x11111111, 0x22222222,
                                0x33333333, 0x44444444, 0xFFFFFFFF, 0xFFFFFFFE, 100, 200};
    uint32_t sum = 0;
    for (uint32_t w : table) sum += w;
    EXPECT_EQ(state.r[8], sum);

    // 2. Sorted bytes in EWRAM, weighted sum, then the mix step.
    std::array<uint8_t, 16> bytes = {9, 200, 3, 3, 0, 255, 17, 128, 64, 1, 2, 77, 91, 33, 250, 8};
    std::sort(bytes.begin(), bytes.end());
    uint32_t weighted = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(bus.read8(0x02000000 + i), bytes[i]) << i;
        weighted += (i + 1) * bytes[i];
    }
    uint32_t mixed = ror(weighted, 5);
    mixed ^= mixed >> 3;
    mixed -= static_cast<uint32_t>(static_cast<int8_t>(mixed >> 8));
    EXPECT_EQ(state.r[9], mixed);

    // 3. UMULL then SMLAL of the same operands.
    const uint32_t a = 0x89ABCDEF, b = 0x12345678;
    uint64_t product = uint64_t{a} * b;
    product += static_cast<uint64_t>(int64_t{static_cast<int32_t>(a)} * int64_t{static_cast<int32_t>(b)});
    const uint32_t low = static_cast<uint32_t>(product), high = static_cast<uint32_t>(product >> 32);
    EXPECT_EQ(state.r[10], low ^ ror(high, 13));

    // 4. Carry chain, rotated load and swap.
    EXPECT_EQ(bus.read32(0x03000200), 0x10000000u);
    EXPECT_EQ(bus.read32(0x03000204), 2u);
    EXPECT_EQ(state.r[11], 0x10000000u + 0x10 + (2u << 16));

    // 5. The exception return popped the IRQ stack and restored System mode.
    EXPECT_EQ(state.r[12], 0x77u);
    EXPECT_EQ(state.r13_bank[2], 0x03007FA0u);
    EXPECT_EQ(state.r[13], 0x03007F00u);
    EXPECT_EQ(state.r13_bank[3], 0x03007FE0u);

    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus.read32(0x03000100 + 4 * i), state.r[8 + i]) << i;
    EXPECT_GT(run.cycles, static_cast<int64_t>(run.steps));
}

TEST_F(GuestProgram, ThumbCrcFarCallSignedHalfwordsAndBorrow) {
    if (!load("cpu_thumb")) GTEST_SKIP() << "guest image cpu_thumb.gba not built";
    const RunResult run = run_image(bus, state, 200000);
    ASSERT_EQ(run.last, ExecStatus::Swi) << std::hex << "pc=" << state.r[15];
    EXPECT_EQ(bus.read16(state.r[15]), 0xDF42);
    EXPECT_EQ(state.r[8], 0x414FA339u); // CRC-32 of the pangram
    EXPECT_EQ(state.r[9], 304u);
    EXPECT_EQ(state.r[10], 0xFFFFFFFFu);
    EXPECT_EQ(state.r[11], 0u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus.read32(0x03000400 + 4 * i), state.r[8 + i]) << i;
    EXPECT_EQ(state.r[13], 0x03007F00u - 20); // main's push, its frame released
}

}  // namespace
