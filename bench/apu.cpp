// Guest sound emulated per host second: every tone channel and both FIFOs
// active, the scheduler's block-sized steps, timer overflows feeding the
// FIFOs, and the host taking the output once a frame.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "audio/apu.hpp"

namespace {

constexpr uint32_t kFrameCycles = 280896;
constexpr uint32_t kTimerCycles = 512;   // direct sound at 32,768 Hz

void start_all_channels(gba::GbaApu& apu, uint16_t bias) {
    apu.write8(0x84, 0x80);
    apu.write16(0x88, bias);
    apu.write16(0x80, 0xFF77);
    apu.write16(0x82, 0x730E);           // A on timer 0, B on timer 1, both sides, 100 %
    apu.write16(0x60, 0x0027);           // slow upward sweep
    apu.write16(0x62, 0xF080);
    apu.write16(0x64, 0x8400);
    apu.write16(0x68, 0xC0C0);
    apu.write16(0x6C, 0x8600);
    for (uint32_t i = 0; i < 16; ++i) apu.write8(0x90 + i, uint8_t(i * 0x11));
    apu.write16(0x70, 0x00A0);
    apu.write16(0x72, 0x2000);
    apu.write16(0x74, 0x8500);
    apu.write16(0x78, 0xF000);
    apu.write16(0x7C, 0x8021);
}

void BM_ApuFrame(benchmark::State& state) {
    gba::GbaApu apu;
    start_all_channels(apu, uint16_t(state.range(0)));
    int16_t out[4096];
    uint32_t word = 0x01020304;
    uint64_t cycles = 0;
    for (auto _ : state) {
        for (uint32_t done = 0; done < kFrameCycles;) {
            uint32_t until_timer = kTimerCycles - done % kTimerCycles;
            while (until_timer > 0) {
                const uint32_t step = std::min(until_timer, apu.cycles_to_block());
                apu.advance(step);
                until_timer -= step;
                done += step;
            }
            apu.on_timer_overflow(0);
            apu.on_timer_overflow(1);
            for (int fifo = 0; fifo < 2; ++fifo)
                if (apu.fifo_wants_dma(fifo))
                    for (int w = 0; w < 4; ++w) apu.write32(fifo ? 0xA4 : 0xA0, word += 0x04040404);
        }
        uint32_t rate = 0;
        while (apu.pop_samples(out, 4096, rate) > 0) {}
        // Keep the tone channels sounding: retrigger as a sound driver would.
        apu.write16(0x64, 0x8400);       // the sweep has moved the frequency
        apu.write8(0x6D, 0x86);
        apu.write8(0x75, 0x85);
        apu.write8(0x7D, 0x80);
        cycles += kFrameCycles;
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["guest_cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter(double(cycles) / 16777216.0, benchmark::Counter::kIsRate);
}

} // namespace

// SOUNDBIAS 0x0200, 0x4200, 0xC200: 32,768, 65,536 and 262,144 samples a second.
BENCHMARK(BM_ApuFrame)->ArgName("soundbias")->Arg(0x0200)->Arg(0x4200)->Arg(0xC200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
