/*
 * Checks the ring that records register accesses, first from one thread and then with a reader
 * running beside the writer. Both tests derive each record's contents from its running index, so a
 * record can be verified from its position alone. The ring and its count are shared by the whole
 * process, so each test continues from the current count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "machine/mmio_capture.hpp"

namespace {

// The switch is read once, so it is set before any test runs.
const bool kCaptureOn = (setenv("TOLVANE_MMIO_CAP", "1", 1), true);

void record(uint64_t i) {
    gba::mmio_capture_record(i * 3, 0x04000000u + uint32_t(i & 0x3FF), uint32_t(i), 2, uint32_t(i ^ 0x5A5A));
}

TEST(MmioCapture, RingKeepsNewestRecords) {
    ASSERT_TRUE(kCaptureOn && gba::mmio_capture_enabled());
    uint64_t base = gba::mmio_capture_count();
    // Recording up to 300000 overfills the ring of 262144 records, so the oldest one left is
    // 300000 - 262144 = 37856.
    for (uint64_t i = base; i < 300000; ++i) record(i);
    ASSERT_EQ(gba::mmio_capture_count(), 300000u);
    EXPECT_EQ(gba::mmio_capture_first(), 37856u);

    std::vector<gba::MmioCaptureRecord> out(16);
    uint64_t start = 0;
    // Index 0 has been overwritten, so the read moves up to the oldest record and reports that
    // index through start.
    EXPECT_EQ(gba::mmio_capture_read(0, 16, out.data(), &start), 16u);
    EXPECT_EQ(start, 37856u);
    EXPECT_EQ(out[0].value, 37856u);
    EXPECT_EQ(out[0].cycle, 37856u * 3);
    EXPECT_EQ(out[0].pc, 37856u ^ 0x5A5A);

    EXPECT_EQ(gba::mmio_capture_read(299990, 16, out.data(), &start), 10u);
    EXPECT_EQ(out[9].value, 299999u);
    EXPECT_EQ(gba::mmio_capture_read(300000, 16, out.data(), &start), 0u);
    EXPECT_EQ(start, 300000u);
    EXPECT_EQ(gba::mmio_capture_read(0, 0, out.data(), &start), 0u);
    EXPECT_EQ(gba::mmio_capture_read(0, 16, nullptr, &start), 0u);
}

// A diagnostics thread reading while the guest thread records only ever sees
// whole records, in order.
TEST(MmioCapture, ConcurrentReaderSeesConsistentRecords) {
    uint64_t base = gba::mmio_capture_count();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> bad{0};
    std::thread reader([&] {
        std::vector<gba::MmioCaptureRecord> out(1024);
        while (!done.load()) {
            uint64_t start = 0;
            uint64_t n = gba::mmio_capture_read(gba::mmio_capture_first(), out.size(), out.data(), &start);
            for (uint64_t k = 0; k < n; ++k) {
                const auto& r = out[k];
                // The writer may overtake the requested index before the copy, so the expected
                // contents follow from the returned start.
                uint64_t i = start + k;
                if (r.value != uint32_t(i) || r.cycle != i * 3 || r.pc != (uint32_t(i) ^ 0x5A5A)) ++bad;
            }
        }
    });
    for (uint64_t i = base; i < base + 2000000; ++i) record(i);
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0u);
}

} // namespace
