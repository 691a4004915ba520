// The host audio stretcher per host second: one frame's push (1,092 samples
// at 65,536 Hz) and the device's pulls of the same amount, the filter run
// on every output frame; realtime_x is seconds of sound per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/audio_stretcher.hpp"

namespace {

void BM_StretcherFrame(benchmark::State& state) {
    const tolvane::AudioStretcherConfig config = tolvane::audio_stretcher_host_config(double(state.range(0)));
    tolvane::AudioStretcher s{};
    tolvane::audio_stretcher_init(&s, &config);
    std::vector<int16_t> tone(1092);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 0.04));
    std::vector<int16_t> out(2048);
    // Start playing before timing.
    for (int i = 0; i < 20; ++i) tolvane::audio_stretcher_push(&s, tone.data(), int(tone.size()));
    const int pulled = int(1092.0 * double(state.range(0)) / 65536.0);
    uint64_t frames = 0;
    for (auto _ : state) {
        tolvane::audio_stretcher_push(&s, tone.data(), int(tone.size()));
        tolvane::audio_stretcher_pull(&s, out.data(), pulled);
        benchmark::DoNotOptimize(out[0]);
        frames += 1092;
    }
    state.counters["realtime_x"] = benchmark::Counter(double(frames) / 65536.0, benchmark::Counter::kIsRate);
    tolvane::audio_stretcher_free(&s);
}

} // namespace

BENCHMARK(BM_StretcherFrame)->ArgName("device_hz")->Arg(65536)->Arg(48000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
