// Sound unit: the AUD0 snapshot section.
//
// Fixed little-endian layout, no version or size field of its own: the four
// tone channels, wave RAM, mixing bytes, both FIFOs, direct-sound controls,
// rate, block counter, the output ring's samples and counters, and the
// current block. Rate codes, events, filter state and the FIFO trace are not
// stored; every rate code reads 0 after a load, so samples restored into the
// ring are never handed to the host a second time.
#include <algorithm>
#include <string>

#include "audio/apu.hpp"

namespace gba {

using tolvane::SectionReader;
using tolvane::SectionWriter;

namespace {

constexpr uint32_t kLongestNoisePeriod = (112u << 15) << 2;

// ---- writing

void save_square(SectionWriter& w, const SquareChannel& ch, bool sweep) {
    w.u8(ch.enabled);
    w.u8(ch.duty);
    w.u8(ch.length);
    w.u8(ch.length_enable);
    w.u8(ch.env_initial);
    w.u8(ch.env_increase);
    w.u8(ch.env_step);
    w.u8(ch.volume);
    w.u16(ch.frequency);
    w.u16(0);
    w.u32(ch.freq_timer);
    w.u8(ch.duty_step);
    w.u8(0); w.u8(0); w.u8(0);
    w.u32(ch.env_timer);
    w.u32(ch.length_timer);
    if (!sweep) return;
    w.u8(ch.sweep_shift);
    w.u8(ch.sweep_decrease);
    w.u8(ch.sweep_time);
    w.u8(0);
    w.u32(ch.sweep_timer);
}

void save_wave(SectionWriter& w, const WaveChannel& ch) {
    w.u8(ch.active);
    w.u8(ch.playback);
    w.u8(ch.two_banks);
    w.u8(ch.bank);
    w.u16(ch.length);
    w.u8(ch.length_enable);
    w.u8(ch.volume_code);
    w.u8(ch.force_75);
    w.u8(0);
    w.u16(ch.frequency);
    w.u32(ch.freq_timer);
    w.u32(ch.position);
    w.u32(ch.length_timer);
}

void save_noise(SectionWriter& w, const NoiseChannel& ch) {
    w.u8(ch.active);
    w.u8(ch.length);
    w.u8(ch.length_enable);
    w.u8(ch.env_initial);
    w.u8(ch.env_increase);
    w.u8(ch.env_step);
    w.u8(ch.volume);
    w.u8(ch.divisor_code);
    w.u8(ch.width7);
    w.u8(ch.shift);
    w.u16(ch.lfsr);
    w.u32(ch.timer);
    w.u32(ch.env_timer);
    w.u32(ch.length_timer);
}

void save_fifo(SectionWriter& w, const SoundFifo& f) {
    for (uint32_t word : f.words) w.u32(word);
    w.u8(f.write_index);
    w.u8(f.read_index);
    w.u8(f.count);
    w.u8(0);
    w.u32(f.shift_word);
    w.u8(f.bytes_remaining);
    for (int8_t s : f.slots) w.u8(uint8_t(s));
    w.u8(0); w.u8(0); w.u8(0);
}

void save_direct(SectionWriter& w, const DirectSoundControl& d) {
    w.u8(d.left);
    w.u8(d.right);
    w.u8(d.timer);
    w.u8(d.full_volume);
}

// ---- reading

void load_square(SectionReader& r, SquareChannel& ch, bool sweep) {
    ch.enabled = r.u8();
    ch.duty = r.u8();
    ch.length = r.u8();
    ch.length_enable = r.u8();
    ch.env_initial = r.u8();
    ch.env_increase = r.u8();
    ch.env_step = r.u8();
    ch.volume = r.u8();
    ch.frequency = r.u16();
    r.skip(2);
    ch.freq_timer = r.u32();
    ch.duty_step = r.u8();
    r.skip(3);
    ch.env_timer = r.u32();
    ch.length_timer = r.u32();
    if (!sweep) return;
    ch.sweep_shift = r.u8();
    ch.sweep_decrease = r.u8();
    ch.sweep_time = r.u8();
    r.skip(1);
    ch.sweep_timer = r.u32();
}

void load_wave(SectionReader& r, WaveChannel& ch) {
    ch.active = r.u8();
    ch.playback = r.u8();
    ch.two_banks = r.u8();
    ch.bank = r.u8();
    ch.length = r.u16();
    ch.length_enable = r.u8();
    ch.volume_code = r.u8();
    ch.force_75 = r.u8();
    r.skip(1);
    ch.frequency = r.u16();
    ch.freq_timer = r.u32();
    ch.position = r.u32();
    ch.length_timer = r.u32();
}

void load_noise(SectionReader& r, NoiseChannel& ch) {
    ch.active = r.u8();
    ch.length = r.u8();
    ch.length_enable = r.u8();
    ch.env_initial = r.u8();
    ch.env_increase = r.u8();
    ch.env_step = r.u8();
    ch.volume = r.u8();
    ch.divisor_code = r.u8();
    ch.width7 = r.u8();
    ch.shift = r.u8();
    ch.lfsr = r.u16();
    ch.timer = r.u32();
    ch.env_timer = r.u32();
    ch.length_timer = r.u32();
}

void load_fifo(SectionReader& r, SoundFifo& f) {
    for (uint32_t& word : f.words) word = r.u32();
    f.write_index = r.u8();
    f.read_index = r.u8();
    f.count = r.u8();
    r.skip(1);
    f.shift_word = r.u32();
    f.bytes_remaining = r.u8();
    for (int8_t& s : f.slots) s = int8_t(r.u8());
    r.skip(3);
}

uint8_t flag(SectionReader& r) { return r.u8() != 0 ? 1 : 0; }

void load_direct(SectionReader& r, DirectSoundControl& d) {
    d.left = flag(r);
    d.right = flag(r);
    d.timer = flag(r);
    d.full_volume = flag(r);
}

// Everything of the payload, read into one place so that the check and the
// load see exactly the same values.
struct ApuSnapshot {
    SquareChannel square1;
    SquareChannel square2;
    WaveChannel wave;
    NoiseChannel noise;
    uint8_t wave_ram[32] = {};
    uint8_t master_enable = 0;
    uint8_t psg_left_volume = 0;
    uint8_t psg_right_volume = 0;
    uint8_t side_enable[8] = {};
    uint8_t psg_volume_code = 0;
    SoundFifo fifo_a;
    SoundFifo fifo_b;
    DirectSoundControl direct_a;
    DirectSoundControl direct_b;
    uint16_t bias = 0;
    uint32_t cycles_per_sample = 0;
    uint32_t cycle_accumulator = 0;
    uint32_t ring_size = 0;
    const uint8_t* ring = nullptr;   // ring_size little-endian i16 samples
    uint64_t write_index = 0;
    uint64_t read_index = 0;
    uint64_t samples_generated = 0;
    int16_t block_samples[16] = {};
    uint32_t block_position = 0;
};

// Reads the whole payload; returns false when it is not exactly one section.
bool parse(SectionReader r, ApuSnapshot& s) {
    load_square(r, s.square1, true);
    load_square(r, s.square2, false);
    load_wave(r, s.wave);
    load_noise(r, s.noise);
    r.bytes(s.wave_ram, sizeof s.wave_ram);
    s.master_enable = flag(r);
    s.psg_left_volume = r.u8();
    s.psg_right_volume = r.u8();
    for (uint8_t& e : s.side_enable) e = flag(r);
    s.psg_volume_code = r.u8();
    load_fifo(r, s.fifo_a);
    load_fifo(r, s.fifo_b);
    load_direct(r, s.direct_a);
    load_direct(r, s.direct_b);
    s.bias = r.u16();
    s.cycles_per_sample = r.u32();
    s.cycle_accumulator = r.u32();
    s.ring_size = r.u32();
    if (s.ring_size != GbaApu::kRingSize) return false;
    s.ring = r.pos;
    r.skip(size_t(s.ring_size) * 2);
    s.write_index = r.u64();
    s.read_index = r.u64();
    s.samples_generated = r.u64();
    for (int16_t& b : s.block_samples) b = int16_t(r.u16());
    s.block_position = r.u32();
    return r.ok && r.empty();
}

bool square_in_range(const SquareChannel& ch) {
    return ch.duty <= 3 && ch.length <= 64 && ch.env_step <= 7 && ch.frequency <= 2047 &&
           ch.duty_step <= 7 && ch.sweep_shift <= 7 && ch.sweep_time <= 7;
}

const char* range_fault(const ApuSnapshot& s) {
    if (!square_in_range(s.square1)) return "square 1 field out of range";
    if (!square_in_range(s.square2)) return "square 2 field out of range";
    const WaveChannel& w = s.wave;
    if (w.bank > 1 || w.length > 256 || w.volume_code > 3 || w.frequency > 2047 || w.position >= 64)
        return "wave channel field out of range";
    const NoiseChannel& n = s.noise;
    if (n.length > 64 || n.env_step > 7 || n.divisor_code > 7 || n.shift > 15 || n.lfsr > 0x7FFF ||
        n.timer >= kLongestNoisePeriod)
        return "noise channel field out of range";
    for (const SoundFifo* f : {&s.fifo_a, &s.fifo_b})
        if (f->write_index > 7 || f->read_index > 7 || f->count > 8 || f->bytes_remaining > 4)
            return "FIFO index or count out of range";
    const uint32_t cps = s.cycles_per_sample;
    if (cps != 64 && cps != 128 && cps != 256 && cps != 512) return "cycles per sample not 64, 128, 256 or 512";
    if (s.cycle_accumulator > GbaApu::kBlockCycles) return "block counter beyond 1,024 cycles";
    if (s.write_index >= GbaApu::kRingSize || s.read_index >= GbaApu::kRingSize)
        return "output ring index out of range";
    // After a rate drop in mid-block the position may stand beyond the new
    // block's N; the block buffer's size is the bound that matters.
    if (s.block_position > GbaApu::kMaxBlockSamples) return "block position out of range";
    return nullptr;
}

} // namespace

void GbaApu::save_state(std::vector<uint8_t>& out) const {
    SectionWriter w(out);
    save_square(w, square1, true);
    save_square(w, square2, false);
    save_wave(w, wave);
    save_noise(w, noise);
    w.bytes(wave_ram, sizeof wave_ram);
    w.u8(master_enable);
    w.u8(psg_left_volume);
    w.u8(psg_right_volume);
    for (uint8_t e : side_enable) w.u8(e);
    w.u8(psg_volume_code);
    save_fifo(w, fifo_a);
    save_fifo(w, fifo_b);
    save_direct(w, direct_a);
    save_direct(w, direct_b);
    w.u16(bias_);
    w.u32(cycles_per_sample_);
    w.u32(cycle_accumulator_);
    w.u32(kRingSize);
    for (int16_t s : ring_samples_) w.u16(uint16_t(s));
    w.u64(write_index_);
    w.u64(read_index_);
    w.u64(samples_generated_);
    for (int16_t s : block_samples_) w.u16(uint16_t(s));
    w.u32(block_position_);
}

bool GbaApu::check_state(SectionReader in, std::string& error) const {
    if (in.remaining() != kStateSize) {
        error = "AUD0: payload is " + std::to_string(in.remaining()) + " bytes, expected " +
                std::to_string(kStateSize);
        return false;
    }
    ApuSnapshot s;
    if (!parse(in, s)) {
        error = "AUD0: output ring length " + std::to_string(s.ring_size) + " is not " +
                std::to_string(kRingSize);
        return false;
    }
    if (const char* fault = range_fault(s)) {
        error = std::string("AUD0: ") + fault;
        return false;
    }
    return true;
}

void GbaApu::load_state(SectionReader in) {
    ApuSnapshot s;
    // The caller has had the same bytes accepted by check_state; this guard
    // only keeps a contract breach from reaching the unit's state.
    if (!parse(in, s) || range_fault(s)) return;
    square1 = s.square1;
    square2 = s.square2;
    wave = s.wave;
    noise = s.noise;
    std::copy(std::begin(s.wave_ram), std::end(s.wave_ram), wave_ram);
    master_enable = s.master_enable;
    psg_left_volume = s.psg_left_volume;
    psg_right_volume = s.psg_right_volume;
    std::copy(std::begin(s.side_enable), std::end(s.side_enable), side_enable);
    psg_volume_code = s.psg_volume_code;
    fifo_a = s.fifo_a;
    fifo_b = s.fifo_b;
    direct_a = s.direct_a;
    direct_b = s.direct_b;
    bias_ = s.bias;
    cycles_per_sample_ = s.cycles_per_sample;
    cycle_accumulator_ = s.cycle_accumulator;
    for (uint32_t i = 0; i < kRingSize; ++i)
        ring_samples_[i] = int16_t(s.ring[2 * i] | (s.ring[2 * i + 1] << 8));
    // Restored samples were already offered to the host: code 0 skips them.
    std::fill(ring_rates_.begin(), ring_rates_.end(), uint8_t(0));
    write_index_ = s.write_index;
    read_index_ = s.read_index;
    samples_generated_ = s.samples_generated;
    std::copy(std::begin(s.block_samples), std::end(s.block_samples), block_samples_);
    std::fill(std::begin(block_rates_), std::end(block_rates_), uint8_t(0));
    block_position_ = s.block_position;
}

} // namespace gba
