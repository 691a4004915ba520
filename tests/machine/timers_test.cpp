/*
 * Drives the four hardware timers of a GbaIo through register writes and cycle advances, then
 * checks counters, interrupt flags, event distances, saved states and the sound DMA that an
 * overflow sets off. Cycles may stay owed after an advance, so the helpers settle the timers
 * before they read a raw field. The fixed cases have hand-computed results, some with several
 * overflows in one advance. The randomized ones run two machines in lockstep from a fixed seed and
 * never advance past the reported distance to the next overflow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/apu.hpp"
#include "machine/bus.hpp"
#include "machine/io.hpp"
#include "support/bus_fixture.hpp"

namespace {

using gba::GbaIo;

constexpr uint16_t kEnable = 0x80;
constexpr uint16_t kIrq = 0x40;
constexpr uint16_t kCountUp = 0x04;

// Each timer takes four bytes from 0x100, reload first and control two bytes later, so timer 3
// uses 0x10C and 0x10E. The reload must be written first, because the control write that turns the
// timer on copies it into the counter.
void start(GbaIo& io, int n, uint16_t reload, uint16_t control) {
    io.write16(0x100 + 4u * uint32_t(n), reload);
    io.write16(0x102 + 4u * uint32_t(n), control);
}

// The randomized runs' deterministic draws: a value below `bound`.
struct Draw {
    uint32_t seed;
    // The seed wraps modulo 2^32, and the low eight bits are dropped because they repeat quickly
    // in such a generator. The bound must not be zero.
    uint32_t operator()(uint32_t bound) { return ((seed = seed * 1103515245u + 12345u) >> 8) % bound; }
};

// Any prescaler, mostly enabled, count-up or not, with the interrupt.
uint16_t random_control(Draw& next) {
    // Each draw has its own statement, which fixes their order and keeps a seed's sequence
    // reproducible.
    const uint16_t prescaler = uint16_t(next(4));
    // Three of the four outcomes are nonzero, so about three timers in four get enabled.
    const uint16_t enable = next(4) ? kEnable : 0;
    const uint16_t count_up = next(2) ? kCountUp : 0;
    return uint16_t(prescaler | enable | count_up | kIrq);
}

// A timer's counter and prescaler count with the owed cycles counted in.
uint16_t counter(GbaIo& io, int n) {
    io.settle_timers();
    return io.timer_counter[n];
}
uint32_t prescaler_count(GbaIo& io, int n) {
    io.settle_timers();
    return io.timer_accum[n];
}

TEST(Timers, PrescalerOneOverflowsAndRaisesInterrupt) {
    GbaIo io;
    // From 0xFFFE the counter overflows on every second cycle: five cycles give 0xFFFF, reload,
    // 0xFFFF, reload, 0xFFFF. Timer 0 reports in bit 3 of the flags, hence 0x0008.
    start(io, 0, 0xFFFE, kEnable | kIrq);
    io.advance_timers(5);
    EXPECT_EQ(counter(io, 0), 0xFFFF);
    EXPECT_EQ(io.read16(0x100), 0xFFFF);
    EXPECT_EQ(io.if_flags(), 0x0008);
    GbaIo quiet;
    start(quiet, 2, 0xFFFE, kEnable);
    quiet.advance_timers(5);
    EXPECT_EQ(quiet.if_flags(), 0);
}

TEST(Timers, PrescalerRemainderCarriesOver) {
    struct Case { uint16_t prescaler; uint32_t per_tick; } cases[] = {{1, 64}, {2, 256}, {3, 1024}};
    for (const auto& c : cases) {
        GbaIo io;
        start(io, 1, 0x1000, kEnable | c.prescaler);
        // One cycle short of a tick, everything sits in the prescaler count; the next cycle turns
        // it into one tick and leaves zero.
        io.advance_timers(c.per_tick - 1);
        EXPECT_EQ(counter(io, 1), 0x1000);
        EXPECT_EQ(prescaler_count(io, 1), c.per_tick - 1);
        io.advance_timers(1);
        EXPECT_EQ(counter(io, 1), 0x1001);
        EXPECT_EQ(prescaler_count(io, 1), 0u);
        // Ten whole ticks take the counter from 0x1001 to 0x100B, and the three spare cycles stay
        // in the prescaler count.
        io.advance_timers(c.per_tick * 10 + 3);
        EXPECT_EQ(counter(io, 1), 0x100B);
        EXPECT_EQ(prescaler_count(io, 1), 3u);
    }
}

TEST(Timers, CascadeCountsOverflowsOfPreviousTimer) {
    GbaIo io;
    start(io, 0, 0xFFF0, kEnable | kCountUp);  // count-up has no effect on timer 0
    start(io, 1, 0xFFFE, kEnable | kCountUp | kIrq);
    start(io, 2, 0, kEnable | kCountUp);
    // Timer 0 has a period of 16 cycles, so 80 cycles bring it back to 0xFFF0. Timer 1 wraps on
    // its second and fourth tick, which gives timer 2 its count of 2. Only timer 1 has the
    // interrupt enabled, so only bit 4 is set.
    io.advance_timers(16 * 5);  // timer 0 overflows 5 times in one call
    EXPECT_EQ(counter(io, 0), 0xFFF0);
    EXPECT_EQ(counter(io, 1), 0xFFFF) << "0xFFFE + 5 ticks with reload 0xFFFE";
    EXPECT_EQ(counter(io, 2), 2);
    EXPECT_EQ(io.if_flags(), 0x0010);

    // One overflow per call, and a timer above the count-up one that runs on its own.
    GbaIo stepped;
    start(stepped, 0, 0xFFF0, kEnable);
    start(stepped, 1, 0xFFFE, kEnable | kCountUp | kIrq);
    start(stepped, 3, 0xFFF4, kEnable);
    // In 84 cycles timer 0 overflows five times and counts four more, while timer 3, with a period
    // of 12, overflows seven times and ends exactly on its reload.
    for (uint32_t cycles = 0; cycles < 16 * 5 + 4;) {
        const uint32_t step = std::min(stepped.cycles_to_timer_event(), 16 * 5 + 4 - cycles);
        stepped.advance_timers(step);
        cycles += step;
    }
    EXPECT_EQ(counter(stepped, 0), 0xFFF4);
    EXPECT_EQ(counter(stepped, 1), 0xFFFF);
    EXPECT_EQ(counter(stepped, 3), 0xFFF4);
    EXPECT_EQ(stepped.if_flags(), 0x0010);

    GbaIo stopped;
    start(stopped, 1, 0, kEnable | kCountUp);
    start(stopped, 0, 0xFFFF, 0);  // disabled: the cascade stands still
    stopped.advance_timers(1000);
    EXPECT_EQ(counter(stopped, 1), 0);
}

TEST(Timers, EventDistance) {
    GbaIo io;
    EXPECT_EQ(io.cycles_to_timer_event(), 0xFFFFFFFFu);
    start(io, 0, 0xFFFF, kEnable | 1);
    io.advance_timers(10);
    // One tick of 64 cycles is left before the overflow, and 10 of them are already counted: 64 -
    // 10 = 54.
    EXPECT_EQ(io.cycles_to_timer_event(), 54u);
    start(io, 3, 0x0000, kEnable | 3);
    EXPECT_EQ(io.cycles_to_timer_event(), 54u);
    start(io, 1, 0xFFFF, kEnable | kCountUp);
    EXPECT_EQ(io.cycles_to_timer_event(), 54u) << "count-up timers have no event of their own";
    GbaIo slow;
    start(slow, 2, 0, kEnable | 3);
    EXPECT_EQ(slow.cycles_to_timer_event(), 0x10000u * 1024u);
    // The fields are set directly, bypassing the register writes, so the masks are refreshed by
    // hand. The target is one tick of 1024 cycles, far below the count, and a plain subtraction
    // would wrap; the distance is held at 1 instead.
    slow.timer_accum[2] = 0xFFFFFFFF;  // already past the target
    slow.timer_counter[2] = 0xFFFF;
    slow.refresh_timer_masks();
    EXPECT_EQ(slow.cycles_to_timer_event(), 1u);
}

// The distance to the next overflow from the fields alone: enabled timers
// that count cycles, prescaler shifts 0, 6, 8 and 10.
uint32_t overflow_distance(const GbaIo& io) {
    static constexpr uint32_t kShift[4] = {0, 6, 8, 10};
    uint64_t nearest = 0xFFFFFFFFu;
    for (int n = 0; n < 4; ++n) {
        const uint16_t control = io.timer_control[n];
        // Timer 0 has no timer before it, so its count-up bit is ignored here.
        if (!(control & kEnable) || (n != 0 && (control & kCountUp))) continue;
        // For counter 0xFFFF, control 1 and 10 cycles counted, the target is 1 << 6 = 64 and the
        // distance 54.
        const uint64_t target = uint64_t(0x10000 - io.timer_counter[n]) << kShift[control & 3];
        nearest = std::min(nearest, target > io.timer_accum[n] ? target - io.timer_accum[n] : 1);
    }
    return uint32_t(nearest);
}

TEST(Timers, ChunksUpToTheEventDistanceCountAsSingleCycles) {
    // Random starts, stops, reloads and prescalers; one machine advances in
    // chunks that end at or before the reported distance, the other one
    // cycle at a time.
    GbaIo chunked, single;
    Draw next{2024};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        if (next(3) == 0) {
            const int n = int(next(4));
            // Reloads within 256 ticks of the top make overflows frequent.
            const uint16_t reload = uint16_t(0xFF00 + next(0x100));
            const uint16_t control = random_control(next);
            start(chunked, n, reload, control);
            start(single, n, reload, control);
        }
        // overflow_distance reads raw fields without settling. That works here because the counter
        // calls at the end of the previous round left no cycles owed.
        ASSERT_EQ(chunked.cycles_to_timer_event(), overflow_distance(chunked));
        // Adding 1 keeps a chunk from being empty, and the drawn limit bounds it when no timer
        // runs and the distance is 0xFFFFFFFF.
        const uint32_t chunk = std::min<uint32_t>(chunked.cycles_to_timer_event(), 1 + next(3000));
        chunked.advance_timers(chunk);
        for (uint32_t c = 0; c < chunk; ++c) single.advance_timers(1);
        for (int n = 0; n < 4; ++n) {
            ASSERT_EQ(counter(chunked, n), counter(single, n)) << n;
            ASSERT_EQ(prescaler_count(chunked, n), prescaler_count(single, n)) << n;
            ASSERT_EQ(chunked.read16(0x100 + 4u * uint32_t(n)), single.read16(0x100 + 4u * uint32_t(n))) << n;
        }
        ASSERT_EQ(chunked.if_flags(), single.if_flags());
    }
}

// Cycles owed short of an overflow are invisible: a block that counts them
// in after every chunk and one that leaves them owed read, write, save,
// fingerprint and dump alike, TMxCNT_L's image (a reload just written, or
// the counter once it ticked) included.
TEST(Timers, OwedCyclesLookCountedEverywhere) {
    GbaIo lazy, eager;
    Draw next{77};
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        const int n = int(next(4));
        const uint32_t reg = 0x100 + 4u * uint32_t(n);
        // Draws 5 to 7 touch nothing, so owed cycles can pile up over several rounds before
        // something looks at them.
        switch (next(8)) {
        case 0: {
            // Drawn once outside the loop, so both machines receive the same value.
            const uint16_t control = random_control(next);
            for (GbaIo* io : {&lazy, &eager}) io->write16(reg + 2, control);
            break;
        }
        case 1: {
            const uint16_t reload = uint16_t(0xF000 + next(0x1000));
            for (GbaIo* io : {&lazy, &eager}) io->write16(reg, reload);
            break;
        }
        case 2: ASSERT_EQ(lazy.read16(reg), eager.read16(reg)); break;
        case 3: {
            const uint32_t byte = reg + next(2);
            ASSERT_EQ(lazy.read8(byte), eager.read8(byte));
            break;
        }
        case 4: {
            std::vector<uint8_t> a, b;
            lazy.save_state(a);
            eager.save_state(b);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "state byte " << i;
            ASSERT_EQ(lazy.io_fingerprint(), eager.io_fingerprint());
            char ta[512], tb[512];
            ASSERT_EQ(lazy.dump_text(ta, sizeof ta), eager.dump_text(tb, sizeof tb));
            ASSERT_STREQ(ta, tb);
            break;
        }
        default: break;
        }
        const uint32_t chunk = std::min<uint32_t>(lazy.cycles_to_timer_event(), 1 + next(2000));
        // Holds only if the eager machine's distance is at least the chunk, so neither machine is
        // taken past an overflow.
        ASSERT_EQ(chunk, std::min<uint32_t>(eager.cycles_to_timer_event(), chunk));
        lazy.advance_timers(chunk);
        eager.advance_timers(chunk);
        eager.settle_timers();
        ASSERT_EQ(lazy.if_flags(), eager.if_flags());
    }
    // The loop below reads the register bytes directly, which counts nothing in, so the lazy
    // machine has to be settled first.
    lazy.settle_timers();
    for (uint32_t offset = 0x100; offset < 0x110; ++offset) ASSERT_EQ(lazy.regs[offset], eager.regs[offset]) << offset;
}

TEST(Timers, StartEdgeReloadsButRunningTimerKeepsCounter) {
    GbaIo io;
    start(io, 0, 0x8000, kEnable);
    io.advance_timers(0x10);
    io.write16(0x102, kEnable | kIrq);  // already running: counter stays
    EXPECT_EQ(counter(io, 0), 0x8010);
    io.write16(0x100, 0x1234);         // new reload: counter unchanged until overflow
    EXPECT_EQ(io.read16(0x100), 0x8010) << "a halfword read returns the live counter";
    EXPECT_EQ(io.read8(0x100), 0x34) << "a byte read returns the image, here the reload just written";
    // The 0x7FF0 cycles left end exactly on the overflow, which is when the reload written earlier
    // takes effect.
    io.advance_timers(0x10000 - 0x8010);
    EXPECT_EQ(counter(io, 0), 0x1234);
    io.write16(0x102, 0);
    io.advance_timers(100);
    EXPECT_EQ(counter(io, 0), 0x1234) << "disabled timers stand still";
    io.write16(0x102, kEnable);
    EXPECT_EQ(counter(io, 0), 0x1234);
    EXPECT_EQ(prescaler_count(io, 0), 0u);
}

// Which timers run follows every way a control is set: a register write,
// a disable, and a state load in either direction.
TEST(Timers, RunningTimersFollowWritesAndStateLoads) {
    GbaIo reference;
    start(reference, 0, 0xFFF0, kEnable | kIrq);
    start(reference, 1, 0xFFFE, kEnable | kCountUp);
    start(reference, 2, 0x0100, kEnable | 1);
    std::vector<uint8_t> running;
    reference.save_state(running);
    std::vector<uint8_t> stopped;
    GbaIo().save_state(stopped);

    GbaIo loaded;
    loaded.load_state({running.data(), running.size()});
    EXPECT_EQ(loaded.cycles_to_timer_event(), 16u);
    // Timer 0 overflows at cycles 16 and 32 and counts 8 more, giving 0xFFF8. Timer 2 gets no tick
    // yet; its 40 cycles stay in the prescaler count.
    for (GbaIo* io : {&reference, &loaded}) io->advance_timers(40);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(counter(loaded, n), counter(reference, n)) << "timer " << n;
    EXPECT_EQ(counter(loaded, 0), 0xFFF8);
    EXPECT_EQ(counter(loaded, 1), 0xFFFE) << "two overflows of timer 0 wrap timer 1 once";
    EXPECT_EQ(loaded.if_flags(), reference.if_flags());

    loaded.write16(0x102, 0);
    EXPECT_EQ(loaded.cycles_to_timer_event(), (0x10000u - 0x0100u) * 64u - 40u) << "timer 2 alone has an event";
    // With the 40 cycles carried over this makes 104, enough for one tick of 64.
    loaded.advance_timers(64);
    EXPECT_EQ(counter(loaded, 0), 0xFFF8) << "the disabled timer stands still";
    EXPECT_EQ(counter(loaded, 2), 0x0101);

    loaded.load_state({stopped.data(), stopped.size()});
    EXPECT_EQ(loaded.cycles_to_timer_event(), 0xFFFFFFFFu);
    loaded.advance_timers(1000);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(counter(loaded, n), 0) << "timer " << n;
}

TEST(Timers, OverflowFeedsSoundFifoThroughDma1) {
    test_support::BusFixture f;
    GbaIo& io = f.bus->io;
    for (uint32_t i = 0; i < 16; ++i) f.bus->write32(0x02000000 + 4 * i, 0x01020304u * (i + 1));
    io.write16(0x082, 0x0B0F);  // FIFO A on both sides, timer 0 (bit 10 clear)
    io.write16(0x084, 0x0080);  // master enable
    io.write32(0x0BC, 0x02000000);
    io.write32(0x0C0, 0x040000A0);
    io.write16(0x0C6, 0xB600);  // enabled, special timing, words, repeat
    ASSERT_TRUE(f.bus->apu.fifo_wants_dma(0));
    // With reload 0xFFFF and no prescaler, timer 0 overflows on every cycle.
    start(io, 0, 0xFFFF, kEnable);
    io.advance_timers(1);
    EXPECT_EQ(io.dma_runs[1], 1u);
    // One run moves four words, so the source advances by 16 bytes and the last word copied is the
    // fourth one written above.
    EXPECT_EQ(io.dma_source[1], 0x02000010u);
    EXPECT_EQ(f.bus->apu.fifo_state(0).count, 4u) << "the empty FIFO was served first, then refilled";
    EXPECT_EQ(io.reg32(0x0A0), 0x01020304u * 4) << "the register image holds the last word";
    io.advance_timers(1);
    EXPECT_EQ(io.dma_runs[1], 1u) << "a FIFO holding four words asks for nothing";

    // Something watching the bus sees the transfer's writes, and may swallow them.
    struct Watch : gba::BusAccessObserver {
        int fifo_writes = 0;
        bool on_write(uint32_t, uint32_t, uint32_t address, uint32_t, uint32_t, uint32_t) override {
            // The destination stays at the FIFO address, so all four words of a run count.
            // Returning true swallows the write.
            fifo_writes += address == 0x040000A0;
            return true;
        }
    } watch;
    test_support::BusFixture g;
    g.bus->io.write16(0x082, 0x0B0F);
    g.bus->io.write16(0x084, 0x0080);
    g.bus->io.write32(0x0BC, 0x02000000);
    g.bus->io.write32(0x0C0, 0x040000A0);
    g.bus->io.write16(0x0C6, 0xB600);
    // Attached after the set-up, since the observer would swallow those register writes as well.
    g.bus->access_observer = &watch;
    start(g.bus->io, 0, 0xFFFF, kEnable);
    g.bus->io.advance_timers(1);
    g.bus->access_observer = nullptr;
    EXPECT_EQ(watch.fifo_writes, 4);
    EXPECT_EQ(g.bus->apu.fifo_state(0).count, 0u);
}

} // namespace
