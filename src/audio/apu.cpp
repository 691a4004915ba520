// Sound unit: construction, register decoding and the direct-sound FIFOs.
#include "audio/apu.hpp"

#include <algorithm>

#include "common/switches.hpp"

namespace gba {

GbaApu::GbaApu()
    : ring_samples_(kRingSize, 0), ring_rates_(kRingSize, 0), events_(kEventRingSize) {
    reset();
}

GbaApu::~GbaApu() = default;

// Guest-visible state and output positions start over, while the re-mix members (shadow_enabled,
// views, signatures and their counters) and the cached trace switch are left as they were.
void GbaApu::reset() {
    square1 = SquareChannel{};
    square2 = SquareChannel{};
    wave = WaveChannel{};
    noise = NoiseChannel{};
    std::fill(std::begin(wave_ram), std::end(wave_ram), uint8_t(0));
    master_enable = 0;
    psg_left_volume = 7;
    psg_right_volume = 7;
    std::fill(std::begin(side_enable), std::end(side_enable), uint8_t(0));
    psg_volume_code = 1;
    fifo_a = SoundFifo{};
    fifo_b = SoundFifo{};
    direct_a = DirectSoundControl{};
    direct_b = DirectSoundControl{};

    bias_ = 0x0200;
    // Must agree with the top two bits of bias_: 0x0200 has them clear, which means 512 cycles per
    // sample.
    set_cycles_per_sample(512);
    // Standing at the block end, the first advanced cycle completes a block.
    cycle_accumulator_ = kBlockCycles;
    block_position_ = 0;
    std::fill(std::begin(block_samples_), std::end(block_samples_), int16_t(0));
    std::fill(std::begin(block_rates_), std::end(block_rates_), uint8_t(0));
    std::fill(std::begin(block_events_), std::end(block_events_), AudioEvent{});
    silence_held_ = 0;
    silent_stretch_ = 0;

    std::fill(ring_samples_.begin(), ring_samples_.end(), int16_t(0));
    std::fill(ring_rates_.begin(), ring_rates_.end(), uint8_t(0));
    write_index_ = 0;
    read_index_ = 0;
    samples_generated_ = 0;
    peek_next_ = 0;

    filter_rate_ = 0;
    filter_primed_ = false;

    trace_write_index_ = 0;
    trace_count_ = 0;
}

// ---------------------------------------------------------------------------
// Registers

void GbaApu::write8(uint32_t offset, uint8_t value) {
    // SOUNDCNT_H only routes direct sound and resets FIFOs: applied as is.
    if (offset != 0x82 && offset != 0x83) generate();
    // The generate() call has to come first, so that samples up to the current cycle are computed
    // under the old register values.
    apply_write(offset, value);
}

// Low byte first matters for triggers: 0x8456 at 0x64 stores 0x56 as the low frequency bits, then
// 0x84 at 0x65 completes 0x456 and starts the channel.
void GbaApu::write16(uint32_t offset, uint16_t value) {
    write8(offset, uint8_t(value));
    write8(offset + 1, uint8_t(value >> 8));
}

void GbaApu::write32(uint32_t offset, uint32_t value) {
    // Queueing needs no generate(): a word reaches the slots only when a timer overflow pops it.
    if (offset == 0xA0) { fifo_push(fifo_a, value); return; }
    if (offset == 0xA4) { fifo_push(fifo_b, value); return; }
    for (uint32_t i = 0; i < 4; ++i) write8(offset + i, uint8_t(value >> (8 * i)));
}

void GbaApu::set_bias(uint16_t value) {
    bias_ = value;
    // The top two bits halve the sample period per step: 0 gives 512 cycles, 1 gives 256, 2 gives
    // 128 and 3 gives 64. With 0x4200 a block of 1,024 cycles therefore holds 4 samples.
    set_cycles_per_sample(512u >> (value >> 14));
}

namespace {

void write_duty_length(SquareChannel& ch, uint8_t value) {
    // Stored as the count still to run: a field of 0 gives 64, and 63 gives 1.
    ch.length = uint8_t(64 - (value & 0x3F));
    ch.duty = uint8_t(value >> 6);
}

// Shared by the square and noise channels. Only the settings change here; the running volume takes
// env_initial at the next trigger.
template <typename Channel>
void write_envelope(Channel& ch, uint8_t value) {
    ch.env_step = value & 7;
    ch.env_increase = (value >> 3) & 1;
    ch.env_initial = uint8_t(value >> 4);
}

template <typename Channel>
void write_frequency_high(Channel& ch, uint8_t value) {
    // Replaces bits 8-10 and keeps the low byte: 0x123 with a value of 0x87 becomes 0x723. Bit 7,
    // the trigger, is left to the caller.
    ch.frequency = uint16_t((ch.frequency & 0xFF) | ((value & 7) << 8));
    ch.length_enable = (value >> 6) & 1;
}

template <typename Channel>
void write_frequency_low(Channel& ch, uint8_t value) {
    ch.frequency = uint16_t((ch.frequency & 0x700) | value);
}

} // namespace

void GbaApu::apply_write(uint32_t offset, uint8_t value) {
    // With bank 0 playing, offset 0x93 lands in byte 19; with bank 1 playing, it lands in byte 3.
    if (offset >= 0x90 && offset <= 0x9F) {
        // The CPU reaches only the bank that is not being played.
        wave_ram[(wave.bank ? 0u : 16u) + (offset - 0x90)] = value;
        return;
    }
    switch (offset) {
    case 0x60:
        square1.sweep_shift = value & 7;
        square1.sweep_decrease = (value >> 3) & 1;
        square1.sweep_time = (value >> 4) & 7;
        break;
    case 0x62: write_duty_length(square1, value); break;
    case 0x63: write_envelope(square1, value); break;
    case 0x64: write_frequency_low(square1, value); break;
    case 0x65:
        write_frequency_high(square1, value);
        // Only square 1 passes true, since only it has a sweep timer to restart.
        if (value & 0x80) trigger_square(square1, true);
        break;
    case 0x68: write_duty_length(square2, value); break;
    case 0x69: write_envelope(square2, value); break;
    case 0x6C: write_frequency_low(square2, value); break;
    case 0x6D:
        write_frequency_high(square2, value);
        if (value & 0x80) trigger_square(square2, false);
        break;
    case 0x70:
        wave.two_banks = (value >> 5) & 1;
        wave.bank = (value >> 6) & 1;
        wave.playback = (value >> 7) & 1;
        // Clearing playback stops the channel at once, but setting it again does not resume it:
        // that takes a trigger through 0x75.
        if (!wave.playback) wave.active = 0;
        break;
    // The full range 1 to 256 needs the 16-bit field, as a value of 0 gives 256.
    case 0x72: wave.length = uint16_t(256 - value); break;
    case 0x73:
        wave.volume_code = (value >> 5) & 3;
        wave.force_75 = (value >> 7) & 1;
        break;
    case 0x74: write_frequency_low(wave, value); break;
    case 0x75:
        write_frequency_high(wave, value);
        if (value & 0x80) trigger_wave();
        break;
    case 0x78: noise.length = uint8_t(64 - (value & 0x3F)); break;
    case 0x79: write_envelope(noise, value); break;
    case 0x7C:
        noise.divisor_code = value & 7;
        noise.width7 = (value >> 3) & 1;
        noise.shift = uint8_t(value >> 4);
        break;
    case 0x7D:
        noise.length_enable = (value >> 6) & 1;
        if (value & 0x80) trigger_noise();
        break;
    case 0x80:
        psg_right_volume = value & 7;
        psg_left_volume = (value >> 4) & 7;
        break;
    case 0x81:
        // The register groups the right sides in bits 0-3 and the left in 4-7, while SideEnable
        // interleaves them, so each bit is moved singly.
        side_enable[square1_right] = value & 1;
        side_enable[square2_right] = (value >> 1) & 1;
        side_enable[wave_right] = (value >> 2) & 1;
        side_enable[noise_right] = (value >> 3) & 1;
        side_enable[square1_left] = (value >> 4) & 1;
        side_enable[square2_left] = (value >> 5) & 1;
        side_enable[wave_left] = (value >> 6) & 1;
        side_enable[noise_left] = (value >> 7) & 1;
        break;
    case 0x82:
        psg_volume_code = value & 3;
        direct_a.full_volume = (value >> 2) & 1;
        direct_b.full_volume = (value >> 3) & 1;
        break;
    case 0x83:
        direct_a.right = value & 1;
        direct_a.left = (value >> 1) & 1;
        direct_a.timer = (value >> 2) & 1;
        direct_b.right = (value >> 4) & 1;
        direct_b.left = (value >> 5) & 1;
        direct_b.timer = (value >> 6) & 1;
        // A FIFO reset empties the queue; the word being played sounds on.
        if (value & 0x08) { fifo_a.write_index = 0; fifo_a.read_index = 0; fifo_a.count = 0; }
        // The old words stay in the array but cannot be reached with count at 0, and the FIFO then
        // wants DMA.
        if (value & 0x80) { fifo_b.write_index = 0; fifo_b.read_index = 0; fifo_b.count = 0; }
        break;
    case 0x84:
        master_enable = (value >> 7) & 1;
        // Switching off stops the tone channels but keeps their settings and the FIFOs. Switching
        // on again restarts none of them; each needs a new trigger.
        if (!master_enable) {
            square1.enabled = 0;
            square2.enabled = 0;
            wave.active = 0;
            noise.active = 0;
        }
        break;
    // A halfword write passes here first with the old top bits, so the sample period can change
    // only at the high byte.
    case 0x88: set_bias(uint16_t((bias_ & 0xFF00) | value)); break;
    case 0x89: set_bias(uint16_t((bias_ & 0x00FF) | (value << 8))); break;
    default: break;   // no register, or FIFO bytes (only word writes feed a FIFO)
    }
}

// ---------------------------------------------------------------------------
// Triggers

void GbaApu::trigger_square(SquareChannel& ch, bool sweep) {
    ch.enabled = 1;
    // Only an expired counter is reloaded; a length that is still running carries on from where it
    // is.
    if (ch.length == 0) ch.length = 64;
    ch.volume = ch.env_initial;
    ch.freq_timer = 0;
    ch.duty_step = 0;
    ch.env_timer = 0;
    ch.length_timer = 0;
    if (sweep) ch.sweep_timer = 0;
    // A silent, non-rising envelope keeps the DAC off.
    if (ch.env_initial == 0 && ch.env_increase == 0) ch.enabled = 0;
}

void GbaApu::trigger_wave() {
    // A trigger with playback off leaves length and position untouched.
    if (!wave.playback) { wave.active = 0; return; }
    wave.active = 1;
    if (wave.length == 0) wave.length = 256;
    wave.freq_timer = 0;
    wave.position = 0;
    wave.length_timer = 0;
}

void GbaApu::trigger_noise() {
    noise.active = 1;
    if (noise.length == 0) noise.length = 64;
    noise.timer = 0;
    noise.env_timer = 0;
    // Every trigger restarts the shift register from the same 15 set bits, so the noise sequence
    // begins alike each time.
    noise.lfsr = 0x7FFF;
    noise.volume = noise.env_initial;
    noise.length_timer = 0;
    // Has to follow the assignment of 1 above, which it overrides when the volume would start at 0
    // and not rise.
    if (noise.env_initial == 0 && noise.env_increase == 0) noise.active = 0;
}

// ---------------------------------------------------------------------------
// Direct-sound FIFOs

void GbaApu::fifo_push(SoundFifo& fifo, uint32_t word) {
    // Keeps write_index equal to read_index + count, modulo 8. When full, the two indexes meet, so
    // this store replaces the oldest word: with both at 3, word 3 is overwritten, both move to 4
    // and count stays 8.
    fifo.words[fifo.write_index] = word;
    fifo.write_index = uint8_t((fifo.write_index + 1) & 7);
    // A full FIFO keeps the newest eight words.
    if (fifo.count == 8) fifo.read_index = uint8_t((fifo.read_index + 1) & 7);
    else ++fifo.count;
}

void GbaApu::trace_pop(const SoundFifo& fifo, int index, const SlotSpan& span, int8_t sample) {
    // The pop calls this while the switch is still unread (-1) as well as when it is on. The first
    // call settles it, and if it is off, later pops skip the call.
    if (!fifo_trace_enabled()) return;
    if (trace_.empty()) trace_.resize(1024);
    FifoTraceEntry& e = trace_[trace_write_index_];
    e.base = samples_generated_;
    e.fifo = uint8_t(index);
    e.until = span.until;
    e.start = span.start;
    e.slots = span.slots;
    e.count = fifo.count;
    // Recorded before the pop shifts the word, so the first byte of a fresh word shows 4.
    e.remaining = fifo.bytes_remaining;
    e.sample = sample;
    trace_write_index_ = (trace_write_index_ + 1) % 1024;
    if (trace_count_ < 1024) ++trace_count_;
}

// Returns a copy without calling generate() or popping, so inspecting a FIFO does not disturb
// playback. Any number but 0 selects B.
FifoState GbaApu::fifo_state(int fifo) const {
    const SoundFifo& f = fifo == 0 ? fifo_a : fifo_b;
    FifoState s;
    s.write_index = f.write_index;
    s.read_index = f.read_index;
    s.count = f.count;
    s.shift_word = f.shift_word;
    s.bytes_remaining = f.bytes_remaining;
    std::copy(std::begin(f.slots), std::end(f.slots), s.slots);
    return s;
}

bool GbaApu::fifo_trace_enabled() {
    // The answer is cached for the object's lifetime, which is why this method is not const.
    if (trace_switch_ < 0) trace_switch_ = tolvane::switches().audio_fifo_trace() ? 1 : 0;
    return trace_switch_ == 1;
}

FifoTraceEntry GbaApu::fifo_trace_entry(uint32_t i) const {
    if (i >= trace_count_ || trace_.empty()) return FifoTraceEntry{};
    // Index 0 is the oldest entry held. With 3 entries and the write index at 3, it maps to (0 + 3
    // + 1024 - 3) % 1024 = 0; once the ring is full, it maps to the write index itself. Adding
    // 1024 before subtracting keeps the unsigned sum from wrapping below zero.
    return trace_[(i + trace_write_index_ + 1024 - trace_count_) % 1024];
}

} // namespace gba
