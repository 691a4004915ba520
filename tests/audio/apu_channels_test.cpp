// Tone channels, register decoding and the mix of the sound unit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/apu_driver.hpp"

using apu_test::collect;
using apu_test::power_on;

namespace {

// At 32,768 Hz (512 cycles a sample) a square frequency of 2016 makes one
// duty step per sample, and a wave frequency of 1984 one wave position.
constexpr uint16_t kSquareOneStep = 2016;
constexpr uint16_t kWaveOneStep = 1984;

// Square 2 at full volume with a fixed envelope, on both sides.
void start_square2(gba::GbaApu& apu, uint8_t duty, uint16_t frequency, uint8_t envelope = 0xF0) {
    apu.write8(0x81, 0x22);
    apu.write8(0x68, uint8_t(duty << 6));
    apu.write8(0x69, envelope);
    apu.write8(0x6C, uint8_t(frequency));
    apu.write8(0x6D, uint8_t(0x80 | (frequency >> 8)));
}

} // namespace

TEST(ApuRegisters, ResetStateMatchesPowerOn) {
    gba::GbaApu apu;
    EXPECT_EQ(apu.square1.duty, 2);
    EXPECT_EQ(apu.square2.length, 64);
    EXPECT_EQ(apu.wave.length, 256);
    EXPECT_EQ(apu.noise.lfsr, 0x7FFF);
    EXPECT_EQ(apu.psg_left_volume, 7);
    EXPECT_EQ(apu.psg_volume_code, 1);
    EXPECT_EQ(apu.bias(), 0x0200);
    EXPECT_EQ(apu.cycles_per_sample(), 512u);
    EXPECT_EQ(apu.cycle_accumulator(), 1024u);
    EXPECT_EQ(apu.cycles_to_block(), 1u);
    EXPECT_EQ(gba_apu_cycles_to_block(apu), 1u);
}

TEST(ApuRegisters, SoundBiasSelectsCyclesPerSample) {
    const struct { uint16_t bias; uint32_t cycles; uint32_t per_block; } cases[] = {
        {0x0000, 512, 2}, {0x4200, 256, 4}, {0x8000, 128, 8}, {0xC000, 64, 16},
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        apu.write16(0x88, c.bias);
        EXPECT_EQ(apu.bias(), c.bias);
        EXPECT_EQ(apu.cycles_per_sample(), c.cycles) << std::hex << c.bias;
        EXPECT_EQ(apu.samples_per_block(), c.per_block);
    }
}

TEST(ApuRegisters, FieldDecoding) {
    gba::GbaApu apu;
    apu.write16(0x60, 0x005B);           // sweep time 5, decrease, shift 3
    EXPECT_EQ(apu.square1.sweep_shift, 3);
    EXPECT_EQ(apu.square1.sweep_decrease, 1);
    EXPECT_EQ(apu.square1.sweep_time, 5);
    apu.write16(0x62, 0xA7C5);           // env 10 up step 7, duty 3, length 64 - 5
    EXPECT_EQ(apu.square1.duty, 3);
    EXPECT_EQ(apu.square1.length, 59);
    EXPECT_EQ(apu.square1.env_initial, 10);
    EXPECT_EQ(apu.square1.env_step, 7);
    EXPECT_EQ(apu.square1.env_increase, 0);
    apu.write32(0x64, 0x0000'4765);      // frequency 0x765, length enable, no trigger
    EXPECT_EQ(apu.square1.frequency, 0x765);
    EXPECT_EQ(apu.square1.length_enable, 1);
    EXPECT_EQ(apu.square1.enabled, 0);
    apu.write16(0x72, 0xE010);           // force 75 %, volume code 3, length 256 - 16
    EXPECT_EQ(apu.wave.length, 240);
    EXPECT_EQ(apu.wave.volume_code, 3);
    EXPECT_EQ(apu.wave.force_75, 1);
    apu.write16(0x7C, 0x00AD);           // shift 10, 7-bit, divisor 5
    EXPECT_EQ(apu.noise.divisor_code, 5);
    EXPECT_EQ(apu.noise.width7, 1);
    EXPECT_EQ(apu.noise.shift, 10);
    apu.write16(0x80, 0x9A35);           // left: square 1, noise; right: square 2, noise
    EXPECT_EQ(apu.psg_right_volume, 5);
    EXPECT_EQ(apu.psg_left_volume, 3);
    const uint8_t expected[8] = {1, 0, 0, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(apu.side_enable[i], expected[i]) << i;
    apu.write16(0x82, 0x7306);           // code 2, A 50 %, B 100 %; A right+left, B left+timer 1
    EXPECT_EQ(apu.psg_volume_code, 2);
    EXPECT_EQ(apu.direct_a.full_volume, 1);
    EXPECT_EQ(apu.direct_b.full_volume, 0);
    EXPECT_EQ(apu.direct_a.left + apu.direct_a.right, 2);
    EXPECT_EQ(apu.direct_b.left, 1);
    EXPECT_EQ(apu.direct_b.right, 1);
    EXPECT_EQ(apu.direct_b.timer, 1);
    EXPECT_EQ(apu.direct_a.timer, 0);
}

TEST(ApuSquare, DutyPatterns) {
    // Steps 1..7 then 0 are played, because the first sample already advances one step.
    const struct { uint8_t duty; const char* pattern; } cases[] = {
        {0, "0000001" "0"}, {1, "0000001" "1"}, {2, "0000111" "1"}, {3, "1111110" "0"},
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        start_square2(apu, c.duty, kSquareOneStep);
        const auto events = collect(apu, 16);
        for (int i = 0; i < 16; ++i) {
            const int expected = c.pattern[i % 8] == '1' ? 15 : -15;
            EXPECT_EQ(events[i].square2, expected) << "duty " << int(c.duty) << " sample " << i;
        }
    }
}

TEST(ApuSquare, EnvelopeSteps) {
    // At 32,768 Hz one envelope tick is 512 samples x step time; the output
    // of the last sample is +-volume.
    const struct { uint8_t envelope; size_t samples; int volume; bool enabled; } cases[] = {
        {0xF1, 511, 15, true},        // just before the first step
        {0xF1, 512, 14, true},
        {0xF1, 512 * 15, 0, true},    // reaches 0 and stays sounding
        {0xF1, 512 * 20, 0, true},
        {0xF3, 1536 * 2, 13, true},   // step time 3
        {0x0A, 1024 * 3, 3, true},    // rising from 0, step time 2
        {0xC9, 512 * 10, 15, true},   // rising stops at 15
        {0xA0, 5000, 10, true},       // step time 0: envelope off
        {0x07, 10, 0, false},         // start 0, falling: the channel stays off
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        start_square2(apu, 2, 1000, c.envelope);
        const auto events = collect(apu, c.samples);
        EXPECT_EQ(std::abs(events.back().square2), c.volume) << std::hex << int(c.envelope) << std::dec << " after " << c.samples;
        EXPECT_EQ(apu.square2.enabled != 0, c.enabled) << std::hex << int(c.envelope);
    }
}

TEST(ApuSquare, FrequencySweep) {
    // Sweep ticks every 256 samples x sweep time at 32,768 Hz.
    const struct { uint16_t frequency; uint8_t sweep; size_t samples; uint16_t after; bool enabled; } cases[] = {
        {1500, 0x10, 256, 1500, false},   // 1500 + 1500 > 2047: silent at the first step
        {1000, 0x11, 256, 1500, true},
        {1365, 0x11, 256, 2047, true},    // landing on 2047 is allowed
        {1024, 0x10, 256, 1024, false},   // 2048 is not
        {1000, 0x11, 512, 1500, false},   // 1500 + 750 overflows
        {1000, 0x19, 256, 500, true},     // decreasing, shift 1
        {1000, 0x19, 512, 250, true},
        {1000, 0x22, 256, 1000, true},    // sweep time 2: nothing yet
        {1000, 0x22, 512, 1250, true},
        {1000, 0x01, 4096, 1000, true},   // sweep time 0: off
        {3, 0x18, 256 * 3, 0, true},      // decreasing by the whole value reaches 0
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        apu.write8(0x81, 0x11);
        apu.write8(0x60, c.sweep);
        apu.write8(0x63, 0xF0);
        apu.write8(0x64, uint8_t(c.frequency));
        apu.write8(0x65, uint8_t(0x80 | (c.frequency >> 8)));
        const auto events = collect(apu, c.samples);
        EXPECT_EQ(apu.square1.frequency, c.after) << c.frequency << " sweep " << std::hex << int(c.sweep);
        EXPECT_EQ(apu.square1.enabled != 0, c.enabled) << c.frequency << " sweep " << std::hex << int(c.sweep);
        if (!c.enabled) {
            EXPECT_EQ(events.back().square1, 0);                       // the stopping sample is silent
            EXPECT_NE(events[events.size() - 2].square1, 0);
        }
    }
}

TEST(ApuChannels, LengthCountersStopEachChannel) {
    // Length ticks every 128 samples at 32,768 Hz; each case loads a length of 4.
    struct Case { const char* name; void (*start)(gba::GbaApu&); int16_t gba::AudioEvent::*output; };
    const Case cases[] = {
        {"square 1", [](gba::GbaApu& a) { a.write8(0x62, 60); a.write8(0x63, 0xF0); a.write8(0x65, 0xC0); },
         &gba::AudioEvent::square1},
        {"square 2", [](gba::GbaApu& a) { a.write8(0x68, 60); a.write8(0x69, 0xF0); a.write8(0x6D, 0xC0); },
         &gba::AudioEvent::square2},
        {"wave", [](gba::GbaApu& a) {
             a.write8(0x70, 0x80); a.write8(0x72, 252); a.write8(0x73, 0x20); a.write8(0x75, 0xC0); },
         &gba::AudioEvent::wave},
        {"noise", [](gba::GbaApu& a) { a.write8(0x78, 60); a.write8(0x79, 0xF0); a.write8(0x7D, 0xC0); },
         &gba::AudioEvent::noise},
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        apu.write8(0x81, 0xFF);
        c.start(apu);
        const auto events = collect(apu, 513);
        EXPECT_NE(events[510].*c.output, 0) << c.name;
        EXPECT_EQ(events[511].*c.output, 0) << c.name << ": the 512th sample ends the channel";
        EXPECT_EQ(events[512].*c.output, 0) << c.name;
    }
    // Without length enable the counter does not run.
    gba::GbaApu apu;
    power_on(apu);
    start_square2(apu, 2, 1000);
    collect(apu, 4096);
    EXPECT_EQ(apu.square2.enabled, 1);
    EXPECT_EQ(apu.square2.length, 64);
}

TEST(ApuWave, RamWritesGoToTheBankNotPlayed) {
    gba::GbaApu apu;
    apu.write8(0x70, 0x00);              // bank 0 plays
    apu.write16(0x90, 0x2211);
    apu.write8(0x70, 0x40);              // bank 1 plays
    apu.write32(0x9C, 0x66554433);
    EXPECT_EQ(apu.wave_ram[16], 0x11);
    EXPECT_EQ(apu.wave_ram[17], 0x22);
    EXPECT_EQ(apu.wave_ram[12], 0x33);
    EXPECT_EQ(apu.wave_ram[15], 0x66);
    EXPECT_EQ(apu.wave_ram[0], 0x00);
    EXPECT_EQ(apu.wave_ram[28], 0x00);
}

TEST(ApuWave, PlaysNibblesOfTheSelectedBank) {
    gba::GbaApu apu;
    power_on(apu);
    apu.write8(0x81, 0x44);
    // Bank 1 (written while bank 0 plays): nibbles 0, 1, ..., 15, 15, ..., 0.
    for (uint32_t i = 0; i < 8; ++i) apu.write8(0x90 + i, uint8_t((2 * i) << 4 | (2 * i + 1)));
    for (uint32_t i = 0; i < 8; ++i) apu.write8(0x98 + i, uint8_t((15 - 2 * i) << 4 | (14 - 2 * i)));
    apu.write8(0x70, 0xC0);              // play bank 1
    apu.write8(0x73, 0x20);              // 100 %
    apu.write8(0x74, uint8_t(kWaveOneStep));
    apu.write8(0x75, uint8_t(0x80 | (kWaveOneStep >> 8)));
    const auto events = collect(apu, 64);
    for (int i = 0; i < 64; ++i) {
        const int position = (i + 1) % 32;
        const int nibble = position < 16 ? position : 31 - position;
        EXPECT_EQ(events[i].wave, 2 * nibble - 15) << "sample " << i;
    }
}

TEST(ApuWave, SixtyFourSampleModeStartsAtTheSelectedBank) {
    gba::GbaApu apu;
    power_on(apu);
    apu.write8(0x81, 0x44);
    apu.write8(0x70, 0x40);                                      // bank 1 plays: fill bank 0
    for (uint32_t i = 0; i < 16; ++i) apu.write8(0x90 + i, 0x11);
    apu.write8(0x70, 0x00);                                      // bank 0 plays: fill bank 1
    for (uint32_t i = 0; i < 16; ++i) apu.write8(0x90 + i, 0xFF);
    apu.write8(0x70, 0xE0);                                      // 64 samples from bank 1
    apu.write8(0x73, 0x20);
    apu.write8(0x74, uint8_t(kWaveOneStep));
    apu.write8(0x75, uint8_t(0x80 | (kWaveOneStep >> 8)));
    const auto events = collect(apu, 128);
    for (int i = 0; i < 128; ++i) {
        const int position = (i + 1) % 64;
        EXPECT_EQ(events[i].wave, position < 32 ? 15 : -13) << "sample " << i;
    }
    apu.write8(0x70, 0x60);                                      // playback off stops the channel
    EXPECT_EQ(apu.wave.active, 0);
    EXPECT_EQ(collect(apu, 4)[3].wave, 0);
}

TEST(ApuWave, VolumeCodes) {
    const struct { uint8_t cnt_h; int high; int low; } cases[] = {
        {0x00, 0, 0}, {0x20, 15, -15}, {0x40, 7, -7}, {0x60, 3, -3}, {0x80, 11, -11}, {0xE0, 11, -11},
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        apu.write8(0x81, 0x44);
        for (uint32_t i = 0; i < 16; ++i) apu.write8(0x90 + i, 0xF0);   // 15, 0, 15, 0, ...
        apu.write8(0x70, 0xC0);
        apu.write8(0x73, c.cnt_h);
        apu.write8(0x74, uint8_t(kWaveOneStep));
        apu.write8(0x75, uint8_t(0x80 | (kWaveOneStep >> 8)));
        const auto events = collect(apu, 2);
        EXPECT_EQ(events[0].wave, c.low) << std::hex << int(c.cnt_h);   // position 1: low nibble
        EXPECT_EQ(events[1].wave, c.high) << std::hex << int(c.cnt_h);
    }
}

TEST(ApuNoise, ShiftRegisterPeriods) {
    // Divisor 8, shift 4: one shift per 512-cycle sample.
    const struct { uint8_t cnt_h; size_t period; size_t ones; } cases[] = {
        {0x48, 127, 64},      // 7-bit
        {0x40, 32767, 16384}, // 15-bit
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        apu.write8(0x81, 0x88);
        apu.write8(0x79, 0xF0);
        apu.write8(0x7C, c.cnt_h);
        apu.write8(0x7D, 0x80);
        const auto events = collect(apu, 2 * c.period);
        size_t ones = 0;
        for (size_t i = 0; i < c.period; ++i) {
            ASSERT_EQ(events[i].noise, events[i + c.period].noise) << "period " << c.period << " at " << i;
            ASSERT_NE(events[i].noise, 0);
            ones += events[i].noise < 0;
        }
        EXPECT_EQ(ones, c.ones) << "a maximal-length sequence has one more 1 than 0";
        size_t repeats_at_127 = 0;
        for (size_t i = 0; i < 127; ++i) repeats_at_127 += events[i].noise == events[i + 127].noise;
        EXPECT_EQ(repeats_at_127 == 127, c.period == 127);
    }
}

TEST(ApuNoise, TriggerAndClockRate) {
    gba::GbaApu apu;
    power_on(apu);
    apu.write8(0x81, 0x88);
    apu.write8(0x79, 0xF0);
    apu.write8(0x7C, 0x03);              // divisor 48, shift 0: a shift every 192 cycles
    apu.write8(0x7D, 0x80);
    EXPECT_EQ(apu.noise.active, 1);
    EXPECT_EQ(apu.noise.lfsr, 0x7FFF);
    collect(apu, 2);                     // 1,024 cycles: five shifts, 64 cycles carried
    EXPECT_EQ(apu.noise.timer, 64u);
    EXPECT_EQ(apu.noise.lfsr, 0x7FFF >> 5);   // zeros enter at the top while bits 0 and 1 agree
    apu.write8(0x7C, 0x13);              // shift 1: every 384 cycles
    collect(apu, 2);                     // 64 + 1,024 cycles: two more shifts, 320 carried
    EXPECT_EQ(apu.noise.timer, 320u);
    EXPECT_EQ(apu.noise.lfsr, 0x7FFF >> 7);
    apu.write8(0x79, 0x00);
    apu.write8(0x7D, 0x80);              // start 0, falling: stays off
    EXPECT_EQ(apu.noise.active, 0);
}

TEST(ApuMix, PsgVolumeCodeAndMasterVolumes) {
    // Square 2 at +15 on the first sample of duty 3 (step 1 is high).
    const struct { uint8_t cnt_l_low; uint8_t cnt_h_low; int16_t sample; } cases[] = {
        {0x77, 0x00, 3 * 600},   // 25 %
        {0x77, 0x01, 7 * 600},   // 50 %: 15 / 2 truncated
        {0x77, 0x02, 15 * 600},  // 100 %
        {0x77, 0x03, 0},         // silent
        {0x70, 0x02, 7 * 600},   // left 7, right 0: 15 x 7 / 14
        {0x00, 0x02, 0},         // both master volumes 0
        {0x31, 0x02, 4 * 600},   // 15 x 4 / 14 = 4
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        start_square2(apu, 3, kSquareOneStep);
        apu.write8(0x80, c.cnt_l_low);
        apu.write8(0x82, c.cnt_h_low);
        EXPECT_EQ(collect(apu, 1)[0].sample, c.sample) << std::hex << int(c.cnt_l_low) << " " << int(c.cnt_h_low);
    }
}

TEST(ApuMix, SideEnables) {
    // Square 1 at +15, square 2 at -15 (first samples of duty 3 and duty 0).
    const struct { uint8_t enables; int16_t sample; } cases[] = {
        {0x00, 0},
        {0x01, 9000},            // square 1 right only
        {0x10, 9000},            // square 1 left only
        {0x11, 9000},            // both sides count once
        {0x22, -9000},
        {0x33, 0},
        {0x12, 0},               // square 1 left, square 2 right
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu);
        apu.write8(0x62, 0xC0);
        apu.write8(0x63, 0xF0);
        apu.write8(0x64, uint8_t(kSquareOneStep));
        apu.write8(0x65, uint8_t(0x80 | (kSquareOneStep >> 8)));
        start_square2(apu, 0, kSquareOneStep);
        apu.write8(0x81, c.enables);
        const auto e = collect(apu, 1)[0];
        EXPECT_EQ(e.square1, 15);
        EXPECT_EQ(e.square2, -15);
        EXPECT_EQ(e.sample, c.sample) << std::hex << int(c.enables);
    }
}

TEST(ApuMix, MasterEnableSilencesAndFreezes) {
    gba::GbaApu apu;
    power_on(apu);
    start_square2(apu, 2, kSquareOneStep);
    collect(apu, 3);
    const uint8_t step = apu.square2.duty_step;
    apu.write8(0x84, 0x00);
    EXPECT_EQ(apu.square2.enabled, 0);
    for (const auto& e : collect(apu, 8)) EXPECT_EQ(e.sample, 0);
    EXPECT_EQ(apu.square2.duty_step, step);
    // Registers are kept; a new trigger after switching on plays again.
    apu.write8(0x84, 0x80);
    apu.write8(0x6D, uint8_t(0x80 | (kSquareOneStep >> 8)));
    EXPECT_EQ(collect(apu, 1)[0].square2, -15);
}

TEST(ApuMix, ClampsToSixteenBits) {
    gba::GbaApu apu;
    power_on(apu);
    // Every tone channel at -15 on the first sample: 60 x 600 = -36,000.
    apu.write8(0x62, 0x00); apu.write8(0x63, 0xF0);
    apu.write8(0x64, uint8_t(kSquareOneStep)); apu.write8(0x65, uint8_t(0x80 | (kSquareOneStep >> 8)));
    start_square2(apu, 0, kSquareOneStep);
    apu.write8(0x70, 0x80); apu.write8(0x73, 0x20); apu.write8(0x75, 0x80);   // wave RAM is 0
    apu.write8(0x79, 0xF0); apu.write8(0x7C, 0x40); apu.write8(0x7D, 0x80);   // lfsr bit 0 set
    apu.write8(0x81, 0xFF);
    const auto e = collect(apu, 1)[0];
    EXPECT_EQ(e.square1 + e.square2 + e.wave + e.noise, -60);
    EXPECT_EQ(e.sample, -32767);
}
