// Lockstep deferral classification of the instruction at the pc, asked once
// per guest instruction: the opcode read from backing memory and the decode
// caches (each distinct opcode decoded once).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/deferrable.hpp"
#include "support/bus_fixture.hpp"

namespace {

// A loop body of ordinary ARM work: ALU, loads and stores to IWRAM, a block
// transfer and a branch (assembled with arm-none-eabi-as -mcpu=arm7tdmi).
constexpr uint32_t kArm[] = {0xE0800001, 0xE5910000, 0xE5810004, 0xE1D120B2,
                             0xE891003C, 0xE7916107, 0xE2588001, 0x1AFFFFF6};
// The Thumb equivalent, mostly below 0x4800 plus loads, a push and a BL half.
constexpr uint16_t kThumb[] = {0x3001, 0x6808, 0x6048, 0x8809, 0xB510, 0xBC10, 0xF000, 0x4770};

template <typename Word, size_t N>
void classify(benchmark::State& state, const Word (&code)[N], bool thumb) {
    test_support::BusFixture f;
    for (size_t i = 0; i < N; ++i)
        for (size_t b = 0; b < sizeof(Word); ++b) f.rom[0x200 + i * sizeof(Word) + b] = uint8_t(code[i] >> (8 * b));
    GbaCpuState cpu{};
    cpu.cpsr = 0x1F | (thumb ? CPSR_T_BIT : 0);
    cpu.R[1] = 0x03000100;
    cpu.R[7] = 1;
    size_t i = 0;
    for (auto _ : state) {
        cpu.R[15] = 0x08000200 + uint32_t(i * sizeof(Word));
        benchmark::DoNotOptimize(runtime_instruction_is_deferrable(*f.bus, cpu));
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DeferrableArm(benchmark::State& state) { classify(state, kArm, false); }
void BM_DeferrableThumb(benchmark::State& state) { classify(state, kThumb, true); }

BENCHMARK(BM_DeferrableArm);
BENCHMARK(BM_DeferrableThumb);

} // namespace

BENCHMARK_MAIN();
