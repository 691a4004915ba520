// Guest instructions per second of the reference interpreter (fetch, decode,
// execute with cycle counting) on a flat bus.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "support/flat_bus.hpp"

namespace {

using namespace armv4t;

constexpr uint32_t ROM = 0x08000000;
constexpr uint32_t IWRAM = 0x03000000;

// Assembled with arm-none-eabi-as -mcpu=arm7tdmi.
constexpr uint32_t arm_code[] = {
    // alu (0x00)
    0xE0800001, // add   r0, r0, r1
    0xE02221E0, // eor   r2, r2, r0, ror #3
    0xE2933001, // adds  r3, r3, #1
    0xE0444082, // sub   r4, r4, r2, lsl #1
    0xE1866734, // orr   r6, r6, r4, lsr r7
    0xE1A08140, // asr   r8, r0, #2
    0xE2555001, // subs  r5, r5, #1
    0x1AFFFFF7, // bne   alu
    0xEAFFFFF6, // b     alu
    // mem (0x24)
    0xE5910000, // ldr   r0, [r1]
    0xE5810004, // str   r0, [r1, #4]
    0xE1D120B2, // ldrh  r2, [r1, #2]
    0xE5C12009, // strb  r2, [r1, #9]
    0xE891003C, // ldm   r1, {r2-r5}
    0xE881003C, // stm   r1, {r2-r5}
    0xE7916107, // ldr   r6, [r1, r7, lsl #2]
    0xE2588001, // subs  r8, r8, #1
    0x1AFFFFF6, // bne   mem
    0xEAFFFFF5, // b     mem
};
constexpr uint16_t thumb_code[] = {
    // branchy (0x4C)
    0x3001, 0x2103, 0x4001, 0x2900, // adds r0,#1; movs r1,#3; ands r1,r0; cmp r1,#0
    0xD004, 0x2902, 0xDC04,         // beq 1f; cmp r1,#2; bgt 2f
    0xF000, 0xF807, 0xE7F5,         // bl leaf; b branchy
    0x0042, 0xE7F3,                 // 1: lsls r2,r0,#1; b branchy
    0xB510, 0xBC10, 0xBC08, 0xE7EF, // 2: push {r4,lr}; pop {r4}; pop {r3}; b branchy
    0x1842, 0x4770,                 // leaf: adds r2,r0,r1; bx lr
};

struct Machine {
    test_support::FlatBus bus;
    CpuState state = test_support::system_mode_state();

    Machine() {
        bus.map(ROM, 0x10000);
        bus.map(IWRAM, 0x8000);
        bus.load(ROM, arm_code, sizeof arm_code);
        bus.load(ROM + sizeof arm_code, thumb_code, sizeof thumb_code);
        state.r[13] = IWRAM + 0x7F00;
    }
};

void run(benchmark::State& bench, Machine& m) {
    int64_t cycles_total = 0;
    for (auto _ : bench) {
        for (int i = 0; i < 1024; ++i) {
            int32_t cycles = 0;
            test_support::step(m.state, m.bus, &cycles);
            cycles_total += cycles;
        }
    }
    benchmark::DoNotOptimize(cycles_total);
    bench.SetItemsProcessed(bench.iterations() * 1024);
    bench.counters["guest_cycles_per_insn"] =
        static_cast<double>(cycles_total) / static_cast<double>(bench.iterations() * 1024);
}

void BM_InterpreterAluLoop(benchmark::State& bench) {
    Machine m;
    m.state.r[1] = 3;
    m.state.r[5] = 0xFFFFFFFF;
    m.state.r[7] = 5;
    m.state.r[15] = ROM;
    run(bench, m);
}

void BM_InterpreterLoadStoreLoop(benchmark::State& bench) {
    Machine m;
    m.state.r[1] = IWRAM + 0x100;
    m.state.r[7] = 3;
    m.state.r[8] = 0xFFFFFFFF;
    m.state.r[15] = ROM + 0x24;
    run(bench, m);
}

void BM_InterpreterBranchyThumbLoop(benchmark::State& bench) {
    Machine m;
    m.state.thumb = 1;
    m.state.flags |= FLAG_T;
    m.state.r[15] = ROM + sizeof arm_code;
    run(bench, m);
}

BENCHMARK(BM_InterpreterAluLoop);
BENCHMARK(BM_InterpreterLoadStoreLoop);
BENCHMARK(BM_InterpreterBranchyThumbLoop);

}  // namespace

BENCHMARK_MAIN();
