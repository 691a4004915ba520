// The sound-driver re-mix per host second with all 12 channels playing
// looped instruments (half of them compressed) and reverb on: one driver
// tick and 1,097 rendered samples a frame; realtime_x is seconds of sound
// per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/apu.hpp"

namespace {

// Builds a sound driver's state by hand in fake work RAM, arms the shadow mixer on it, then times
// one driver call plus a frame of rendering per iteration. Words are stored low byte first, as the
// emulated memory holds them. The setup order matters: RAM is filled, the mixer armed, one driver
// call made, and only then are the channels switched to their playing state.
void put32(std::vector<uint8_t>& m, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

void BM_ShadowMixerFrame(benchmark::State& state) {
    std::vector<uint8_t> rom(0x1000, 0), ewram(0x40000, 0), iwram(0x8000, 0);
    const uint32_t info = 0x1000;
    // Stored pointers are bus addresses, while the vectors are indexed by offset: iwram offset
    // 0x1000 is written as 0x03001000.
    put32(iwram, 0x7FF0, 0x03000000 + info);
    put32(iwram, info, gba::kMp2kIdentBusy);
    iwram[info + 5] = 0x80 | 40;   // reverb
    iwram[info + 6] = 12;
    iwram[info + 7] = 15;
    put32(iwram, info + 16, 224);
    put32(iwram, info + 20, 13379);
    for (uint32_t c = 0; c < 12; ++c) {
        // Waves sit 0x2000 apart and take 16 + 4096 bytes, so neighbours never overlap; the last
        // starts at 0x17000, well inside ewram.
        const uint32_t wave = 0x1000 + 0x2000 * c;
        put32(ewram, wave + 2, 0x4000);
        put32(ewram, wave + 8, 0);
        put32(ewram, wave + 12, 4096);
        for (uint32_t i = 0; i < 4096; ++i) ewram[wave + 16 + i] = uint8_t(int8_t(90 * std::sin(i * 0.05 * (c + 1))));
        const uint32_t ch = info + 80 + 64 * c;
        iwram[ch] = 0x80;
        iwram[ch + 1] = (c & 1) ? 0x20 : 0;
        iwram[ch + 2] = 200;
        iwram[ch + 3] = 180;
        iwram[ch + 4] = 255;
        iwram[ch + 6] = 200;
        put32(iwram, ch + 32, 65536u * 3 + c * 1000);
        put32(iwram, ch + 36, 0x02000000 + wave);
    }
    gba::GbaApu apu;
    apu.set_bias(0x4200);
    apu.shadow.arm({{64, 0x03002001}}, rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(),
                   iwram.size(), true);
    apu.shadow.note_driver_call(0x03002000, true);
    // Replaces the 0x80 that the first driver call saw, so each timed call finds 0x03.
    for (uint32_t c = 0; c < 12; ++c) iwram[info + 80 + 64 * c] = 0x03;   // playing, attack phase
    uint64_t samples = 0;
    float sink = 0;
    for (auto _ : state) {
        apu.shadow.note_driver_call(0x03002000, true);
        // Advanced by hand, a whole frame before its samples are rendered.
        apu.samples_since_arm += 1097;
        for (int i = 0; i < 1097; ++i) sink += apu.shadow.render(apu.views, 10, -10).a;
        samples += 1097;
    }
    benchmark::DoNotOptimize(sink);
    // kIsRate divides by elapsed time: 65536 samples in 0.01 s reports 100.
    state.counters["realtime_x"] = benchmark::Counter(double(samples) / 65536.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ShadowMixerFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
