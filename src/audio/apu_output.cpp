// Sound unit: lazy block generation, the output and event rings, the low-pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/apu.hpp"

namespace gba {

namespace {

// Every slot takes the value of slot n - 1: two stores, not a call.
[[gnu::always_inline]] inline void hold_last_slot(SoundFifo& fifo, uint32_t n) {
    fifo.fill_slots(0, 16, fifo.slots[n - 1]);
}

} // namespace

void GbaApu::set_cycles_per_sample(uint32_t cycles) {
    cycles_per_sample_ = cycles;
    samples_per_block_ = std::clamp(kBlockCycles / cycles, 1u, kMaxBlockSamples);
}

void GbaApu::complete_blocks() {
    while (cycle_accumulator_ >= kBlockCycles) {
        // N follows the rate at the block end: a block whose rate changed
        // pushes N positions of the new rate and drops positions beyond N.
        if (block_position_ == 0 && blocks_are_silence()) {
            // Nothing a silent block does ends the silence: every block left is one.
            const uint32_t blocks = cycle_accumulator_ / kBlockCycles;
            cycle_accumulator_ -= blocks * kBlockCycles;
            push_silent_blocks(blocks);
            return;
        }
        cycle_accumulator_ -= kBlockCycles;
        compute_block(samples_per_block());
        push_block();
    }
}

void GbaApu::generate() {
    // Only samples whose whole span has passed are computed.
    compute_block(std::min(samples_per_block(), cycle_accumulator_ >> sample_shift()));
}

void GbaApu::compute_block(uint32_t end) {
    if (block_position_ >= end) return;
    silence_held_ = 0;
    if (silent()) {
        // The unit is off: silence, and no channel or FIFO output.
        const uint8_t rate = rate_code();
        for (uint32_t p = block_position_; p < end; ++p) {
            block_samples_[p] = 0;
            block_rates_[p] = rate;
            block_events_[p] = AudioEvent{};
        }
        filter_primed_ = false;
        block_position_ = end;
        return;
    }
    if (shadow_enabled && cycles_per_sample_ == 256) {
        for (uint32_t p = block_position_; p < end; ++p) generate_sample(p);
    } else {
        mix_block(block_position_, end);
    }
}

void GbaApu::generate_sample(uint32_t position) {
    AudioEvent event;
    const int16_t sample = shadow_sample(position, event);
    event.sample = sample;
    block_samples_[position] = sample;
    block_rates_[position] = rate_code();
    block_events_[position] = event;
    block_position_ = position + 1;
}

// While the re-mix is live it replaces the FIFOs; the tone channels are
// smoothed with the low-pass and the re-mixed direct sound added after it.
int16_t GbaApu::shadow_sample(uint32_t position, AudioEvent& event) {
    const Mp2kShadowSample r = shadow.render(views, fifo_a.slots[position], fifo_b.slots[position]);
    if (r.has_text) std::fprintf(stderr, "[audio] MP2K shadow DEGRADED: %s\n", shadow.text().c_str());
    ++samples_since_arm;
    ++shadow_samples;
    const bool live = shadow.live();
    if (live) ++live_samples;
    const int16_t m = mix_sample(position, !live, event);
    if (!live) {
        filter_primed_ = false;
        return m;
    }
    const int t = lowpass(m);
    const float a = r.a * 512.0f * (direct_a.full_volume ? 4.0f : 2.0f);
    const float b = r.b * 512.0f * (direct_b.full_volume ? 4.0f : 2.0f);
    const float right = (direct_a.right ? a : 0.0f) + (direct_b.right ? b : 0.0f);
    const float left = (direct_a.left ? a : 0.0f) + (direct_b.left ? b : 0.0f);
    const int d = int(24.0f * (right + left));
    return int16_t(std::clamp(t + d, -32767, 32767));
}

void GbaApu::push_block() {
    static_assert((kRingSize & (kRingSize - 1)) == 0 && (kEventRingSize & (kEventRingSize - 1)) == 0);
    constexpr uint64_t kRingMask = kRingSize - 1;
    const uint32_t n = samples_per_block();
    const uint64_t first = write_index_;
    for (uint32_t i = 0; i < n; ++i) {
        events_[(samples_generated_ + i) & (kEventRingSize - 1)] = block_events_[i];
        ring_samples_[(first + i) & kRingMask] = block_samples_[i];
        ring_rates_[(first + i) & kRingMask] = block_rates_[i];
    }
    silent_stretch_ = 0;
    close_blocks(first, n, n);
}

// After `count` samples (one or more whole blocks of `n`) went to the rings from `first` on.
void GbaApu::close_blocks(uint64_t first, uint64_t count, uint32_t n) {
    constexpr uint64_t kRingMask = kRingSize - 1;
    write_index_ = (first + count) & kRingMask;
    samples_generated_ += count;
    // A consumer that fell behind loses the oldest unread samples: a read
    // position the blocks reached moves to just past the newest sample.
    if (((read_index_ - first - 1) & kRingMask) < count) read_index_ = (write_index_ + 1) & kRingMask;
    block_position_ = 0;
    // The last direct-sound sample holds until the next pop.
    hold_last_slot(fifo_a, n);
    hold_last_slot(fifo_b, n);
}

namespace {

// `value` in the last min(count, kSize) of the `count` entries from `from`
// on, of a ring of kSize entries (a power of two).
template <uint64_t kSize, typename T>
void fill_ring(T* ring, uint64_t from, uint64_t count, const T& value) {
    if (count > kSize) {
        from += count - kSize;
        count = kSize;
    }
    const uint64_t start = from & (kSize - 1);
    const uint64_t head = std::min(count, kSize - start);
    std::fill_n(ring + start, head, value);
    std::fill_n(ring, count - head, value);
}

} // namespace

// compute_block and push_block of `blocks` whole blocks of silence, with
// the block's positions written only when they do not hold this silence yet.
void GbaApu::push_silent_blocks(uint32_t blocks) {
    constexpr uint64_t kRingMask = kRingSize - 1;
    const uint32_t n = samples_per_block();
    const uint8_t rate = rate_code();
    const uint32_t held = uint32_t(rate) << 8 | n;
    if (silence_held_ != held) {
        compute_block(n);
        silence_held_ = held;
    }
    filter_primed_ = false;
    const uint64_t first = write_index_;
    const uint64_t count = uint64_t(blocks) * n;
    // Once the silence has gone round the event ring (the longer one), every
    // entry of both rings holds it.
    if (silent_rate_ == rate && silent_stretch_ >= kEventRingSize) {
        close_blocks(first, count, n);
        return;
    }
    if (silent_rate_ != rate) {
        silent_rate_ = rate;
        silent_stretch_ = 0;
    }
    AudioEvent* events = events_.data();
    int16_t* samples = ring_samples_.data();
    uint8_t* rates = ring_rates_.data();
    if (count <= 2 * kMaxBlockSamples) {
        // A chunk's block or two: stores in place, no calls.
        for (uint64_t i = 0; i < count; ++i) {
            events[(samples_generated_ + i) & (kEventRingSize - 1)] = AudioEvent{};
            samples[(first + i) & kRingMask] = 0;
            rates[(first + i) & kRingMask] = rate;
        }
    } else {
        fill_ring<kEventRingSize>(events, samples_generated_, count, AudioEvent{});
        fill_ring<kRingSize>(samples, first, count, int16_t(0));
        fill_ring<kRingSize>(rates, first, count, rate);
    }
    silent_stretch_ += count;
    close_blocks(first, count, n);
}

size_t GbaApu::pop_samples(int16_t* dst, size_t max, uint32_t& rate) {
    // Entries with rate code 0 hold no playable sample (restored by a load).
    while (read_index_ != write_index_ && ring_rates_[read_index_] == 0)
        read_index_ = (read_index_ + 1) % kRingSize;
    if (read_index_ == write_index_ || max == 0) return 0;
    const uint8_t code = ring_rates_[read_index_];
    rate = 32768u << (code - 1);
    size_t taken = 0;
    while (taken < max && read_index_ != write_index_ && ring_rates_[read_index_] == code) {
        dst[taken++] = ring_samples_[read_index_];
        read_index_ = (read_index_ + 1) % kRingSize;
    }
    return taken;
}

size_t GbaApu::drain_samples(int16_t* dst, size_t max) {
    size_t taken = 0;
    while (taken < max && read_index_ != write_index_) {
        dst[taken++] = ring_samples_[read_index_];
        read_index_ = (read_index_ + 1) % kRingSize;
    }
    return taken;
}

size_t GbaApu::peek_samples(int16_t* dst, size_t count) {
    // A cursor ahead of the counter (a state was loaded) starts again at the
    // oldest sample held; entries without a rate code hold no sample.
    if (peek_next_ > samples_generated_) peek_next_ = 0;
    const uint64_t held = std::min<uint64_t>(samples_generated_ - peek_next_, kRingSize - 1);
    uint64_t index = (write_index_ + kRingSize - held) % kRingSize;
    uint64_t passed = 0;
    size_t taken = 0;
    while (passed < held && taken < count) {
        if (ring_rates_[index] != 0) dst[taken++] = ring_samples_[index];
        index = (index + 1) % kRingSize;
        ++passed;
    }
    peek_next_ = samples_generated_ - held + passed;
    return taken;
}

size_t GbaApu::read_events(uint64_t wanted, size_t max, AudioEvent* dst, uint64_t& first) const {
    first = wanted;
    if (max == 0 || events_.empty()) return 0;
    const uint64_t oldest = samples_generated_ > kEventRingSize ? samples_generated_ - kEventRingSize : 0;
    first = std::max(wanted, oldest);
    if (first >= samples_generated_) return 0;
    const size_t count = size_t(std::min<uint64_t>(max, samples_generated_ - first));
    for (size_t i = 0; i < count; ++i) dst[i] = events_[(first + i) % kEventRingSize];
    return count;
}

int16_t GbaApu::lowpass(int16_t x) {
    const uint32_t fs = 16777216u / cycles_per_sample_;
    const float in = float(x);
    if (fs != filter_rate_) {
        // Butterworth (Q = 1/sqrt 2) with its corner at 8 kHz.
        const float w = 50265.484f / float(fs);
        const float s = std::sin(w);
        const float c = std::cos(w);
        const float alpha = s / 1.4142135f;
        const float a0 = 1.0f + alpha;
        b0_ = (1.0f - c) * 0.5f / a0;
        b2_ = b0_;
        b1_ = (1.0f - c) / a0;
        a1_ = -2.0f * c / a0;
        a2_ = (1.0f - alpha) / a0;
        filter_rate_ = fs;
        filter_primed_ = false;
    }
    if (!filter_primed_) {
        // Priming at the input makes the first output equal the input.
        x1_ = x2_ = y1_ = y2_ = in;
        filter_primed_ = true;
    }
    const float y = b0_ * in + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = in;
    y2_ = y1_;
    y1_ = y;
    return int16_t(std::lround(std::clamp(y, -32767.0f, 32767.0f)));
}

} // namespace gba
