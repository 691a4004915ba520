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

// The payload is moved through one field list per record, so that saving
// and loading cannot disagree about the layout. PayloadOut writes, PayloadIn
// reads (flag bytes normalised to 0 or 1, reserved bytes skipped).
struct PayloadOut {
    SectionWriter w;
    void u8(uint8_t v) { w.u8(v); }
    void flag(uint8_t v) { w.u8(v); }
    void i8(int8_t v) { w.u8(uint8_t(v)); }
    void u16(uint16_t v) { w.u16(v); }
    void i16(int16_t v) { w.u16(uint16_t(v)); }
    void u32(uint32_t v) { w.u32(v); }
    void u64(uint64_t v) { w.u64(v); }
    void reserved(size_t n) { for (size_t i = 0; i < n; ++i) w.u8(0); }
};

struct PayloadIn {
    SectionReader& r;
    void u8(uint8_t& v) { v = r.u8(); }
    void flag(uint8_t& v) { v = r.u8() != 0 ? 1 : 0; }
    void i8(int8_t& v) { v = int8_t(r.u8()); }
    void u16(uint16_t& v) { v = r.u16(); }
    void i16(int16_t& v) { v = int16_t(r.u16()); }
    void u32(uint32_t& v) { v = r.u32(); }
    void u64(uint64_t& v) { v = r.u64(); }
    void reserved(size_t n) { r.skip(n); }
};

// Square 1: 36 bytes; square 2: the first 28 (no sweep).
template <typename Io, typename Channel>
void square_fields(Io& io, Channel& ch, bool sweep) {
    io.u8(ch.enabled);
    io.u8(ch.duty);
    io.u8(ch.length);
    io.u8(ch.length_enable);
    io.u8(ch.env_initial);
    io.u8(ch.env_increase);
    io.u8(ch.env_step);
    io.u8(ch.volume);
    io.u16(ch.frequency);
    io.reserved(2);
    io.u32(ch.freq_timer);
    io.u8(ch.duty_step);
    io.reserved(3);
    io.u32(ch.env_timer);
    io.u32(ch.length_timer);
    if (!sweep) return;
    io.u8(ch.sweep_shift);
    io.u8(ch.sweep_decrease);
    io.u8(ch.sweep_time);
    io.reserved(1);
    io.u32(ch.sweep_timer);
}

// 24 bytes.
template <typename Io, typename Channel>
void wave_fields(Io& io, Channel& ch) {
    io.u8(ch.active);
    io.u8(ch.playback);
    io.u8(ch.two_banks);
    io.u8(ch.bank);
    io.u16(ch.length);
    io.u8(ch.length_enable);
    io.u8(ch.volume_code);
    io.u8(ch.force_75);
    io.reserved(1);
    io.u16(ch.frequency);
    io.u32(ch.freq_timer);
    io.u32(ch.position);
    io.u32(ch.length_timer);
}

// 24 bytes.
template <typename Io, typename Channel>
void noise_fields(Io& io, Channel& ch) {
    io.u8(ch.active);
    io.u8(ch.length);
    io.u8(ch.length_enable);
    io.u8(ch.env_initial);
    io.u8(ch.env_increase);
    io.u8(ch.env_step);
    io.u8(ch.volume);
    io.u8(ch.divisor_code);
    io.u8(ch.width7);
    io.u8(ch.shift);
    io.u16(ch.lfsr);
    io.u32(ch.timer);
    io.u32(ch.env_timer);
    io.u32(ch.length_timer);
}

// 60 bytes.
template <typename Io, typename Fifo>
void fifo_fields(Io& io, Fifo& f) {
    for (auto& word : f.words) io.u32(word);
    io.u8(f.write_index);
    io.u8(f.read_index);
    io.u8(f.count);
    io.reserved(1);
    io.u32(f.shift_word);
    io.u8(f.bytes_remaining);
    for (auto& s : f.slots) io.i8(s);
    io.reserved(3);
}

// 12 bytes: master enable, PSG volumes, side enables, PSG volume code.
template <typename Io, typename Unit>
void mixer_fields(Io& io, Unit& u) {
    io.flag(u.master_enable);
    io.u8(u.psg_left_volume);
    io.u8(u.psg_right_volume);
    for (auto& e : u.side_enable) io.flag(e);
    io.u8(u.psg_volume_code);
}

// 8 bytes: left, right, timer, full volume of A, then of B.
template <typename Io, typename Unit>
void direct_fields(Io& io, Unit& u) {
    for (auto* d : {&u.direct_a, &u.direct_b}) {
        io.flag(d->left);
        io.flag(d->right);
        io.flag(d->timer);
        io.flag(d->full_volume);
    }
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
    PayloadIn io{r};
    square_fields(io, s.square1, true);
    square_fields(io, s.square2, false);
    wave_fields(io, s.wave);
    noise_fields(io, s.noise);
    r.bytes(s.wave_ram, sizeof s.wave_ram);
    mixer_fields(io, s);
    fifo_fields(io, s.fifo_a);
    fifo_fields(io, s.fifo_b);
    direct_fields(io, s);
    io.u16(s.bias);
    io.u32(s.cycles_per_sample);
    io.u32(s.cycle_accumulator);
    io.u32(s.ring_size);
    if (s.ring_size != GbaApu::kRingSize) return false;
    s.ring = r.pos;
    r.skip(size_t(s.ring_size) * 2);
    io.u64(s.write_index);
    io.u64(s.read_index);
    io.u64(s.samples_generated);
    for (int16_t& b : s.block_samples) io.i16(b);
    io.u32(s.block_position);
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
    PayloadOut io{SectionWriter(out)};
    square_fields(io, square1, true);
    square_fields(io, square2, false);
    wave_fields(io, wave);
    noise_fields(io, noise);
    io.w.bytes(wave_ram, sizeof wave_ram);
    mixer_fields(io, *this);
    fifo_fields(io, fifo_a);
    fifo_fields(io, fifo_b);
    direct_fields(io, *this);
    io.u16(bias_);
    io.u32(cycles_per_sample_);
    io.u32(cycle_accumulator_);
    io.u32(kRingSize);
    for (int16_t s : ring_samples_) io.i16(s);
    io.u64(write_index_);
    io.u64(read_index_);
    io.u64(samples_generated_);
    for (int16_t s : block_samples_) io.i16(s);
    io.u32(block_position_);
}

bool GbaApu::check_state(SectionReader in, std::string& error) const {
    if (in.remaining() != kStateSize) {
        error = "payload is " + std::to_string(in.remaining()) + " bytes, expected " +
                std::to_string(kStateSize);
        return false;
    }
    ApuSnapshot s;
    if (!parse(in, s)) {
        error = "output ring length " + std::to_string(s.ring_size) + " is not " +
                std::to_string(kRingSize);
        return false;
    }
    if (const char* fault = range_fault(s)) {
        error = fault;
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
    set_cycles_per_sample(s.cycles_per_sample);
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
    silence_held_ = 0;
    silent_stretch_ = 0;
}

} // namespace gba
