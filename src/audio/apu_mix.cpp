// Sound unit: one step of each tone channel and the per-sample mono mix.
#include <algorithm>

#include "audio/apu.hpp"

namespace gba {

namespace {

// Duty patterns 12.5 %, 25 %, 50 %, 75 %, one bit per step 0..7 (bit 0 = step 0).
constexpr uint8_t kDutyPatterns[4] = {0x80, 0x81, 0xE1, 0x7E};
// Noise divisor D of SOUND4CNT_H bits 0-2.
constexpr uint32_t kNoiseDivisors[8] = {8, 16, 32, 48, 64, 80, 96, 112};
// Wave volume as the fraction t / d, by volume code.
constexpr int kWaveScale[4][2] = {{0, 1}, {1, 1}, {1, 2}, {1, 4}};

// Envelope clock at 64 Hz: (R >> 6) x env_step samples per volume step.
template <typename Channel>
void step_envelope(Channel& ch, uint32_t rate) {
    if (ch.env_step == 0) return;
    if (++ch.env_timer >= (rate >> 6) * ch.env_step) {
        ch.env_timer = 0;
        if (ch.env_increase) { if (ch.volume < 15) ++ch.volume; }
        else if (ch.volume > 0) --ch.volume;
    }
}

// Length clock at 256 Hz. Returns false once the counter has run out.
template <typename Channel>
bool step_length(Channel& ch, uint32_t rate) {
    if (!ch.length_enable) return true;
    if (++ch.length_timer >= (rate >> 8)) {
        ch.length_timer = 0;
        if (ch.length > 0 && --ch.length == 0) return false;
    }
    return true;
}

// Steps a square channel by one sample; returns its output.
int step_square(SquareChannel& ch, uint32_t cycles, uint32_t rate, bool sweep) {
    if (!ch.enabled) return 0;
    ch.freq_timer += cycles;
    const uint32_t period = 16u * (2048u - ch.frequency);
    if (ch.freq_timer >= period) {
        ch.duty_step = uint8_t((ch.duty_step + ch.freq_timer / period) & 7);
        ch.freq_timer %= period;
    }
    step_envelope(ch, rate);
    bool sounding = step_length(ch, rate);
    // The sweep clock runs even in the sample in which the length ran out.
    if (sweep && ch.sweep_time != 0 && ++ch.sweep_timer >= (rate >> 7) * ch.sweep_time) {
        ch.sweep_timer = 0;
        const uint32_t delta = ch.frequency >> ch.sweep_shift;
        if (ch.sweep_decrease) {
            if (ch.frequency >= delta) ch.frequency = uint16_t(ch.frequency - delta);
        } else if (ch.frequency + delta > 2047) {
            sounding = false;   // an upward sweep past 2047 silences the channel at once
        } else {
            ch.frequency = uint16_t(ch.frequency + delta);
        }
    }
    if (!sounding) { ch.enabled = 0; return 0; }
    return (kDutyPatterns[ch.duty & 3] >> ch.duty_step) & 1 ? ch.volume : -ch.volume;
}

int step_wave(WaveChannel& ch, const uint8_t* ram, uint32_t cycles, uint32_t rate) {
    if (!ch.active || !ch.playback) return 0;
    ch.freq_timer += cycles;
    const uint32_t period = 8u * (2048u - ch.frequency);
    if (ch.freq_timer >= period) {
        const uint32_t wrap = ch.two_banks ? 64 : 32;
        ch.position = (ch.position + ch.freq_timer / period) % wrap;
        ch.freq_timer %= period;
    }
    if (!step_length(ch, rate)) { ch.active = 0; return 0; }
    const uint8_t byte = ram[((ch.bank * 32u + ch.position) >> 1) % 32];
    const int n = (ch.position & 1) ? (byte & 0xF) : (byte >> 4);
    const int t = ch.force_75 ? 3 : kWaveScale[ch.volume_code & 3][0];
    const int d = ch.force_75 ? 4 : kWaveScale[ch.volume_code & 3][1];
    return ((2 * n - 15) * t) / d;
}

int step_noise(NoiseChannel& ch, uint32_t cycles, uint32_t rate) {
    if (!ch.active) return 0;
    ch.timer += cycles;
    const uint32_t period = (kNoiseDivisors[ch.divisor_code & 7] << (ch.shift & 15)) << 2;
    while (ch.timer >= period) {
        ch.timer -= period;
        const uint16_t b = (ch.lfsr ^ (ch.lfsr >> 1)) & 1;
        ch.lfsr = uint16_t((ch.lfsr >> 1) | (b << 14));
        if (ch.width7) ch.lfsr = uint16_t((ch.lfsr & ~0x40) | (b << 6));
    }
    step_envelope(ch, rate);
    if (!step_length(ch, rate)) { ch.active = 0; return 0; }
    return (ch.lfsr & 1) ? -ch.volume : ch.volume;
}

} // namespace

// Called with a tone channel running: stopped ones neither step nor sound.
int GbaApu::mix_tones(AudioEvent& event) {
    const uint32_t cps = cycles_per_sample_;
    const uint32_t rate = 16777216u >> sample_shift();
    const int out1 = step_square(square1, cps, rate, true);
    const int out2 = step_square(square2, cps, rate, false);
    const int out3 = step_wave(wave, wave_ram, cps, rate);
    const int out4 = step_noise(noise, cps, rate);
    event.square1 = int16_t(out1);
    event.square2 = int16_t(out2);
    event.wave = int16_t(out3);
    event.noise = int16_t(out4);

    // Mono: a tone channel counts once when either side carries it.
    int psg = 0;
    if (side_enable[square1_left] || side_enable[square1_right]) psg += out1;
    if (side_enable[square2_left] || side_enable[square2_right]) psg += out2;
    if (side_enable[wave_left] || side_enable[wave_right]) psg += out3;
    if (side_enable[noise_left] || side_enable[noise_right]) psg += out4;
    int p = (psg * (psg_left_volume + psg_right_volume)) / 14;
    switch (psg_volume_code) {
    case 0: p /= 4; break;
    case 1: p /= 2; break;
    case 2: break;
    default: p = 0; break;
    }
    return 600 * p;
}

namespace {

// Direct sound counts once per enabled side, at 50 % or 100 %.
int direct_gain(const DirectSoundControl& d) { return 24 * (d.full_volume ? 4 : 2) * ((d.left ? 1 : 0) + (d.right ? 1 : 0)); }

} // namespace

// One sample of the hardware mix: the tone channels stepped by a sample,
// and with `gains` the direct-sound slots at `position`; the breakdown goes
// to `event`. While the unit is off it is silence, the channel timers
// standing still.
[[gnu::always_inline]] inline int16_t GbaApu::mix_at(uint32_t position, const DirectGains* gains, AudioEvent& event) {
    if (!master_enable) return 0;
    int out = tones_stopped() ? 0 : mix_tones(event);
    if (gains) {
        event.fifo_a = fifo_a.slots[position];
        event.fifo_b = fifo_b.slots[position];
        out += gains->a * event.fifo_a + gains->b * event.fifo_b;
    }
    return int16_t(std::clamp(out, -32767, 32767));
}

int16_t GbaApu::mix_sample(uint32_t position, bool with_direct, AudioEvent& event) {
    const DirectGains gains{direct_gain(direct_a), direct_gain(direct_b)};
    return mix_at(position, with_direct ? &gains : nullptr, event);
}

void GbaApu::mix_block(uint32_t first, uint32_t end) {
    const uint8_t rate = rate_code();
    const DirectGains gains{direct_gain(direct_a), direct_gain(direct_b)};
    for (uint32_t p = first; p < end; ++p) {
        AudioEvent event;
        event.sample = mix_at(p, &gains, event);
        block_samples_[p] = event.sample;
        block_rates_[p] = rate;
        block_events_[p] = event;
    }
    filter_primed_ = false;
    block_position_ = end;
}

} // namespace gba
