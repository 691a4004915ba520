// runtime_tick with no event due (with a host-pulse callback installed, as
// the run loop installs one), and the work-RAM fast paths of the bus
// functions, on a fake machine port.
#include <benchmark/benchmark.h>

#include "runtime/fake_machine.hpp"
#include "runtime/clock.hpp"
#include "runtime/memory_access.hpp"

namespace {

struct Attached : runtime_test::WithFakeMachine {
    Attached() {
        machine.idle_distance = 0xFFFFFFF0u;
        g_runtime_event_countdown = INT64_MAX / 2;
    }
};

void BM_RuntimeTick(benchmark::State& state) {
    Attached attached;
    runtime_set_host_pulse_callback([](uint64_t) {});
    for (auto _ : state) {
        runtime_tick(1);
        runtime_tick(3);
    }
    benchmark::DoNotOptimize(g_runtime_cycles);
    runtime_set_host_pulse_callback(nullptr);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RuntimeTick);

// Walks a work-RAM area with one access function.
template <uint32_t Base, uint32_t Size, uint32_t Width, uint32_t (*Read)(uint32_t)>
void BM_BusRead(benchmark::State& state) {
    Attached attached;
    uint32_t offset = 0, sum = 0;
    for (auto _ : state) {
        sum += Read(Base + offset);
        offset = (offset + Width) & (Size - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

template <uint32_t Base, uint32_t Size, uint32_t Width, void (*Write)(uint32_t, uint32_t)>
void BM_BusWrite(benchmark::State& state) {
    Attached attached;
    uint32_t offset = 0;
    for (auto _ : state) {
        Write(Base + offset, offset);
        offset = (offset + Width) & (Size - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BusRead<0x03000000, 0x8000, 4, bus_read_u32>)->Name("BM_BusReadU32Iwram");
BENCHMARK(BM_BusRead<0x02000000, 0x40000, 2, bus_read_u16>)->Name("BM_BusReadU16Ewram");
BENCHMARK(BM_BusWrite<0x02000000, 0x40000, 4, bus_write_u32>)->Name("BM_BusWriteU32Ewram");
BENCHMARK(BM_BusWrite<0x03000000, 0x8000, 1, bus_write_u8>)->Name("BM_BusWriteU8Iwram");

}  // namespace

BENCHMARK_MAIN();
