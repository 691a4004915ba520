// Block generation, the output and event rings, and the low-pass filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/apu_driver.hpp"

using apu_test::collect;
using apu_test::pop_all;
using apu_test::power_on;
using apu_test::run_cycles;

namespace {

constexpr uint32_t kFrameCycles = 280896;

// Noise at full volume: a sample stream with no two long runs alike.
void start_noise(gba::GbaApu& apu) {
    apu.write8(0x81, 0x88);
    apu.write8(0x79, 0xF0);
    apu.write8(0x7C, 0x21);
    apu.write8(0x7D, 0x80);
}

} // namespace

TEST(ApuBlocks, FrameAt65536HzGives274Or275Blocks) {
    gba::GbaApu apu;
    apu.set_bias(0x4200);
    uint64_t total = 0;
    for (int frame = 0; frame < 16; ++frame) {
        const uint64_t before = apu.samples_generated();
        run_cycles(apu, kFrameCycles);
        const uint64_t samples = apu.samples_generated() - before;
        EXPECT_TRUE(samples == 274 * 4 || samples == 275 * 4) << "frame " << frame << ": " << samples;
        total += samples;
    }
    // 16 frames are exactly 4,389 blocks, and the first cycle also completes the reset block.
    EXPECT_EQ(total, (4389u + 1) * 4);
}

TEST(ApuBlocks, CyclesToBlockCountsDownToTheBlockEnd) {
    gba::GbaApu apu;
    EXPECT_EQ(apu.cycles_to_block(), 1u);
    apu.advance(1);
    EXPECT_EQ(apu.samples_generated(), 2u);
    EXPECT_EQ(apu.cycles_to_block(), 1023u);
    apu.advance(1000);
    EXPECT_EQ(gba_apu_cycles_to_block(apu), 23u);
    apu.advance(23);
    EXPECT_EQ(apu.cycle_accumulator(), 0u);
    EXPECT_EQ(apu.cycles_to_block(), 1024u);
    EXPECT_EQ(apu.samples_generated(), 4u);
}

TEST(ApuBlocks, RegisterWriteComputesOnlyFinishedSamples) {
    gba::GbaApu apu;
    power_on(apu, 0x4000);               // 256 cycles a sample; counter at 1
    run_cycles(apu, 600);                // 601 cycles in: samples 0 and 1 have passed
    EXPECT_EQ(apu.block_position(), 0u);
    apu.write8(0x80, 0x77);
    EXPECT_EQ(apu.block_position(), 2u);
    apu.write8(0x82, 0x02);              // SOUNDCNT_H does not catch up
    run_cycles(apu, 200);
    apu.write8(0x83, 0x00);
    EXPECT_EQ(apu.block_position(), 2u);
    apu.write8(0x81, 0x00);
    EXPECT_EQ(apu.block_position(), 3u);
    run_cycles(apu, apu.cycles_to_block());
    EXPECT_EQ(apu.block_position(), 0u);
}

TEST(ApuRing, PopReportsTheRateOfEachRun) {
    const struct { uint16_t bias; uint32_t rate; size_t per_block; } cases[] = {
        {0x0000, 32768, 2}, {0x4000, 65536, 4}, {0x8000, 131072, 8}, {0xC000, 262144, 16},
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        apu.set_bias(c.bias);
        run_cycles(apu, 1 + 10 * 1024);
        int16_t buf[512];
        uint32_t rate = 0;
        EXPECT_EQ(apu.pop_samples(buf, 512, rate), 11 * c.per_block);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(apu.pop_samples(buf, 512, rate), 0u);
    }
}

TEST(ApuRing, MidBlockRateChangeGivesTwoRuns) {
    gba::GbaApu apu;
    power_on(apu);                       // 512 cycles a sample, counter at 1
    uint32_t rate = 0;
    pop_all(apu, rate);
    run_cycles(apu, 511);                // sample 0 of this block has passed
    apu.write16(0x88, 0x4200);           // 65,536 Hz from sample 1 on
    run_cycles(apu, apu.cycles_to_block() + 1024);
    int16_t buf[64];
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), 1u);
    EXPECT_EQ(rate, 32768u);
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), 3u + 4u);
    EXPECT_EQ(rate, 65536u);
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), 0u);
}

TEST(ApuRing, RateDropMidBlockDropsPositionsBeyondTheNewBlock) {
    gba::GbaApu apu;
    power_on(apu, 0xC000);               // 64 cycles a sample, counter at 1
    uint32_t rate = 0;
    pop_all(apu, rate);
    run_cycles(apu, 899);                // 14 samples have passed
    apu.write16(0x88, 0x0000);           // the write computed them at the old rate
    EXPECT_EQ(apu.block_position(), 14u);
    run_cycles(apu, apu.cycles_to_block());
    int16_t buf[64];
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), 2u) << "two positions of the new block size";
    EXPECT_EQ(rate, 262144u);
    run_cycles(apu, 1024);
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), 2u);
    EXPECT_EQ(rate, 32768u);
}

TEST(ApuRing, WithoutConsumerKeepsTheNewest16383InOrder) {
    gba::GbaApu apu;
    power_on(apu, 0xC000);
    start_noise(apu);
    run_cycles(apu, 2000 * 1024);        // 32,000 samples
    const uint64_t total = apu.samples_generated();
    ASSERT_GT(total, 16384u + 10000);
    std::vector<gba::AudioEvent> events(16383);
    uint64_t first = 0;
    ASSERT_EQ(apu.read_events(total - 16383, 16383, events.data(), first), 16383u);
    uint32_t rate = 0;
    const auto popped = pop_all(apu, rate);
    ASSERT_EQ(popped.size(), 16383u);
    for (size_t i = 0; i < popped.size(); ++i) ASSERT_EQ(popped[i], events[i].sample) << i;
}

// A silent unit crosses all the blocks of a call at once: what it leaves is
// what crossing them one at a time leaves, in the rings, the read position
// of a consumer that fell behind, the events and the state.
TEST(ApuRing, SilentBlocksCrossedAtOnceEqualOneAtATime) {
    struct Case {
        uint16_t bias;
        uint32_t blocks;
        uint32_t unread;     // samples left unread before the silent stretch
        bool sound_first;    // the unit is switched off in the middle of a block
    };
    const Case cases[] = {
        {0x0200, 1, 0, false},   {0x0200, 82, 0, false},   {0xC000, 3, 40, false},
        {0xC000, 1100, 100, false},  // 17,600 samples: more than the ring holds
        {0x4000, 5000, 7, false},    // reaches a consumer 7 samples behind
        {0x4000, 6, 0, true},    {0xC000, 2000, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bias " << std::hex << c.bias << std::dec << ", " << c.blocks << " blocks");
        gba::GbaApu once, each;
        for (gba::GbaApu* apu : {&once, &each}) {
            power_on(*apu, c.bias);
            start_noise(*apu);
            run_cycles(*apu, 40 * 1024 + (c.sound_first ? 300 : 0));
            uint32_t rate = 0;
            std::vector<int16_t> buf(size_t(apu->samples_generated()));
            apu->pop_samples(buf.data(), buf.size() - c.unread, rate);
            apu->write8(0x84, 0x00);
        }
        const uint32_t cycles = c.blocks * 1024 - (c.sound_first ? 300 : 0);
        once.advance(cycles);
        run_cycles(each, cycles);

        EXPECT_EQ(once.samples_generated(), each.samples_generated());
        EXPECT_EQ(once.cycles_to_block(), each.cycles_to_block());
        std::vector<uint8_t> once_state, each_state;
        once.save_state(once_state);
        each.save_state(each_state);
        EXPECT_TRUE(once_state == each_state);
        const uint64_t total = each.samples_generated();
        const size_t window = size_t(std::min<uint64_t>(total, 20000));
        std::vector<gba::AudioEvent> once_events(window), each_events(window);
        uint64_t once_first = 0, each_first = 0;
        ASSERT_EQ(once.read_events(total - window, window, once_events.data(), once_first),
                  each.read_events(total - window, window, each_events.data(), each_first));
        for (size_t i = 0; i < window; ++i)
            ASSERT_EQ(std::memcmp(&once_events[i], &each_events[i], sizeof(gba::AudioEvent)), 0) << i;
        // What the host takes: the same samples in the same rate runs.
        for (;;) {
            int16_t a[2048], b[2048];
            uint32_t ra = 0, rb = 0;
            const size_t na = once.pop_samples(a, 2048, ra), nb = each.pop_samples(b, 2048, rb);
            ASSERT_EQ(na, nb);
            if (na == 0) break;
            EXPECT_EQ(ra, rb);
            ASSERT_TRUE(std::equal(a, a + na, b));
        }
    }
}

// After a silence long enough to fill both rings, silent blocks leave the
// rings as they are; what breaks the stretch (a rate change, a state load,
// a reset) makes them write again.
TEST(ApuRing, SilentBlocksAfterALongSilenceStillGiveTheirSamples) {
    constexpr uint32_t kLong = 300000 / 2;  // blocks of 2 samples: more than the event ring holds
    gba::GbaApu sounding;
    power_on(sounding);
    start_noise(sounding);
    run_cycles(sounding, 20 * 1024);
    sounding.write8(0x84, 0x00);  // the ring holds sound, the unit is silent
    run_cycles(sounding, 2 * 1024);
    std::vector<uint8_t> state;
    sounding.save_state(state);

    const struct { const char* breaker; uint32_t rate; size_t per_block; } cases[] = {
        {"rate change", 65536, 4}, {"state load", 32768, 2}, {"reset", 32768, 2}, {"nothing", 32768, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.breaker);
        gba::GbaApu apu;
        run_cycles(apu, 1);
        apu.advance(kLong * 1024);
        const std::string breaker = c.breaker;
        if (breaker == "rate change") apu.set_bias(0x4000);
        if (breaker == "state load") apu.load_state(tolvane::SectionReader(state.data(), state.size()));
        if (breaker == "reset") apu.reset();
        uint32_t rate = 0;
        pop_all(apu, rate);
        apu.advance(10 * 1024);
        int16_t buf[2048];
        const size_t n = apu.pop_samples(buf, 2048, rate);
        // Ten blocks, or eleven where the loaded block counter stood past its start.
        EXPECT_GE(n, 10 * c.per_block);
        EXPECT_LE(n, 11 * c.per_block);
        EXPECT_EQ(rate, c.rate);
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], 0) << i;
    }

    // Sound in the middle: the silence after it, once it has gone round the
    // rings, has overwritten it there.
    gba::GbaApu apu;
    run_cycles(apu, 1);
    apu.advance(kLong * 1024);
    power_on(apu);
    start_noise(apu);
    run_cycles(apu, 3 * 1024);
    apu.write8(0x84, 0x00);
    apu.advance(kLong * 1024);
    const uint64_t total = apu.samples_generated();
    std::vector<gba::AudioEvent> events(gba::GbaApu::kEventRingSize);
    uint64_t first = 0;
    ASSERT_EQ(apu.read_events(total - events.size(), events.size(), events.data(), first), events.size());
    for (size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i].sample | events[i].noise, 0) << i;
    uint32_t rate = 0;
    for (int16_t v : pop_all(apu, rate)) ASSERT_EQ(v, 0);
}

TEST(ApuRing, DrainIgnoresRateCodes) {
    gba::GbaApu apu;
    power_on(apu);
    start_noise(apu);
    run_cycles(apu, 3 * 1024);
    apu.write16(0x88, 0xC000);
    run_cycles(apu, 3 * 1024);
    std::vector<int16_t> drained(200);
    const size_t n = apu.drain_samples(drained.data(), drained.size());
    EXPECT_EQ(n, 2u + 3 * 2 + 3 * 16);
    std::vector<gba::AudioEvent> events(n);
    uint64_t first = 0;
    apu.read_events(0, n, events.data(), first);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(drained[i], events[i].sample);
    EXPECT_EQ(apu.drain_samples(drained.data(), drained.size()), 0u);
    int16_t buf[4];
    uint32_t rate = 0;
    EXPECT_EQ(apu.pop_samples(buf, 4, rate), 0u);
}

// The debug client's copy: each sample once, in order, the newest 16,383 at
// most, and the host still gets every one of them.
TEST(ApuRing, PeekTakesEachSampleOnceAndLeavesTheHostItsSamples) {
    gba::GbaApu apu;
    power_on(apu, 0xC000);
    start_noise(apu);
    run_cycles(apu, 100 * 1024);
    const size_t made = size_t(apu.samples_generated());
    ASSERT_GT(made, 1600u);
    std::vector<int16_t> peeked(20000);
    EXPECT_EQ(apu.peek_samples(peeked.data(), 0), 0u);
    ASSERT_EQ(apu.peek_samples(peeked.data(), 600), 600u);
    ASSERT_EQ(apu.peek_samples(peeked.data() + 600, 20000), made - 600);
    EXPECT_EQ(apu.peek_samples(peeked.data(), 20000), 0u) << "nothing new since the last call";
    uint32_t rate = 0;
    const auto popped = pop_all(apu, rate);
    ASSERT_EQ(popped.size(), made);
    for (size_t i = 0; i < made; ++i) ASSERT_EQ(peeked[i], popped[i]) << i;

    // Far behind: the oldest samples still held, then nothing twice.
    run_cycles(apu, 2000 * 1024);
    const uint64_t total = apu.samples_generated();
    std::vector<gba::AudioEvent> events(16383);
    uint64_t first = 0;
    ASSERT_EQ(apu.read_events(total - 16383, 16383, events.data(), first), 16383u);
    ASSERT_EQ(apu.peek_samples(peeked.data(), 20000), 16383u);
    for (size_t i = 0; i < 16383; ++i) ASSERT_EQ(peeked[i], events[i].sample) << i;
    EXPECT_EQ(apu.peek_samples(peeked.data(), 20000), 0u);
    run_cycles(apu, 1024);
    EXPECT_EQ(apu.peek_samples(peeked.data(), 20000), 16u);
}

// A frame at 131 or 262 kHz makes more samples than one 2,048-sample pop
// takes; popping until the ring is empty leaves nothing behind.
TEST(ApuRing, RepeatedPopsTakeAWholeFrameAtTheHighRates) {
    const struct { uint16_t bias; size_t low; size_t high; } cases[] = {
        {0x8000, 274 * 8, 275 * 8}, {0xC000, 274 * 16, 275 * 16},
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        apu.set_bias(c.bias);
        run_cycles(apu, 1);
        uint32_t rate = 0;
        pop_all(apu, rate);
        for (int frame = 0; frame < 4; ++frame) {
            run_cycles(apu, kFrameCycles);
            int16_t buf[2048];
            size_t taken = apu.pop_samples(buf, 2048, rate);
            EXPECT_EQ(taken, 2048u);
            for (size_t n; (n = apu.pop_samples(buf, 2048, rate)) > 0;) taken += n;
            EXPECT_GE(taken, c.low);
            EXPECT_LE(taken, c.high);
        }
    }
}

TEST(ApuEvents, ReadEventsWindow) {
    gba::GbaApu apu;
    std::vector<gba::AudioEvent> events(64);
    uint64_t first = 99;
    EXPECT_EQ(apu.read_events(0, 64, events.data(), first), 0u);
    EXPECT_EQ(first, 0u);

    apu.set_bias(0xC000);
    run_cycles(apu, 1 + 18749u * 1024);  // 18,750 blocks of 16
    ASSERT_EQ(apu.samples_generated(), 300000u);
    EXPECT_EQ(apu.read_events(0, 64, events.data(), first), 64u);
    EXPECT_EQ(first, 300000u - 262144u);
    EXPECT_EQ(apu.read_events(299990, 64, events.data(), first), 10u);
    EXPECT_EQ(first, 299990u);
    EXPECT_EQ(apu.read_events(300000, 64, events.data(), first), 0u);
    EXPECT_EQ(apu.read_events(123456, 0, events.data(), first), 0u);
    EXPECT_EQ(first, 123456u);
}

TEST(ApuEvents, EventsCarryTheChannelBreakdown) {
    gba::GbaApu apu;
    power_on(apu);
    apu.write8(0x81, 0x22);
    apu.write8(0x69, 0xF0);
    apu.write8(0x6D, 0x87);
    apu.write8(0x82, 0x06);
    apu.write8(0x83, 0x03);
    apu.write32(0xA0, 0x10);
    apu.on_timer_overflow(0);
    const auto e = collect(apu, 2)[1];
    EXPECT_EQ(e.fifo_a, 0x10);
    EXPECT_EQ(e.fifo_b, 0);
    EXPECT_EQ(std::abs(e.square2), 15);
    EXPECT_EQ(e.square1 | e.wave | e.noise, 0);
    EXPECT_EQ(e.sample, 600 * e.square2 + 24 * 2 * 4 * 0x10);
}

TEST(ApuEvents, SwitchingTheUnitOffSilencesTheRestOfTheBlock) {
    gba::GbaApu apu;
    power_on(apu, 0x4000);               // 256 cycles a sample, 4 a block
    apu.write8(0x81, 0x22);
    apu.write8(0x69, 0xF0);
    apu.write8(0x6D, 0x87);              // square 2 at full volume
    for (const auto& e : collect(apu, 4)) ASSERT_NE(e.square2, 0);
    const uint64_t first = apu.samples_generated();
    run_cycles(apu, 600);                // samples 0 and 1 of this block have passed
    apu.write8(0x84, 0x00);
    std::vector<gba::AudioEvent> events(12);
    run_cycles(apu, apu.cycles_to_block() + 2 * 1024);
    uint64_t at = 0;
    ASSERT_EQ(apu.read_events(first, events.size(), events.data(), at), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        const bool mixed = i < 2;
        EXPECT_EQ(e.square2 != 0, mixed) << "sample " << i;
        EXPECT_EQ(e.sample != 0, mixed) << "sample " << i;
        if (!mixed) {
            EXPECT_EQ(e.square1 | e.square2 | e.wave | e.noise | e.fifo_a | e.fifo_b, 0) << "sample " << i;
        }
    }
    uint32_t rate = 0;
    const auto samples = pop_all(apu, rate);
    EXPECT_EQ(rate, 65536u);
    ASSERT_GE(samples.size(), 12u);
    for (size_t i = samples.size() - 10; i < samples.size(); ++i) EXPECT_EQ(samples[i], 0) << i;
}

TEST(ApuEvents, ASilentBlockAfterSoundIsSilentInTheState) {
    // Silent blocks at one rate, sound at the same rate, then a silent block
    // again: the block the state holds is the silent one.
    gba::GbaApu apu;
    apu.write16(0x88, 0x4000);
    run_cycles(apu, apu.cycles_to_block() + 2 * 1024);
    power_on(apu, 0x4000);
    apu.write8(0x81, 0x22);
    apu.write8(0x69, 0xF0);
    apu.write8(0x6D, 0x87);
    for (const auto& e : collect(apu, 8)) ASSERT_NE(e.square2, 0);
    ASSERT_EQ(apu.block_position(), 0u);
    apu.write8(0x84, 0x00);
    run_cycles(apu, 1024);
    std::vector<uint8_t> state;
    apu.save_state(state);
    ASSERT_EQ(state.size(), gba::GbaApu::kStateSize);
    // The block's sixteen samples and its position end the payload.
    const uint8_t* block = state.data() + state.size() - 36;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(block[2 * i] | block[2 * i + 1] << 8, 0) << "position " << i;
    const auto events = collect(apu, 4);
    for (const auto& e : events) EXPECT_EQ(e.sample, 0);
}

TEST(ApuFilter, ConstantInputPassesUnchanged) {
    for (int16_t level : {int16_t(1000), int16_t(-20000), int16_t(32767)}) {
        gba::GbaApu fresh;
        EXPECT_EQ(fresh.lowpass(level), level) << "the first sample after priming is the input";
        for (int i = 0; i < 100; ++i) ASSERT_EQ(fresh.lowpass(level), level);
    }
}

TEST(ApuFilter, AttenuatesAboveTheCorner) {
    // At 65,536 Hz: 1,024 Hz passes, 16,384 Hz (a 4-sample period) is cut.
    auto amplitude = [](double hz) {
        gba::GbaApu apu;
        apu.set_bias(0x4000);
        int peak = 0;
        for (int i = 0; i < 4096; ++i) {
            const auto x = int16_t(std::lround(10000 * std::sin(2 * M_PI * hz * i / 65536.0)));
            const int y = apu.lowpass(x);
            if (i > 1024) peak = std::max(peak, std::abs(y));
        }
        return peak;
    };
    EXPECT_NEAR(amplitude(1024), 10000, 300);
    EXPECT_LT(amplitude(16384), 2000);
}

TEST(ApuFilter, RateChangeMakesNewCoefficientsAndPrimes) {
    gba::GbaApu apu;
    apu.set_bias(0x4000);
    for (int i = 0; i < 50; ++i) apu.lowpass(int16_t(i % 2 ? 8000 : -8000));
    apu.set_bias(0xC000);
    EXPECT_EQ(apu.lowpass(1234), 1234);
    // Generating a hardware sample leaves the filter unprimed for the next use.
    apu.advance(1);
    EXPECT_EQ(apu.lowpass(-777), -777);
}
