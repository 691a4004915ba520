#pragma once
// The console's sound unit: two square channels (the first with frequency
// sweep), the wave channel, the noise channel and the two direct-sound FIFOs,
// mixed to one mono stream in blocks of 1,024 CPU cycles at the rate the
// SOUNDBIAS resolution bits select. Finished samples go to a 16,384-entry
// output ring (one rate code per sample) and, with their channel breakdown,
// to a 262,144-entry event ring. Guest thread only; no locks.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mp2k_detect.hpp"
#include "audio/mp2k_shadow_mixer.hpp"
#include "common/section_io.hpp"

namespace gba {

struct SquareChannel {
    uint8_t enabled = 0;
    uint8_t duty = 2;            // duty pattern 0..3
    uint8_t length = 64;         // length counter 0..64
    uint8_t length_enable = 0;
    uint8_t env_initial = 0;     // 0..15
    uint8_t env_increase = 0;
    uint8_t env_step = 0;        // 0..7, 0 = envelope off
    uint8_t volume = 0;          // 0..15
    uint16_t frequency = 0;      // 11 bits
    uint32_t freq_timer = 0;     // CPU cycles towards the next duty step
    uint8_t duty_step = 0;       // 0..7
    uint32_t env_timer = 0;      // samples
    uint32_t length_timer = 0;   // samples
    // Square 1 only.
    uint8_t sweep_shift = 0;     // 0..7
    uint8_t sweep_decrease = 0;
    uint8_t sweep_time = 0;      // 0..7, 0 = sweep off
    uint32_t sweep_timer = 0;    // samples
};

struct WaveChannel {
    uint8_t active = 0;
    uint8_t playback = 0;        // SOUND3CNT_L bit 7
    uint8_t two_banks = 0;       // SOUND3CNT_L bit 5: one 64-sample wave
    uint8_t bank = 0;            // SOUND3CNT_L bit 6: bank played
    uint16_t length = 256;       // 0..256
    uint8_t length_enable = 0;
    uint8_t volume_code = 0;     // 0 mute, 1 100 %, 2 50 %, 3 25 %
    uint8_t force_75 = 0;        // 75 %, overrides volume_code
    uint16_t frequency = 0;
    uint32_t freq_timer = 0;     // CPU cycles towards the next sample step
    uint32_t position = 0;       // 0..31, 0..63 with two_banks
    uint32_t length_timer = 0;   // samples
};

struct NoiseChannel {
    uint8_t active = 0;
    uint8_t length = 64;
    uint8_t length_enable = 0;
    uint8_t env_initial = 0;
    uint8_t env_increase = 0;
    uint8_t env_step = 0;
    uint8_t volume = 0;
    uint8_t divisor_code = 0;    // SOUND4CNT_H bits 0-2
    uint8_t width7 = 0;          // 7-bit shift register
    uint8_t shift = 0;           // SOUND4CNT_H bits 4-7
    uint16_t lfsr = 0x7FFF;      // 15 bits
    uint32_t timer = 0;          // CPU cycles towards the next shift
    uint32_t env_timer = 0;      // samples
    uint32_t length_timer = 0;   // samples
};

// PSG side enables of SOUNDCNT_L, in register-independent order.
enum SideEnable : int {
    square1_left, square1_right, square2_left, square2_right,
    wave_left, wave_right, noise_left, noise_right,
};

struct SoundFifo {
    uint32_t words[8] = {};
    uint8_t write_index = 0;
    uint8_t read_index = 0;
    uint8_t count = 0;           // words queued, 0..8
    uint32_t shift_word = 0;     // word being played, shifted right per sample taken
    uint8_t bytes_remaining = 0; // 0..4
    int8_t slots[16] = {};       // direct-sound sample per position of the current block

    // Slots [from, from + count) take `sample` (count at most 16): at most
    // two stores of a width that the count covers.
    void fill_slots(uint32_t from, uint32_t count, int8_t sample) {
        int8_t* s = slots + from;
        const uint64_t pattern = 0x0101010101010101ull * uint8_t(sample);
        auto two = [&](auto word) {
            constexpr uint32_t w = sizeof word;
            word = decltype(word)(pattern);
            std::memcpy(s, &word, w);
            std::memcpy(s + count - w, &word, w);
        };
        if (count >= 8) two(uint64_t{});
        else if (count >= 4) two(uint32_t{});
        else if (count >= 2) two(uint16_t{});
        else if (count == 1) *s = sample;
    }
};

// SOUNDCNT_H controls of one direct-sound channel.
struct DirectSoundControl {
    uint8_t left = 0;
    uint8_t right = 0;
    uint8_t timer = 0;           // 0 or 1
    uint8_t full_volume = 0;     // 1 = 100 %, 0 = 50 %
};

struct FifoState {
    uint8_t write_index = 0;
    uint8_t read_index = 0;
    uint8_t count = 0;
    uint32_t shift_word = 0;
    uint8_t bytes_remaining = 0;
    int8_t slots[16] = {};
};

struct FifoTraceEntry {
    uint64_t base = 0;       // samples_generated at the pop
    uint8_t fifo = 0;        // 0 = A, 1 = B
    uint32_t until = 0;      // cycles left in the current block
    uint32_t start = 0;      // first slot filled
    uint32_t slots = 0;      // samples per block
    uint8_t count = 0;       // words left after the pop
    uint8_t remaining = 0;   // bytes_remaining before the shift
    int8_t sample = 0;
};

// One output sample with its channel breakdown.
struct AudioEvent {
    int16_t sample = 0;
    int16_t square1 = 0;
    int16_t square2 = 0;
    int16_t wave = 0;
    int16_t noise = 0;
    int16_t fifo_a = 0;
    int16_t fifo_b = 0;
};

class GbaApu {
public:
    static constexpr uint32_t kBlockCycles = 1024;
    static constexpr uint32_t kMaxBlockSamples = 16;
    static constexpr uint32_t kRingSize = 16384;
    static constexpr uint32_t kEventRingSize = 262144;
    static constexpr size_t kStateSize = 33126;   // AUD0 payload bytes

    GbaApu();
    ~GbaApu();
    GbaApu(const GbaApu&) = delete;
    GbaApu& operator=(const GbaApu&) = delete;

    void reset();

    // Register writes from the I/O block, offsets 0x60..0xAF from 0x04000000.
    void write8(uint32_t offset, uint8_t value);
    void write16(uint32_t offset, uint16_t value);
    void write32(uint32_t offset, uint32_t value);

    // Direct-sound service of an overflow of timer 0 or 1.
    void on_timer_overflow(uint32_t timer);
    // True when FIFO A (0) or B (any other value) holds fewer than 4 words.
    bool fifo_wants_dma(int fifo) const { return (fifo == 0 ? fifo_a : fifo_b).count < 4; }
    // The overflows of `timer` that pop FIFO A (0) or B before one finds it
    // wanting DMA (0: the next one does); UINT32_MAX when none does, as
    // nothing but those pops changes it.
    uint32_t pops_before_refill(int fifo, uint32_t timer) const {
        const SoundFifo& f = fifo == 0 ? fifo_a : fifo_b;
        if (f.count < 4) return 0;
        if ((fifo == 0 ? direct_a : direct_b).timer != timer) return UINT32_MAX;
        // Each fourth pop takes a word, the first once the bytes left are out.
        return f.bytes_remaining + 1 + 4u * (f.count - 4u);
    }

    // SOUNDBIAS without catching the mix up first.
    void set_bias(uint16_t value);

    // Block clock, driven by the device scheduler: each block end a call
    // crosses completes its block, under the registers as they stand (while
    // the unit is silent, every block it crosses is pushed at once).
    void advance(uint32_t cycles) {
        cycle_accumulator_ += cycles;
        if (cycle_accumulator_ >= kBlockCycles) complete_blocks();
    }
    uint32_t cycles_to_block() const {
        return cycle_accumulator_ >= kBlockCycles ? 1 : kBlockCycles - cycle_accumulator_;
    }
    // True while every sample the unit computes is silence: it is switched
    // off and the re-mix does not stand in for it.
    bool silent() const { return !master_enable && !(shadow_enabled && cycles_per_sample_ == 256); }
    // True while every block the unit computes is silence with a silent
    // breakdown: it is silent, or it is on without the re-mix, its tone
    // channels stopped and both FIFOs holding 0 in every slot. Only a
    // register write or a FIFO pop changes that, both at a chunk's end.
    bool blocks_are_silence() const {
        if (silent()) return true;
        if (!master_enable || (shadow_enabled && cycles_per_sample_ == 256) || !tones_stopped()) return false;
        uint64_t a[2], b[2];
        std::memcpy(a, fifo_a.slots, sizeof a);
        std::memcpy(b, fifo_b.slots, sizeof b);
        return (a[0] | a[1] | b[0] | b[1]) == 0;
    }
    uint32_t samples_per_block() const { return samples_per_block_; }
    // Computes the samples of the current block up to the current cycle.
    void generate();

    // Next run of unread samples sharing one rate; `rate` gets it in Hz.
    size_t pop_samples(int16_t* dst, size_t max, uint32_t& rate);
    // Up to `max` unread samples in ring order, whatever their rates.
    size_t drain_samples(int16_t* dst, size_t max);
    // The debug client's copy of the output: up to `count` of the oldest
    // held samples it has not taken yet. It keeps a cursor of its own, so
    // the host's read position, and what the host plays, stay as they were.
    size_t peek_samples(int16_t* dst, size_t count);
    // Copies events from max(wanted, oldest retained); `first` gets the
    // number of the first one copied.
    size_t read_events(uint64_t wanted, size_t max, AudioEvent* dst, uint64_t& first) const;

    // Second-order 8 kHz low-pass used on the tone part of a re-mixed output.
    int16_t lowpass(int16_t x);

    FifoState fifo_state(int fifo) const;
    bool fifo_trace_enabled();
    FifoTraceEntry fifo_trace_entry(uint32_t i) const;
    uint32_t fifo_trace_count() const { return trace_count_; }

    uint16_t bias() const { return bias_; }
    uint32_t cycles_per_sample() const { return cycles_per_sample_; }
    uint32_t cycle_accumulator() const { return cycle_accumulator_; }
    uint32_t block_position() const { return block_position_; }
    uint64_t samples_generated() const { return samples_generated_; }

    // AUD0 snapshot section.
    void save_state(std::vector<uint8_t>& out) const;
    bool check_state(tolvane::SectionReader in, std::string& error) const;
    void load_state(tolvane::SectionReader in);

    // Channel, mixing and direct-sound state, in snapshot order.
    SquareChannel square1;
    SquareChannel square2;
    WaveChannel wave;
    NoiseChannel noise;
    uint8_t wave_ram[32] = {};   // bank 0 in bytes 0..15, bank 1 in 16..31
    uint8_t master_enable = 0;
    uint8_t psg_left_volume = 7;
    uint8_t psg_right_volume = 7;
    uint8_t side_enable[8] = {}; // indexed by SideEnable
    uint8_t psg_volume_code = 1; // 0 = 25 %, 1 = 50 %, 2 = 100 %, 3 = silent
    SoundFifo fifo_a;
    SoundFifo fifo_b;
    DirectSoundControl direct_a;
    DirectSoundControl direct_b;

    // The sound driver's re-mix (not part of snapshots): armed and not
    // switched off, the guest memory it reads, the detected routines and
    // its sample counters.
    bool shadow_enabled = false;
    Mp2kGuestViews views;
    std::vector<Mp2kSignature> signatures;
    uint64_t samples_since_arm = 0;
    uint64_t shadow_samples = 0;
    uint64_t live_samples = 0;
    Mp2kShadowMixer shadow{*this};

private:
    void apply_write(uint32_t offset, uint8_t value);
    void trigger_square(SquareChannel& ch, bool sweep);
    void trigger_wave();
    void trigger_noise();
    void fifo_push(SoundFifo& fifo, uint32_t word);
    // The slots a direct-sound sample popped now holds: [start, slots) of a
    // block of `slots`, `until` cycles before the block's end.
    struct SlotSpan {
        uint32_t until, start, slots;
    };
    void fifo_pop_byte(SoundFifo& fifo, int index, const SlotSpan& span);
    [[gnu::noinline, gnu::cold]] void trace_pop(const SoundFifo& fifo, int index, const SlotSpan& span, int8_t sample);
    // Direct-sound gains of FIFOs A and B.
    struct DirectGains {
        int a, b;
    };
    int16_t mix_at(uint32_t position, const DirectGains* gains, AudioEvent& event);
    // One sample of the hardware mix, the FIFOs in it or not.
    int16_t mix_sample(uint32_t position, bool with_direct, AudioEvent& event);
    // The tone channels' mono mix, stepping them by one sample; their
    // outputs go to `event`.
    int mix_tones(AudioEvent& event);
    bool tones_stopped() const {
        return !(square1.enabled | square2.enabled | (wave.active & wave.playback) | noise.active);
    }
    // The samples of positions [first, end) without the re-mix.
    void mix_block(uint32_t first, uint32_t end);
    int16_t shadow_sample(uint32_t position, AudioEvent& event);
    // One sample through the re-mix (at 65,536 Hz while it is enabled).
    void generate_sample(uint32_t position);
    void compute_block(uint32_t end);
    // Completes and pushes the blocks whose ends the block counter passed.
    void complete_blocks();
    void push_block();
    void push_silent_blocks(uint32_t blocks);
    void close_blocks(uint64_t first, uint64_t count, uint32_t n);
    void set_cycles_per_sample(uint32_t cycles);
    // Cycles per sample as a shift: they are 64, 128, 256 or 512.
    uint32_t sample_shift() const { return uint32_t(std::countr_zero(cycles_per_sample_)); }
    // The rings' code of the current sample rate, 32,768 Hz << (code - 1).
    uint8_t rate_code() const { return uint8_t((bias_ >> 14) + 1); }

    uint16_t bias_ = 0x0200;
    uint32_t cycles_per_sample_ = 512;
    uint32_t samples_per_block_ = kBlockCycles / 512;   // follows cycles_per_sample_

    uint32_t cycle_accumulator_ = kBlockCycles;
    uint32_t block_position_ = 0;
    int16_t block_samples_[kMaxBlockSamples] = {};
    uint8_t block_rates_[kMaxBlockSamples] = {};
    AudioEvent block_events_[kMaxBlockSamples] = {};
    // Rate code << 8 | count while the first `count` positions of the block
    // hold a silent block at that rate, else 0.
    uint32_t silence_held_ = 0;
    // Silent samples at rate code silent_rate_ the rings took last, in a row:
    // once it reaches the event ring's size both rings hold nothing but that
    // silence, and silent blocks leave them as they are.
    uint64_t silent_stretch_ = 0;
    uint8_t silent_rate_ = 0;

    std::vector<int16_t> ring_samples_;
    std::vector<uint8_t> ring_rates_;
    std::vector<AudioEvent> events_;
    uint64_t write_index_ = 0;
    uint64_t read_index_ = 0;
    uint64_t samples_generated_ = 0;
    uint64_t peek_next_ = 0;     // number of the sample the debug client takes next

    // Low-pass state.
    uint32_t filter_rate_ = 0;
    float b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    bool filter_primed_ = false;

    // FIFO trace (TOLVANE_AUDIO_FIFO_TRACE), read once.
    int8_t trace_switch_ = -1;   // -1 not read yet
    std::vector<FifoTraceEntry> trace_;
    uint32_t trace_write_index_ = 0;
    uint32_t trace_count_ = 0;
};

// The overflow service runs at every overflow of a sound timer: inline, its
// trace record out of line.
[[gnu::always_inline]] inline void GbaApu::fifo_pop_byte(SoundFifo& fifo, int index, const SlotSpan& span) {
    if (fifo.bytes_remaining == 0 && fifo.count > 0) {
        fifo.shift_word = fifo.words[fifo.read_index];
        fifo.read_index = uint8_t((fifo.read_index + 1) & 7);
        --fifo.count;
        fifo.bytes_remaining = 4;
    }
    // A dry FIFO has shifted its last word out and plays 0.
    const auto sample = int8_t(uint8_t(fifo.shift_word));
    fifo.fill_slots(span.start, span.slots - span.start, sample);
    if (trace_switch_ != 0) [[unlikely]] trace_pop(fifo, index, span, sample);
    if (fifo.bytes_remaining > 0) {
        fifo.shift_word >>= 8;
        --fifo.bytes_remaining;
    }
}

[[gnu::always_inline]] inline void GbaApu::on_timer_overflow(uint32_t timer) {
    const bool a = direct_a.timer == timer, b = direct_b.timer == timer;
    if (!(a | b)) return;
    // The sample holds from the position of the current cycle to the block end.
    SlotSpan span;
    span.slots = samples_per_block();
    span.until = cycle_accumulator_ >= kBlockCycles ? 1 : kBlockCycles - cycle_accumulator_;
    const uint32_t k = std::min(span.slots, (span.until + cycles_per_sample_ - 1) >> sample_shift());
    span.start = span.slots - k;
    if (a) fifo_pop_byte(fifo_a, 0, span);
    if (b) fifo_pop_byte(fifo_b, 1, span);
}

} // namespace gba

// The sound unit's next event for the device scheduler: cycles to the end of
// the current block (1 when the block counter already stands at 1,024).
inline uint32_t gba_apu_cycles_to_block(const gba::GbaApu& apu) { return apu.cycles_to_block(); }
