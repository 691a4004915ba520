// runtime_tick with no event due, and the work-RAM fast paths of the bus
// functions, on a fake machine port.
#include <benchmark/benchmark.h>

#include "runtime/fake_machine.hpp"

namespace {

struct Attached : runtime_test::WithFakeMachine {
    Attached() {
        machine.idle_distance = 0xFFFFFFF0u;
        g_runtime_event_countdown = INT64_MAX / 2;
    }
};

void BM_RuntimeTick(benchmark::State& state) {
    Attached attached;
    for (auto _ : state) {
        runtime_tick(1);
        runtime_tick(3);
    }
    benchmark::DoNotOptimize(g_runtime_cycles);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RuntimeTick);

void BM_BusReadU32Iwram(benchmark::State& state) {
    Attached attached;
    uint32_t address = 0x03000000;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += bus_read_u32(address);
        address = 0x03000000 | ((address + 4) & 0x7FFC);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusReadU32Iwram);

void BM_BusReadU16Ewram(benchmark::State& state) {
    Attached attached;
    uint32_t address = 0x02000000;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += bus_read_u16(address);
        address = 0x02000000 | ((address + 2) & 0x3FFFE);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusReadU16Ewram);

void BM_BusWriteU32Ewram(benchmark::State& state) {
    Attached attached;
    uint32_t address = 0x02000000;
    for (auto _ : state) {
        bus_write_u32(address, address);
        address = 0x02000000 | ((address + 4) & 0x3FFFC);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusWriteU32Ewram);

void BM_BusWriteU8Iwram(benchmark::State& state) {
    Attached attached;
    uint32_t address = 0x03000000;
    for (auto _ : state) {
        bus_write_u8(address, address);
        address = 0x03000000 | ((address + 1) & 0x7FFF);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusWriteU8Iwram);

}  // namespace

BENCHMARK_MAIN();
