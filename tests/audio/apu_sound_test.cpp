// Sound you can hear: register-driven tunes written as WAV files, checked for
// their fundamental frequencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/apu_driver.hpp"

using apu_test::peak_frequency;
using apu_test::pop_all;
using apu_test::power_on;
using apu_test::run_cycles;
using apu_test::write_wav;

namespace {

constexpr uint32_t kCpuHz = 16777216;
constexpr uint32_t kNoteCycles = kCpuHz / 4;   // a quarter second

constexpr uint32_t kFrameCycles = 280896;

void take(gba::GbaApu& apu, std::vector<int16_t>& out, uint32_t& rate) {
    const auto samples = pop_all(apu, rate);
    out.insert(out.end(), samples.begin(), samples.end());
}

// Runs for `cycles`, taking the output once a video frame as the host does.
void play(gba::GbaApu& apu, uint32_t cycles, std::vector<int16_t>& out, uint32_t& rate) {
    while (cycles > 0) {
        const uint32_t step = std::min(cycles, kFrameCycles);
        run_cycles(apu, step);
        take(apu, out, rate);
        cycles -= step;
    }
}

std::string output_path(const char* name) {
    return std::string(HARROWFEN_TEST_OUTPUT_DIR) + "/" + name;
}

} // namespace

TEST(ApuSound, SquareWaveScale) {
    // C major from C5; a square channel sounds at 131,072 / (2048 - frequency) Hz.
    const double notes[] = {523.25, 587.33, 659.25, 698.46, 783.99, 880.00, 987.77, 1046.50};
    gba::GbaApu apu;
    power_on(apu, 0x4200);               // 65,536 Hz
    apu.write8(0x81, 0x11);
    uint32_t rate = 0;
    pop_all(apu, rate);

    std::vector<int16_t> all;
    std::vector<double> expected;
    for (double note : notes) {
        const auto frequency = uint16_t(std::lround(2048 - 131072.0 / note));
        expected.push_back(131072.0 / (2048 - frequency));
        apu.write8(0x62, 0x80);                            // 50 % duty
        apu.write8(0x63, 0xF3);                            // falling envelope
        apu.write8(0x64, uint8_t(frequency));
        apu.write8(0x65, uint8_t(0x80 | (frequency >> 8)));
        play(apu, kNoteCycles, all, rate);
        ASSERT_EQ(rate, 65536u);
    }
    ASSERT_EQ(all.size(), 8u * 16384);
    ASSERT_TRUE(write_wav(output_path("apu_square_scale.wav"), all, rate));

    const size_t note_samples = all.size() / std::size(notes);
    for (size_t i = 0; i < expected.size(); ++i) {
        const int16_t* x = all.data() + i * note_samples + 2048;
        const double peak = peak_frequency(x, 8192, 65536, expected[i] * 0.6, expected[i] * 1.9, 0.5);
        EXPECT_NEAR(peak, expected[i], expected[i] * 0.005) << "note " << i;
    }
}

TEST(ApuSound, FifoSineThroughTimerAndDma) {
    // A 1 kHz sine of signed bytes at 32,768 Hz: timer 0 overflows every 512
    // cycles and, below four words, sound DMA refills four words.
    constexpr double kToneHz = 1000;
    constexpr uint32_t kTimerCycles = 512;
    gba::GbaApu apu;
    power_on(apu, 0x4200);
    apu.write8(0x82, 0x04);              // A at 100 %
    apu.write8(0x83, 0x03);              // A on both sides, timer 0
    uint32_t rate = 0;
    pop_all(apu, rate);

    uint32_t byte_index = 0;
    auto next_word = [&] {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b, ++byte_index) {
            const double v = 100 * std::sin(2 * M_PI * kToneHz * byte_index / (kCpuHz / kTimerCycles));
            word |= uint32_t(uint8_t(int8_t(std::lround(v)))) << (8 * b);
        }
        return word;
    };
    size_t refills = 0;
    std::vector<int16_t> samples;
    for (uint32_t t = 0; t < kCpuHz / 2 / kTimerCycles; ++t) {
        if (t % 512 == 0) take(apu, samples, rate);
        run_cycles(apu, kTimerCycles);
        apu.on_timer_overflow(0);
        if (apu.fifo_wants_dma(0)) {
            for (int w = 0; w < 4; ++w) apu.write32(0xA0, next_word());
            ++refills;
        }
    }
    take(apu, samples, rate);
    ASSERT_EQ(rate, 65536u);
    ASSERT_EQ(samples.size(), 32768u);
    ASSERT_TRUE(write_wav(output_path("apu_fifo_sine.wav"), samples, rate));

    // 16 samples a refill: the FIFO never ran dry after the first refills.
    EXPECT_NEAR(double(refills), kCpuHz / 2.0 / kTimerCycles / 16, 2);
    const double peak = peak_frequency(samples.data() + 4096, 16384, 65536, 500, 2000, 0.5);
    EXPECT_NEAR(peak, kToneHz, 5);
    int16_t loudest = 0;
    for (int16_t s : samples) loudest = std::max<int16_t>(loudest, s);
    EXPECT_EQ(loudest, 24 * 2 * 4 * 100);
}
