// Frames per second of the whole machine: the forced interpreter, the bus,
// DMA, timers, sound and the PPU's line composition, as the run loop drives
// them. arm.gba finishes its tests in about 30 frames and then idles in a
// loop; cpu_spin (one of our guest images) never waits for the display.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/machine_run.hpp"
#include "runtime/fatal_reports.hpp"

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MachineFrames(benchmark::State& state, std::string rom_path) {
    std::vector<uint8_t> rom = read_bytes(rom_path);
    if (rom.empty()) {
        state.SkipWithError(("cannot read " + rom_path).c_str());
        return;
    }
    test_support::MachineRun run;
    std::string error;
    if (!run.boot(std::move(rom), std::string(HARROWFEN_GUEST_DIR) + "/bios.bin", &error)) {
        state.SkipWithError(("cannot boot: " + error).c_str());
        return;
    }
    run.run_frames(2);  // past the start-up code
    const uint64_t insns_before = interpreted_insn_count();
    for (auto _ : state) run.run_frames(1);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["insn/s"] =
        benchmark::Counter(double(interpreted_insn_count() - insns_before), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(MachineFrames, arm_gba, std::string(HARROWFEN_TESTROMS_DIR) + "/arm.gba")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MachineFrames, cpu_spin, std::string(HARROWFEN_GUEST_DIR) + "/cpu_spin.gba")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
