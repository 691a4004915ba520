#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "video/ppu.hpp"

namespace {

using gba::GbaPpu;

// Moves a fresh PPU to (line, dot) without events mattering.
void seek(GbaPpu& ppu, uint32_t line, uint32_t dot) {
    // The move is relative, so it reaches (line, dot) only from a PPU at the origin. No line is
    // numbered 0xFFFF, so that compare value never raises a VCount match.
    ppu.advance(line * GbaPpu::kCyclesPerLine + dot * GbaPpu::kCyclesPerDot, 0xFFFF);
}

TEST(PpuTiming, EventsOfOneAdvance) {
    struct Case {
        uint32_t line, dot, cycles;
        uint16_t compare;
        uint32_t events, end_line, end_dot;
    } cases[] = {
        {0, 0, 1008, 0xFFFF, gba::kPpuEventHBlank, 0, 252},
        {0, 0, 1007, 0xFFFF, 0, 0, 251},
        {159, 0, 1232, 0xFFFF, gba::kPpuEventHBlank | gba::kPpuEventVBlank, 160, 0},
        {159, 0, 1232, 160, gba::kPpuEventHBlank | gba::kPpuEventVBlank | gba::kPpuEventVCountMatch, 160, 0},
        {227, 300, 32, 0, gba::kPpuEventFrameWrap | gba::kPpuEventVCountMatch, 0, 0},
        {227, 300, 32, 5, gba::kPpuEventFrameWrap, 0, 0},
        {10, 252, 4, 0xFFFF, 0, 10, 253},
        // HBlank of two lines in one call is still one flag.
        {10, 0, 2 * 1232, 0xFFFF, gba::kPpuEventHBlank, 12, 0},
    };
    for (const Case& c : cases) {
        GbaPpu ppu;
        seek(ppu, c.line, c.dot);
        ASSERT_EQ(ppu.line, c.line);
        ASSERT_EQ(ppu.dot, c.dot);
        EXPECT_EQ(ppu.advance(c.cycles, c.compare), c.events) << "from line " << c.line << " dot " << c.dot;
        EXPECT_EQ(ppu.line, c.end_line);
        EXPECT_EQ(ppu.dot, c.end_dot);
        EXPECT_EQ(ppu.vcount, c.end_line);
    }
}

TEST(PpuTiming, CyclesBelowADotAreKept) {
    GbaPpu ppu;
    EXPECT_EQ(ppu.advance(3, 0xFFFF), 0u);
    EXPECT_EQ(ppu.cycle_remainder, 3u);
    EXPECT_EQ(ppu.dot, 0u);
    ppu.advance(1, 0xFFFF);
    EXPECT_EQ(ppu.dot, 1u);
    EXPECT_EQ(ppu.cycle_remainder, 0u);
    // With no remainder left, 7 cycles give one dot and 3 cycles over.
    ppu.advance(7, 0xFFFF);
    EXPECT_EQ(ppu.dot, 2u);
    EXPECT_EQ(ppu.cycle_remainder, 3u);
}

TEST(PpuTiming, FrameIs280896Cycles) {
    GbaPpu ppu;
    seek(ppu, 37, 100);
    uint32_t wraps = 0, vblanks = 0, hblanks = 0;
    // Uneven steps, as the scheduler's chunks are.
    uint32_t left = GbaPpu::kCyclesPerFrame;
    for (uint32_t step = 1; left > 0; step = step % 997 + 13) {
        const uint32_t n = std::min(step, left);
        const uint32_t events = ppu.advance(n, 0xFFFF);
        wraps += (events & gba::kPpuEventFrameWrap) != 0;
        vblanks += (events & gba::kPpuEventVBlank) != 0;
        hblanks += (events & gba::kPpuEventHBlank) != 0;
        left -= n;
    }
    EXPECT_EQ(ppu.line, 37u);
    EXPECT_EQ(ppu.dot, 100u);
    EXPECT_EQ(ppu.frame_count, 1u);
    EXPECT_EQ(wraps, 1u);
    EXPECT_EQ(vblanks, 1u);
    EXPECT_GE(hblanks, 1u);
}

TEST(PpuTiming, SchedulerChunksHitEveryEvent) {
    // Advancing by cycles_to_next_event lands exactly on each HBlank and line start.
    GbaPpu ppu;
    uint32_t hblanks = 0, vblanks = 0;
    // Chunks alternate between 1008 cycles to dot 252 and 224 to the next line. The frame's end is
    // itself a line start, so the sum meets it without overshooting, after 228 HBlanks, those of
    // the VBlank lines included.
    for (uint64_t spent = 0; spent < GbaPpu::kCyclesPerFrame;) {
        const uint32_t n = ppu.cycles_to_next_event();
        const uint32_t events = ppu.advance(n, 0xFFFF);
        spent += n;
        if (events & gba::kPpuEventHBlank) {
            ++hblanks;
            EXPECT_EQ(ppu.dot, 252u);
        }
        vblanks += (events & gba::kPpuEventVBlank) != 0;
        EXPECT_TRUE(ppu.dot == 252 || ppu.dot == 0) << ppu.dot;
    }
    EXPECT_EQ(hblanks, 228u);
    EXPECT_EQ(vblanks, 1u);
}

// One advance over any stretch, up to frames long, brings what advances a
// dot at a time bring: the same position and frame count, and each event
// that any of them raised.
TEST(PpuTiming, OneAdvanceIsItsDotsOneByOne) {
    struct Case {
        uint32_t line, dot, cycles;
        uint16_t compare;
    };
    std::vector<Case> cases = {
        {0, 0, 3 * GbaPpu::kCyclesPerFrame + 5, 0},  {159, 251, 4 * 70, 161},
        {227, 307, 4, 0},                          {100, 252, GbaPpu::kCyclesPerLine * 227, 99},
        {5, 3, 2 * GbaPpu::kCyclesPerFrame - 1, 300}, {160, 0, GbaPpu::kCyclesPerLine, 160},
    };
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        // The fixed seed repeats the same cases on every run. Unsigned overflow wraps by
        // definition, and the shift drops the low bits, which repeat soonest in such a generator.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    // Braced initialisers run left to right, so the draws keep their order. The first 20 cases
    // stay under 2800 cycles, a little over two lines; the rest reach up to two frames.
    for (int i = 0; i < 40; ++i)
        cases.push_back({next(228), next(308), next(i < 20 ? 4 * 700 : GbaPpu::kCyclesPerFrame * 2), uint16_t(next(240))});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from line " << c.line << " dot " << c.dot << ", " << c.cycles
                                        << " cycles, compare " << c.compare);
        GbaPpu whole, steps;
        seek(whole, c.line, c.dot);
        seek(steps, c.line, c.dot);
        steps.advance(1, 0xFFFF);
        whole.advance(1, 0xFFFF);  // a cycle short of a dot carried in
        const uint32_t events = whole.advance(c.cycles, c.compare);
        uint32_t stepped = 0;
        // Flags are ORed because one advance reports an event once however often it occurs.
        for (uint32_t n = 0; n < c.cycles; ++n) stepped |= steps.advance(1, c.compare);
        EXPECT_EQ(events, stepped);
        EXPECT_EQ(whole.line, steps.line);
        EXPECT_EQ(whole.dot, steps.dot);
        EXPECT_EQ(whole.vcount, steps.vcount);
        EXPECT_EQ(whole.cycle_remainder, steps.cycle_remainder);
        EXPECT_EQ(whole.frame_count, steps.frame_count);
    }
}

TEST(PpuTiming, CyclesToNextEvent) {
    // `ahead`: counted from that many cycles past the LCD's time, across
    // HBlank starts, line starts and whole lines.
    struct Case {
        // The result is never 0: standing on an event gives the distance to the following one. Dot
        // 100 with remainder 2 is cycle 402, leaving 606 to HBlank; 606 ahead is HBlank itself, so
        // 224 remain. Whole lines drop out: 1232 * 1000 + 5 counts as cycle 5, leaving 1003.
        uint32_t dot, remainder, ahead, expected;
    } cases[] = {
        {0, 0, 0, 1008},   {251, 3, 0, 1},    {251, 0, 0, 4},     {252, 0, 0, 224},
        {307, 0, 0, 4},    {307, 3, 0, 1},    {100, 2, 0, 606},   {0, 0, 1008, 224},
        {251, 3, 1, 224},  {307, 3, 1, 1008}, {0, 0, 1232, 1008}, {100, 2, 606, 224},
        {0, 0, 1232 * 1000 + 5, 1003},
    };
    for (const Case& c : cases) {
        GbaPpu ppu;
        ppu.dot = c.dot;
        ppu.cycle_remainder = c.remainder;
        EXPECT_EQ(ppu.cycles_to_next_event(c.ahead), c.expected)
            << "dot " << c.dot << " remainder " << c.remainder << " ahead " << c.ahead;
    }
}

TEST(PpuTiming, DispstatStatusBits) {
    GbaPpu ppu;
    seek(ppu, 160, 10);
    // These bits describe the present position, unlike the events, which are raised on crossing.
    // Dot 10 is before HBlank, so that bit is clear.
    EXPECT_EQ(ppu.dispstat_status(160), gba::kDispstatVBlank | gba::kDispstatVCountMatch);
    seek(ppu, 0, 242); // line 160, dot 252
    EXPECT_EQ(ppu.dispstat_status(0), gba::kDispstatVBlank | gba::kDispstatHBlank);
    GbaPpu fresh;
    EXPECT_EQ(fresh.dispstat_status(1), 0u);
}

TEST(PpuMargins, ClampedAndFrameReadyKeptWhenUnchanged) {
    GbaPpu ppu;
    ppu.set_margins(600, 0, 400, 0);
    EXPECT_EQ(ppu.margin_left(), 520u);
    EXPECT_EQ(ppu.margin_right(), 0u);
    EXPECT_EQ(ppu.margin_top(), 352u);
    EXPECT_EQ(ppu.margin_bottom(), 0u);
    EXPECT_EQ(ppu.frame_width(), 760u);
    EXPECT_EQ(ppu.frame_height(), 512u);
    ppu.finish_frame();
    EXPECT_TRUE(ppu.frame_ready);
    // Equals the clamped result of the first call, so nothing changes and the finished frame stays
    // ready. Adding 8 columns on the right below alters the frame size and drops it.
    ppu.set_margins(520, 0, 352, 0);
    EXPECT_TRUE(ppu.frame_ready);
    ppu.set_margins(520, 8, 352, 0);
    EXPECT_FALSE(ppu.frame_ready);
    // Each side is clamped on its own: 520 + 240 + 520 = 1280 and 352 + 160 + 352 = 864.
    ppu.set_margins(9999, 9999, 9999, 9999);
    EXPECT_EQ(ppu.frame_width(), 1280u);
    EXPECT_EQ(ppu.frame_height(), 864u);
}

TEST(PpuResolution, OutOfRangeScaleRefused) {
    GbaPpu ppu;
    EXPECT_THROW(ppu.set_internal_resolution(0, nullptr), std::invalid_argument);
    EXPECT_THROW(ppu.set_internal_resolution(129, nullptr), std::invalid_argument);
    // Scale 1 is accepted with a null second argument and yields no separate high-resolution
    // frame.
    EXPECT_NO_THROW(ppu.set_internal_resolution(1, nullptr));
    EXPECT_EQ(ppu.high_resolution_frame(), nullptr);
    EXPECT_STREQ(GbaPpu::affine_backend_name(), "HLE (cached indexed affine surface)");
}

} // namespace
