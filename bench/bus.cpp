// Guest bus throughput: reads and writes per second by region, through the
// armv4t::Bus interface the interpreter and the DMA use.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "machine/bus.hpp"

namespace {

struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x100000, 0x5A);
    Machine() {
        bus->rom_data = rom.data();
        bus->rom_size = rom.size();
        gba::matrix_mapper_reset(bus->matrix, rom.data(), rom.size());
    }
};

// Region base and the span walked, so the accesses spread over the memory.
struct Region { uint32_t base; uint32_t span; };
constexpr Region kRegions[] = {
    {0x03000000, 0x8000},   // IWRAM
    {0x02000000, 0x40000},  // EWRAM
    {0x08000000, 0x100000}, // ROM
    {0x04000000, 0x200},    // I/O (display and sound registers)
    {0x10000000, 0x1000},   // unmapped: open bus, counted and checked against TOLVANE_LOG_UNMAPPED
};
const char* const kRegionNames[] = {"IWRAM", "EWRAM", "ROM", "IO", "UNMAPPED"};

// 256 accesses of `T` per iteration, walking the region's span.
template <typename T, bool write> void BM_Access(benchmark::State& state) {
    Machine m;
    armv4t::Bus& bus = *m.bus;
    const Region r = kRegions[state.range(0)];
    uint32_t offset = 0, sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            uint32_t address = r.base + offset;
            if constexpr (write) {
                if constexpr (sizeof(T) == 4) bus.write32(address, sum++);
                else bus.write16(address, uint16_t(sum++));
            } else {
                sum += sizeof(T) == 4 ? bus.read32(address) : bus.read16(address);
            }
            offset = (offset + sizeof(T)) & (r.span - 1);
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * 256);
    state.SetLabel(kRegionNames[state.range(0)]);
}

void BM_Read32(benchmark::State& state) { BM_Access<uint32_t, false>(state); }
void BM_Read16(benchmark::State& state) { BM_Access<uint16_t, false>(state); }
void BM_Write32(benchmark::State& state) { BM_Access<uint32_t, true>(state); }
void BM_Write16(benchmark::State& state) { BM_Access<uint16_t, true>(state); }

BENCHMARK(BM_Read32)->DenseRange(0, 4);
BENCHMARK(BM_Read16)->DenseRange(0, 4);
BENCHMARK(BM_Write32)->DenseRange(0, 4);
BENCHMARK(BM_Write16)->DenseRange(0, 4);

} // namespace

BENCHMARK_MAIN();
