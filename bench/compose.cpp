// Line composition speed: lines per second for a busy mode-0 scene (four
// text layers, 128 sprites, windows and blending) and a mode-2 scene of two
// rotated and scaled layers, at the native width and in the extended view.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/line_compositor.hpp"

namespace {

void compose_native(benchmark::State& state, const video_test::VideoScene& s, uint16_t dispcnt) {
    std::vector<uint8_t> frame(240 * 160 * 3);
    int line = 0;
    for (auto _ : state) {
        gba::ppu_compose_line(frame.data(), line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
        line = line == 159 ? 0 : line + 1;
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void compose_wide(benchmark::State& state, const video_test::VideoScene& s, uint16_t dispcnt) {
    gba::ppu_reset_view_hooks();
    const uint32_t left = 120, width = 480;
    std::vector<uint8_t> frame(size_t(width) * 160 * 3);
    int line = 0;
    for (auto _ : state) {
        gba::ppu_compose_line_extended(frame.data(), line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                       s.palette.data(), width, left, 0, nullptr, nullptr);
        line = line == 159 ? 0 : line + 1;
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ComposeBusyMode0(benchmark::State& state) {
    static const video_test::VideoScene s = video_test::busy_mode0_scene();
    compose_native(state, s, video_test::kBusyMode0Dispcnt);
}
void BM_ComposeAffineMode2(benchmark::State& state) {
    static const video_test::VideoScene s = video_test::affine_mode2_scene();
    compose_native(state, s, video_test::kAffineMode2Dispcnt);
}
void BM_ComposeBusyMode0Wide480(benchmark::State& state) {
    static const video_test::VideoScene s = video_test::busy_mode0_scene();
    compose_wide(state, s, video_test::kBusyMode0Dispcnt);
}
void BM_ComposeAffineMode2Wide480(benchmark::State& state) {
    static const video_test::VideoScene s = video_test::affine_mode2_scene();
    compose_wide(state, s, video_test::kAffineMode2Dispcnt);
}

BENCHMARK(BM_ComposeBusyMode0);
BENCHMARK(BM_ComposeAffineMode2);
BENCHMARK(BM_ComposeBusyMode0Wide480);
BENCHMARK(BM_ComposeAffineMode2Wide480);

} // namespace

BENCHMARK_MAIN();
