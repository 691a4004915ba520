// I/O block behaviour behind environment switches, which are read once per
// process: both are turned on before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/io.hpp"
#include "machine/mmio_capture.hpp"
#include "support/bus_fixture.hpp"

namespace {

// The initializer runs before main, and so before any test can cause the first read of a switch.
// The comma operator discards the setenv results and leaves true as the value.
const bool kSwitchesOn = (setenv("TOLVANE_VERBOSE_IO_WARNINGS", "1", 1), setenv("TOLVANE_MMIO_CAP", "yes", 1),
                          setenv("TOLVANE_DMA_WATCH_ADDR", "0x03000004", 1), true);

// Counts occurrences, not lines: two matches on one line count twice, and moving on by one
// character finds overlapping matches too.
size_t count_lines(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(IoWarnings, DistinctUnhandledAccessesThenOneSuppressionLine) {
    ASSERT_TRUE(kSwitchesOn);
    gba::GbaIo io;
    testing::internal::CaptureStderr();
    // Offsets 0x400 to 0x47E in steps of two give 64 different keys, each printed once.
    for (uint32_t i = 0; i < 64; ++i) io.read16(0x400 + 2 * i);
    io.read16(0x400);  // repeat of a printed key
    std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(first, "[gba:io] unhandled "), 64u);
    EXPECT_NE(first.find("[gba:io] unhandled R2 @ 0x04000400 = 0x0 pc=0x"), std::string::npos) << first;

    testing::internal::CaptureStderr();
    // The first new key after 64 prints the suppression line instead of its own, and later
    // accesses print nothing. The counter goes on regardless: 64 + 1 repeat + 3 = 68.
    io.write32(0x500, 0xDEAD);
    io.write8(0x600, 1);
    io.read16(0x402);
    std::string rest = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rest,
              "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
              "available\n");
    EXPECT_EQ(io.io_unhandled, 68u);
}

TEST(IoCapture, RecordsGuestWritesWithTheirWidth) {
    gba::GbaIo io;
    // The count covers earlier writes in this process as well, so the test measures from where it
    // stands now.
    uint64_t start = gba::mmio_capture_count();
    io.write32(0x080, 0x0000FF77);   // SOUNDCNT_L as a word: one record of size 4
    io.write16(0x000, 0x0403);
    io.write8(0x410, 0x41);          // debug port is captured too
    io.write8(0x500, 1);             // unhandled: not captured
    io.read16(0x000);                // reads never are
    ASSERT_EQ(gba::mmio_capture_count(), start + 3);
    std::vector<gba::MmioCaptureRecord> out(3);
    uint64_t first = 0;
    ASSERT_EQ(gba::mmio_capture_read(start, 3, out.data(), &first), 3u);
    EXPECT_EQ(out[0].addr, 0x04000080u);
    EXPECT_EQ(out[0].size, 4u);
    EXPECT_EQ(out[0].value, 0x0000FF77u);
    EXPECT_EQ(out[1].addr, 0x04000000u);
    EXPECT_EQ(out[1].size, 2u);
    EXPECT_EQ(out[2].addr, 0x04000410u);
    EXPECT_EQ(out[2].size, 1u);
}

TEST(DmaWatch, ReportsUnitsWrittenToTheWatchedAddress) {
    test_support::BusFixture f;
    gba::GbaIo& io = f.bus->io;
    // The second of the three words copied, which lands on the watched 0x03000004. The log counts
    // words from zero and so calls it 1/3.
    f.bus->write32(0x02000004, 0xCAFEBABE);
    io.write32(0x0D4, 0x02000000);
    io.write32(0x0D8, 0x03000000);
    io.write16(0x0DC, 3);
    testing::internal::CaptureStderr();
    io.write16(0x0DE, 0x8400);  // immediate, words
    // The enable bit must fall before it can rise again, and that rise reloads source, destination
    // and count for the second transfer.
    io.write16(0x0DE, 0x0000);
    io.write16(0x0DE, 0x9400);  // VBlank, words
    io.run_dma(gba::DmaTiming::vblank);
    std::string log = testing::internal::GetCapturedStderr();
    // The immediate line gives the transfer's starting destination and adds the address hit, while
    // the timed line gives the address of the unit itself.
    EXPECT_EQ(log,
              "[dma-watch] ch=3 dad=0x03000000 (hit 0x03000004) src=0x02000004 val=0xCAFEBABE size=4 word=1/3 "
              "cnt_h=0x8400\n"
              "[dma-watch:timed] mode=1 ch=3 dad=0x03000004 src=0x02000004 val=0xCAFEBABE size=4 word=1/3 "
              "cnt_h=0x9400\n");
}

} // namespace
