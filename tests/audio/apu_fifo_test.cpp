// Direct-sound FIFOs of the sound unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/apu_driver.hpp"

using apu_test::collect;
using apu_test::power_on;
using apu_test::run_cycles;

namespace {

// FIFO A at 100 % on both sides, on timer 0; FIFO B off.
void route_fifo_a(gba::GbaApu& apu) {
    apu.write8(0x82, 0x04);
    apu.write8(0x83, 0x03);
}

} // namespace

TEST(ApuFifo, WordPlaysLowByteFirstThenSilence) {
    gba::GbaApu apu;
    power_on(apu);
    route_fifo_a(apu);
    apu.write32(0xA0, 0x80FF017F);
    const int8_t expected[] = {127, 1, -1, -128, 0, 0};
    for (int8_t sample : expected) {
        apu.on_timer_overflow(0);
        // Popped at the start of a block, the sample fills the whole block.
        for (const auto& e : collect(apu, 2)) {
            EXPECT_EQ(e.fifo_a, sample);
            EXPECT_EQ(e.sample, 24 * 2 * 4 * sample);   // 100 %, counted once per side
        }
    }
    EXPECT_EQ(apu.fifo_state(0).count, 0);
    EXPECT_EQ(apu.fifo_state(0).bytes_remaining, 0);
}

TEST(ApuFifo, TimerSelectAndOrder) {
    gba::GbaApu apu;
    power_on(apu);
    apu.write8(0x83, 0x44);              // A on timer 1, B on timer 1
    apu.write32(0xA0, 0x11);
    apu.write32(0xA4, 0x22);
    apu.on_timer_overflow(0);
    EXPECT_EQ(apu.fifo_state(0).count, 1);
    EXPECT_EQ(apu.fifo_state(1).count, 1);
    apu.write8(0x83, 0x04);              // A on timer 1, B on timer 0
    apu.on_timer_overflow(0);
    EXPECT_EQ(apu.fifo_state(0).count, 1);
    EXPECT_EQ(apu.fifo_state(1).count, 0);
    apu.on_timer_overflow(1);
    EXPECT_EQ(apu.fifo_state(0).count, 0);
    EXPECT_EQ(apu.fifo_state(0).slots[1], 0x11);
    EXPECT_EQ(apu.fifo_state(1).slots[1], 0x22);
}

TEST(ApuFifo, NinePushesKeepTheNewestEight) {
    gba::GbaApu apu;
    for (uint32_t word = 1; word <= 9; ++word) apu.write32(0xA4, word * 0x01010101u);
    EXPECT_EQ(apu.fifo_state(1).count, 8);
    // Word 1 was dropped; 2..9 play in order, then the FIFO is dry.
    for (int word = 2; word <= 9; ++word) {
        for (int byte = 0; byte < 4; ++byte) {
            apu.on_timer_overflow(0);
            ASSERT_EQ(apu.fifo_state(1).slots[1], word) << "word " << word << " byte " << byte;
            ASSERT_EQ(apu.fifo_state(1).count, 9 - word);
        }
    }
    apu.on_timer_overflow(0);
    EXPECT_EQ(apu.fifo_state(1).slots[1], 0);
}

TEST(ApuFifo, ResetKeepsTheWordBeingPlayed) {
    gba::GbaApu apu;
    apu.write32(0xA0, 0x04030201);
    apu.write32(0xA0, 0x0A0A0A0A);
    apu.on_timer_overflow(0);
    EXPECT_EQ(apu.fifo_state(0).slots[1], 1);
    apu.write8(0x83, 0x08);              // reset FIFO A
    const auto state = apu.fifo_state(0);
    EXPECT_EQ(state.count, 0);
    EXPECT_EQ(state.write_index, 0);
    EXPECT_EQ(state.read_index, 0);
    EXPECT_EQ(state.bytes_remaining, 3);
    for (int8_t expected : {2, 3, 4, 0}) {
        apu.on_timer_overflow(0);
        EXPECT_EQ(apu.fifo_state(0).slots[1], expected);
    }
}

TEST(ApuFifo, RequestsDmaBelowFourWords) {
    gba::GbaApu apu;
    for (int count = 0; count <= 8; ++count) {
        EXPECT_EQ(apu.fifo_wants_dma(0), count < 4) << count;
        EXPECT_TRUE(apu.fifo_wants_dma(1));
        EXPECT_TRUE(apu.fifo_wants_dma(7)) << "any other value names FIFO B";
        apu.write32(0xA0, 0);
    }
    for (int count = 0; count < 5; ++count) apu.write32(0xA4, 0);
    EXPECT_FALSE(apu.fifo_wants_dma(1));
    EXPECT_FALSE(apu.fifo_wants_dma(-1));
}

// The pops before a FIFO wants DMA, told from where it stands, are those a
// run of pops takes: from eight words down to none, every byte position.
TEST(ApuFifo, PopsBeforeARefillAreTheOnesThePopsTake) {
    gba::GbaApu apu;
    power_on(apu);
    route_fifo_a(apu);
    for (int i = 0; i < 8; ++i) apu.write32(0xA0, 0x01020304u * uint32_t(i + 1));
    std::vector<uint32_t> told;
    std::vector<bool> wants;
    for (int pop = 0; pop < 40; ++pop) {
        told.push_back(apu.pops_before_refill(0, 0));
        wants.push_back(apu.fifo_wants_dma(0));
        apu.on_timer_overflow(0);
    }
    for (size_t pop = 0; pop < told.size(); ++pop) {
        size_t first = pop;
        while (!wants[first]) ++first;
        EXPECT_EQ(told[pop], first - pop) << pop;
    }
    EXPECT_EQ(apu.pops_before_refill(0, 1), 0u) << "short of four words, whatever pops it";
    apu.write8(0x83, 0x07);  // A on timer 1
    for (int i = 0; i < 4; ++i) apu.write32(0xA0, 0);
    EXPECT_EQ(apu.pops_before_refill(0, 0), UINT32_MAX) << "timer 0 no longer pops it";
    EXPECT_EQ(apu.pops_before_refill(0, 1), 1u);
}

TEST(ApuFifo, ByteAndHalfwordWritesDoNotFeedTheFifo) {
    gba::GbaApu apu;
    apu.write8(0xA0, 0x12);
    apu.write16(0xA2, 0x1234);
    apu.write16(0xA4, 0x1234);
    apu.write32(0xA2, 0x12345678);       // not a FIFO word address: four byte writes
    EXPECT_EQ(apu.fifo_state(0).count, 0);
    EXPECT_EQ(apu.fifo_state(1).count, 0);
}

TEST(ApuFifo, SampleHoldsFromTheCurrentCycleToTheBlockEnd) {
    // 64 cycles a sample, 16 per block.
    const struct { uint32_t cycles_in; uint32_t first_slot; } cases[] = {
        {0, 0}, {1, 0}, {64, 1}, {65, 1}, {512, 8}, {576, 9}, {640, 10}, {768, 12}, {832, 13}, {896, 14},
        {1000, 15}, {1023, 15},
    };
    for (const auto& c : cases) {
        gba::GbaApu apu;
        power_on(apu, 0xC000);           // ends with the block counter at 1
        route_fifo_a(apu);
        apu.write32(0xA0, 0x5A);
        run_cycles(apu, apu.cycles_to_block());       // counter at 0
        run_cycles(apu, c.cycles_in);
        apu.on_timer_overflow(0);
        const auto state = apu.fifo_state(0);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(state.slots[i], i < c.first_slot ? 0 : 0x5A) << "at " << c.cycles_in << " slot " << i;
        const auto events = collect(apu, 16 + 16);
        EXPECT_EQ(events[c.first_slot].fifo_a, 0x5A);
        EXPECT_EQ(events[c.first_slot - (c.first_slot > 0)].fifo_a, c.first_slot > 0 ? 0 : 0x5A);
        for (int i = 16; i < 32; ++i)
            EXPECT_EQ(events[i].fifo_a, 0x5A) << "the last sample holds into the next block, position " << i - 16;
    }
}

TEST(ApuFifo, PopOnTheResetBlockFillsOnlyItsLastSlot) {
    gba::GbaApu apu;                     // block counter at 1,024: one cycle left
    apu.write32(0xA0, 0x33);
    apu.on_timer_overflow(0);
    EXPECT_EQ(apu.fifo_state(0).slots[0], 0);
    EXPECT_EQ(apu.fifo_state(0).slots[1], 0x33);
}

TEST(ApuFifo, PsgSilentCodeLeavesDirectSound) {
    gba::GbaApu apu;
    power_on(apu);
    apu.write8(0x81, 0x22);
    apu.write8(0x69, 0xF0);
    apu.write8(0x6D, 0x87);              // square 2 sounding
    apu.write8(0x82, 0x03);              // PSG silent, A at 50 %
    apu.write8(0x83, 0x02);              // A left only
    apu.write32(0xA0, 0x64);
    apu.on_timer_overflow(0);
    const auto e = collect(apu, 2)[0];
    EXPECT_NE(e.square2, 0);
    EXPECT_EQ(e.sample, 24 * 2 * 100);
}

TEST(ApuFifo, TraceKeepsTheLast1024PopsOldestFirst) {
    setenv("TOLVANE_AUDIO_FIFO_TRACE", "1", 1);
    gba::GbaApu apu;
    apu.write8(0x83, 0x40);              // FIFO B on timer 1: only A pops
    EXPECT_EQ(apu.fifo_trace_entry(0).sample, 0);
    for (uint32_t i = 0; i < 1100; ++i) {
        apu.write32(0xA0, i & 0x7F);
        for (int byte = 0; byte < 4; ++byte) apu.on_timer_overflow(0);
    }
    unsetenv("TOLVANE_AUDIO_FIFO_TRACE");
    ASSERT_TRUE(apu.fifo_trace_enabled());
    // 4,400 pops; the oldest retained is pop 3,376, the first byte of word 844.
    const auto oldest = apu.fifo_trace_entry(0);
    EXPECT_EQ(oldest.sample, int8_t(844 & 0x7F));
    EXPECT_EQ(oldest.remaining, 4);
    EXPECT_EQ(oldest.count, 0);
    EXPECT_EQ(oldest.fifo, 0);
    EXPECT_EQ(oldest.slots, 2u);
    EXPECT_EQ(oldest.start, 1u);
    EXPECT_EQ(oldest.until, 1u);
    EXPECT_EQ(apu.fifo_trace_entry(1023).remaining, 1);
    EXPECT_EQ(apu.fifo_trace_entry(1024).slots, 0u) << "past the count: an empty entry";
}
