// Guest instructions per second through the interpreter bridge: a build with
// no translated code, so every dispatch misses and the bridge runs the game
// (cpu_spin, one of our guest images, never waits for the display).

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "selfheal/self_heal.hpp"
#include "support/machine_run.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"

namespace {

// A file that cannot be opened gives an empty vector, not an error; the caller tests for that.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BridgeFrames(benchmark::State& state, std::string rom_path) {
    std::vector<uint8_t> rom = read_bytes(rom_path);
    test_support::MachineRun run;
    std::string error;
    // The emptiness test has to come first, because boot is handed the vector by move.
    if (rom.empty() || !run.boot(std::move(rom), std::string(HARROWFEN_GUEST_DIR) + "/bios.bin", &error)) {
        state.SkipWithError(("cannot boot " + rom_path).c_str());
        return;
    }
    g_force_interp = false;
    self_heal_install_runtime_port();
    auto frames = [&](uint64_t n) {
        // The target is relative to the current count, so successive calls carry on from where the
        // last one stopped.
        const uint64_t target = run.ppu->frame_count + n;
        while (run.ppu->frame_count < target) {
            try {
                // A halted CPU has no instruction to dispatch, so time is moved on by the distance
                // to the next device event instead.
                if (run.bus->io.halted) runtime_tick(runtime_device_event_distance(run.bus.get(), run.ppu.get()));
                else runtime_dispatch(g_cpu.R[15]);
            } catch (const tolvane::RuntimeDispatchYield&) {
                // A yield leaves the dispatch as an exception. Catching it inside the loop lets
                // the frame count be tested again and execution resume from R15.
                runtime_yield_reached_loop();
            }
        }
    };
    // Two frames run before the instruction count is sampled, which keeps them out of both rates.
    frames(2);
    const uint64_t insns_before = interpreted_insn_count();
    for (auto _ : state) frames(1);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["insn/s"] =
        benchmark::Counter(double(interpreted_insn_count() - insns_before), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BridgeFrames, cpu_spin, std::string(HARROWFEN_GUEST_DIR) + "/cpu_spin.gba")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
