#pragma once
// Drives a sound unit the way the device scheduler does, and looks at what it
// produced: per-sample events, WAV files for listening, tone frequencies.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/apu.hpp"

namespace apu_test {

// Advances in chunks that never cross a block end, as the scheduler does.
inline void run_cycles(gba::GbaApu& apu, uint64_t cycles) {
    while (cycles > 0) {
        const uint32_t step = uint32_t(std::min<uint64_t>(cycles, apu.cycles_to_block()));
        apu.advance(step);
        cycles -= step;
    }
}

// Completes the reset block and switches the unit on with the PSG at full
// volume on both sides, so the next sample starts a clean block.
inline void power_on(gba::GbaApu& apu, uint16_t bias = 0x0200) {
    apu.write8(0x84, 0x80);
    apu.write16(0x88, bias);
    apu.write8(0x80, 0x77);
    apu.write8(0x82, 0x02);
    run_cycles(apu, apu.cycles_to_block());
}

// Runs until `count` more samples exist and returns their events.
inline std::vector<gba::AudioEvent> collect(gba::GbaApu& apu, size_t count) {
    const uint64_t start = apu.samples_generated();
    while (apu.samples_generated() < start + count) run_cycles(apu, apu.cycles_to_block());
    std::vector<gba::AudioEvent> events(count);
    uint64_t first = 0;
    apu.read_events(start, count, events.data(), first);
    return events;
}

// Takes every unread sample, one rate run at a time; `rate` gets the last run's rate.
inline std::vector<int16_t> pop_all(gba::GbaApu& apu, uint32_t& rate) {
    std::vector<int16_t> out;
    int16_t buf[2048];
    for (size_t n; (n = apu.pop_samples(buf, 2048, rate)) > 0;) out.insert(out.end(), buf, buf + n);
    return out;
}

// 16-bit mono PCM WAV.
inline bool write_wav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, f); };
    auto u16 = [&](uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, f); };
    const uint32_t data_bytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f); u32(36 + data_bytes); std::fwrite("WAVE", 1, 4, f);
    std::fwrite("fmt ", 1, 4, f); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    std::fwrite("data", 1, 4, f); u32(data_bytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return std::fclose(f) == 0;
}

// Power of the signal at one frequency (Goertzel).
inline double tone_power(const int16_t* x, size_t n, double freq, double rate) {
    const double k = 2.0 * std::cos(2.0 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency between lo and hi Hz, in steps of `step` Hz.
inline double peak_frequency(const int16_t* x, size_t n, double rate, double lo, double hi, double step) {
    double best = lo, best_power = -1;
    for (double f = lo; f <= hi; f += step) {
        const double p = tone_power(x, n, f, rate);
        if (p > best_power) { best_power = p; best = f; }
    }
    return best;
}

} // namespace apu_test
