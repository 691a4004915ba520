// Line composition speed: lines per second for a busy mode-0 scene (four
// text layers, 128 sprites, windows and blending), a plain line (one text
// layer and nothing else), a line of the backdrop alone (DISPCNT 0: every
// layer off, as a program that never sets up the display shows), a mode-2
// scene of two rotated and scaled layers and the three bitmap modes with the
// identity matrix (mode 3 also rotated, for the general path), at the native
// width, and the busy and affine scenes in the extended view.
//
//   bench_compose --count-lines <scene> <lines>
// composes that many lines of one scene without timing, for instruction
// counts: valgrind --tool=callgrind --toggle-collect='gba::ppu_compose_line*'
// (bench/compose_callgrind.sh).
//   bench_compose --count-frames <scene> <frames>
// composes whole frames of a native scene through the picture unit (its
// colour frames and sprite-line index, no RGB24 expansion), for
// --toggle-collect='gba::GbaPpu::render_line*'.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/line_compositor.hpp"
#include "video/ppu.hpp"

namespace {

using video_test::VideoScene;

struct Scene {
    const char* name;
    std::function<VideoScene()> build;
    uint16_t dispcnt;
    bool wide;
};

const Scene kScenes[] = {
    {"busy_mode0", video_test::busy_mode0_scene, video_test::kBusyMode0Dispcnt, false},
    {"plain_mode0", video_test::plain_mode0_scene, video_test::kPlainMode0Dispcnt, false},
    {"backdrop_only", video_test::plain_mode0_scene, 0x0000, false},
    {"affine_mode2", video_test::affine_mode2_scene, video_test::kAffineMode2Dispcnt, false},
    {"bitmap_mode3", [] { return video_test::bitmap_scene(3); }, 0x0403, false},
    {"bitmap_mode4", [] { return video_test::bitmap_scene(4); }, 0x0414, false},
    {"bitmap_mode5", [] { return video_test::bitmap_scene(5); }, 0x0405, false},
    {"bitmap_mode3_rotated",
     [] {
         VideoScene s = video_test::bitmap_scene(3);
         s.affine(2, 251, -50, 50, 251, 20 << 8, -10 << 8); // about 11 degrees
         return s;
     },
     0x0403, false},
    {"busy_mode0_wide480", video_test::busy_mode0_scene, video_test::kBusyMode0Dispcnt, true},
    {"affine_mode2_wide480", video_test::affine_mode2_scene, video_test::kAffineMode2Dispcnt, true},
};

constexpr uint32_t kWideWidth = 480, kWideLeft = 120;

// Composes `lines` lines of the scene, cycling through 0..159.
template <typename Loop>
void compose_lines(const Scene& scene, const VideoScene& s, std::vector<uint8_t>& frame, Loop&& more) {
    int line = 0;
    while (more()) {
        if (scene.wide)
            gba::ppu_compose_line_extended(frame.data(), line, scene.dispcnt, s.io.data(), s.vram.data(),
                                           s.oam.data(), s.palette.data(), kWideWidth, kWideLeft, 0, nullptr,
                                           nullptr);
        else
            gba::ppu_compose_line(frame.data(), line, scene.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                  s.palette.data());
        line = line == 159 ? 0 : line + 1;
        benchmark::DoNotOptimize(frame.data());
    }
}

void compose(benchmark::State& state, const Scene* scene) {
    gba::ppu_reset_view_hooks();
    const VideoScene s = scene->build();
    std::vector<uint8_t> frame(size_t(scene->wide ? kWideWidth : 240) * 160 * 3);
    compose_lines(*scene, s, frame, [&] { return state.KeepRunning(); });
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Frames of a native scene through the picture unit.
void compose_frames(const VideoScene& s, uint16_t dispcnt, gba::GbaPpu& ppu, long frames) {
    for (long f = 0; f < frames; ++f) {
        for (uint32_t line = 0; line < 160; ++line)
            ppu.render_line(line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
        ppu.finish_frame();
    }
}

void picture_unit(benchmark::State& state, const Scene* scene) {
    gba::ppu_reset_view_hooks();
    const VideoScene s = scene->build();
    gba::GbaPpu ppu;
    for (auto _ : state) compose_frames(s, scene->dispcnt, ppu, 1);
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()) * 160, benchmark::Counter::kIsRate);
}

int count_frames(const char* name, long frames) {
    for (const Scene& scene : kScenes) {
        if (std::strcmp(scene.name, name) != 0 || scene.wide) continue;
        gba::ppu_reset_view_hooks();
        const VideoScene s = scene.build();
        gba::GbaPpu ppu;
        compose_frames(s, scene.dispcnt, ppu, frames);
        return 0;
    }
    std::fprintf(stderr, "unknown native scene %s\n", name);
    return 2;
}

int count_lines(const char* name, long lines) {
    for (const Scene& scene : kScenes) {
        if (std::strcmp(scene.name, name) != 0) continue;
        gba::ppu_reset_view_hooks();
        const VideoScene s = scene.build();
        std::vector<uint8_t> frame(size_t(scene.wide ? kWideWidth : 240) * 160 * 3);
        long left = lines;
        compose_lines(scene, s, frame, [&] { return left-- > 0; });
        return 0;
    }
    std::fprintf(stderr, "unknown scene %s\n", name);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--count-lines") == 0) return count_lines(argv[2], std::atol(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--count-frames") == 0) return count_frames(argv[2], std::atol(argv[3]));
    for (const Scene& scene : kScenes) {
        benchmark::RegisterBenchmark((std::string("BM_Compose/") + scene.name).c_str(), compose, &scene);
        if (!scene.wide)
            benchmark::RegisterBenchmark((std::string("BM_PictureUnit/") + scene.name).c_str(), picture_unit, &scene);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
