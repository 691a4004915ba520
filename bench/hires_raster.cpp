// High-resolution frame speed: frames per second of a PPU at internal
// resolution 4 whose 160 lines all capture the two rotated and scaled
// layers of a mode-2 scene, directly rastered and deferred (recorded, then
// rastered once when the image is asked for). The target is 60 frames a
// second or more.
//
//   bench_hires_raster --count-frames <direct|deferred> <frames>
// draws that many frames without timing, for instruction counts:
//   valgrind --tool=callgrind --toggle-collect='gba::GbaPpu::render_line*'
//            --toggle-collect='gba::GbaHighResolutionFrame::rgb_surface*' (one line)
//   bench_hires_raster --write-png <path>
// writes one 960 x 640 frame of the scene to look at.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/image_writers.hpp"
#include "support/video_scene.hpp"
#include "video/hires_frame.hpp"
#include "video/ppu.hpp"

namespace {

using video_test::VideoScene;

constexpr uint32_t kScale = 4;

bool every_layer(int, int, const uint8_t*) { return true; }

struct HiresScene {
    VideoScene scene = video_test::affine_mode2_scene();
    gba::GbaPpu ppu;
    explicit HiresScene(bool deferred) {
        scene.reg16(0x50, 0x0444); // BG2 blended over BG3
        scene.reg16(0x52, 0x0808);
        ppu.set_hd_gpu_mode(deferred);
        ppu.set_internal_resolution(kScale, every_layer);
    }
    // One frame, the rotation moving a little each time; the image.
    const uint8_t* frame(uint32_t n) {
        const int16_t c = int16_t(177 - int(n % 32)), d = int16_t(102 + int(n % 32));
        scene.affine(2, c, int16_t(-d), d, c, 40 << 8, -30 << 8);
        for (uint32_t line = 0; line < 160; ++line)
            ppu.render_line(line, video_test::kAffineMode2Dispcnt, scene.io.data(), scene.vram.data(),
                            scene.oam.data(), scene.palette.data());
        ppu.finish_frame();
        return ppu.high_resolution_frame()->rgb_surface();
    }
};

void hires_frames(benchmark::State& state, bool deferred) {
    HiresScene h(deferred);
    uint32_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(h.frame(n++));
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["samples_per_frame"] =
        double(h.ppu.high_resolution_frame()->samples) / double(std::max<uint64_t>(1, state.iterations()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--count-frames") == 0) {
        HiresScene h(std::strcmp(argv[2], "deferred") == 0);
        for (long n = std::atol(argv[3]); n > 0; --n) benchmark::DoNotOptimize(h.frame(uint32_t(n)));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-png") == 0) {
        HiresScene h(false);
        const uint8_t* image = h.frame(7);
        return image && tolvane::write_png_rgb(argv[2], image, 240 * kScale, 160 * kScale) ? 0 : 1;
    }
    benchmark::RegisterBenchmark("BM_HiresFrame/mode2_scale4_direct", hires_frames, false);
    benchmark::RegisterBenchmark("BM_HiresFrame/mode2_scale4_deferred", hires_frames, true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
