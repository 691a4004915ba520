// SRAM access and the battery images of all three media.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/save_media.hpp"

namespace {

using gba::GbaSaveMedia;

// i * 7 alone repeats every 256 bytes; adding i >> 8 makes neighbouring pages differ by one. With
// seed 3, byte 0 is 3 and byte 256 is 4, so data copied to the wrong page is noticed.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

TEST(SaveMedia, ConstructionLeavesEveryMediumOff) {
    GbaSaveMedia media;
    EXPECT_FALSE(media.sram_enabled);
    EXPECT_FALSE(media.flash_enabled);
    EXPECT_FALSE(media.eeprom_enabled);
    // All 32 bits are set for a chip that is off. An erased byte on a chip that is on reads as
    // 0xFF, so the caller can tell the two apart.
    EXPECT_EQ(media.sram_read8(0), 0xFFFFFFFFu);
    EXPECT_EQ(media.flash_read8(0), 0xFFFFFFFFu);
    EXPECT_EQ(media.eeprom_read_bit(), 1u);
    // Writes to a medium that is off must leave no trace at all: no count, no dirty flag, no
    // pending EEPROM bit and no step of the Flash command sequence.
    media.sram_write8(0, 1);
    media.flash_write8(0x5555, 0xAA);
    media.eeprom_write_bit(1);
    EXPECT_EQ(media.write_count, 0u);
    EXPECT_FALSE(media.dirty);
    EXPECT_TRUE(media.eeprom_bits.empty());
    EXPECT_EQ(media.flash_state, 0);
    EXPECT_FALSE(media.eeprom_dma_request(9));
    const uint8_t byte = 0;
    // The pointer and the length are valid, so the refusal can only come from the medium being
    // off.
    EXPECT_FALSE(media.load_sram(&byte, 1));
    EXPECT_FALSE(media.load_flash(&byte, 1));
    EXPECT_FALSE(media.load_eeprom(&byte, 1));
    EXPECT_TRUE(media.sram_image().empty());
    EXPECT_TRUE(media.flash_image().empty());
    EXPECT_TRUE(media.eeprom_image().empty());
}

// Only 32768 and 65536 are kept as asked. Anything else becomes 32 KiB, including 131072, which is
// a valid size for Flash but not for SRAM.
TEST(SaveMedia, SramSizeFallsBackTo32KiB) {
    const struct { uint64_t asked, size; } cases[] = {
        {0, 32768}, {12345, 32768}, {32768, 32768}, {65536, 65536}, {131072, 32768}};
    for (const auto& c : cases) {
        GbaSaveMedia media;
        media.configure_sram(c.asked);
        EXPECT_EQ(media.sram_size, c.size) << c.asked;
        EXPECT_EQ(media.sram.size(), c.size) << c.asked;
        EXPECT_EQ(media.sram_read8(0), 0xFFu);
    }
}

// The offset wraps at the chip size: 0x9234 reads byte 0x1234 and 0x1FFFFFF reads byte 0x7FFF on
// 32 KiB. On 64 KiB, 0x8000 is a byte of its own and only 0x18000 mirrors it.
TEST(SaveMedia, SramOffsetsBeyondTheChipMirror) {
    const struct { uint64_t size; uint32_t write_at, read_at; } cases[] = {
        {32768, 0, 0x8000}, {32768, 0x1234, 0x9234}, {32768, 0x7FFF, 0x1FFFFFF}, {65536, 5, 0x10005},
        {65536, 0x8000, 0x18000}};
    for (const auto& c : cases) {
        GbaSaveMedia media;
        media.configure_sram(c.size);
        media.sram_write8(c.write_at, 0x5A);
        EXPECT_EQ(media.sram_read8(c.read_at), 0x5Au) << std::hex << c.read_at;
        EXPECT_EQ(media.sram[c.write_at], 0x5A);
    }
    GbaSaveMedia media;
    media.configure_sram(32768);
    media.sram_write8(0x8001, 0x11);  // a mirrored write lands on byte 1
    EXPECT_EQ(media.sram[1], 0x11);
}

TEST(SaveMedia, SramEqualWriteChangesNothing) {
    GbaSaveMedia media;
    media.configure_sram(32768);
    // The erased chip already holds 0xFF here, so this write is equal too. Counting it would mark
    // the medium dirty although its battery image has not changed.
    media.sram_write8(10, 0xFF);
    EXPECT_EQ(media.write_count, 0u);
    EXPECT_FALSE(media.dirty);
    media.sram_write8(10, 0x42);
    media.sram_write8(10, 0x42);
    EXPECT_EQ(media.write_count, 1u);
    EXPECT_TRUE(media.dirty);
}

// Configures the medium of one battery layout and returns its size.
struct Medium {
    const char* name;
    uint64_t size;
    // Pointers to member functions let one loop run the same steps on SRAM, Flash and EEPROM. All
    // three media must therefore keep these signatures.
    void (GbaSaveMedia::*configure)(uint64_t);
    bool (GbaSaveMedia::*load)(const uint8_t*, uint64_t);
    std::vector<uint8_t> (GbaSaveMedia::*image)() const;
};

const Medium kMedia[] = {
    {"SRAM 32 KiB", 32768, &GbaSaveMedia::configure_sram, &GbaSaveMedia::load_sram, &GbaSaveMedia::sram_image},
    {"SRAM 64 KiB", 65536, &GbaSaveMedia::configure_sram, &GbaSaveMedia::load_sram, &GbaSaveMedia::sram_image},
    {"Flash 64 KiB", 65536, &GbaSaveMedia::configure_flash, &GbaSaveMedia::load_flash, &GbaSaveMedia::flash_image},
    {"Flash 128 KiB", 131072, &GbaSaveMedia::configure_flash, &GbaSaveMedia::load_flash, &GbaSaveMedia::flash_image},
    {"EEPROM 512 B", 512, &GbaSaveMedia::configure_eeprom, &GbaSaveMedia::load_eeprom, &GbaSaveMedia::eeprom_image},
    {"EEPROM 8 KiB", 8192, &GbaSaveMedia::configure_eeprom, &GbaSaveMedia::load_eeprom, &GbaSaveMedia::eeprom_image},
};

TEST(SaveMedia, BatteryImageOfFullSizeRoundTrips) {
    for (const Medium& m : kMedia) {
        GbaSaveMedia media;
        (media.*m.configure)(m.size);
        const std::vector<uint8_t> file = pattern(m.size, 3);
        // Set by hand to show that a successful load clears it: the memory then equals the file,
        // and there is nothing to write back.
        media.dirty = true;
        ASSERT_TRUE((media.*m.load)(file.data(), file.size())) << m.name;
        EXPECT_FALSE(media.dirty) << m.name;
        EXPECT_EQ((media.*m.image)(), file) << m.name;
    }
}

TEST(SaveMedia, ShortBatteryImageLeavesTheRestErased) {
    for (const Medium& m : kMedia) {
        GbaSaveMedia media;
        (media.*m.configure)(m.size);
        // One byte more than half, so the end falls just past the middle. For the 128 KiB Flash
        // that is 65537 bytes, which reaches one byte into bank 1.
        const std::vector<uint8_t> file = pattern(m.size / 2 + 1, 9);
        ASSERT_TRUE((media.*m.load)(file.data(), file.size())) << m.name;
        std::vector<uint8_t> expected(m.size, 0xFF);
        std::copy(file.begin(), file.end(), expected.begin());
        EXPECT_EQ((media.*m.image)(), expected) << m.name;
    }
    // A 512-byte file in an 8 KiB EEPROM fills bytes 0-511 and keeps the size.
    GbaSaveMedia media;
    media.configure_eeprom(8192);
    const std::vector<uint8_t> file = pattern(512, 1);
    ASSERT_TRUE(media.load_eeprom(file.data(), file.size()));
    // The file's length must not turn the chip into a 512-byte one, because the size also decides
    // how many address bits a request has, 6 or 14.
    EXPECT_EQ(media.eeprom_size, 8192u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), media.eeprom));
    for (size_t i = 512; i < 8192; ++i) ASSERT_EQ(media.eeprom[i], 0xFF) << i;
}

TEST(SaveMedia, OversizedOrNullBatteryImageIsRefusedWithNothingChanged) {
    for (const Medium& m : kMedia) {
        GbaSaveMedia media;
        (media.*m.configure)(m.size);
        const std::vector<uint8_t> before = pattern(m.size, 5);
        ASSERT_TRUE((media.*m.load)(before.data(), before.size()));
        media.dirty = false;
        const uint64_t writes = media.write_count;

        // One byte over the limit is the smallest file that has to be refused; the full-size test
        // above covers the largest that is accepted.
        const std::vector<uint8_t> too_large = pattern(m.size + 1, 77);
        EXPECT_FALSE((media.*m.load)(too_large.data(), too_large.size())) << m.name;
        // A null pointer is refused here because the length is not 0. With length 0 it is accepted
        // and erases the medium, as the empty-image test shows.
        EXPECT_FALSE((media.*m.load)(nullptr, 1)) << m.name;
        EXPECT_EQ((media.*m.image)(), before) << m.name;
        EXPECT_FALSE(media.dirty) << m.name;  // nothing for the flusher to write back
        EXPECT_EQ(media.write_count, writes);
    }
    // The case of a 40,000-byte file offered to a 32 KiB SRAM.
    GbaSaveMedia media;
    media.configure_sram(32768);
    media.sram_write8(7, 0x70);
    const std::vector<uint8_t> file(40000, 0x00);
    EXPECT_FALSE(media.load_sram(file.data(), file.size()));
    EXPECT_EQ(media.sram_read8(7), 0x70u);
    EXPECT_EQ(media.sram_read8(8), 0xFFu);
    EXPECT_TRUE(media.dirty);  // the game's unflushed write is still pending
}

TEST(SaveMedia, EmptyBatteryImageGivesAnErasedMedium) {
    for (const Medium& m : kMedia) {
        GbaSaveMedia media;
        (media.*m.configure)(m.size);
        // Filled first, so that the 0xFF bytes afterwards come from the empty load and not from
        // configuring the chip.
        const std::vector<uint8_t> old = pattern(m.size, 2);
        ASSERT_TRUE((media.*m.load)(old.data(), old.size()));
        ASSERT_TRUE((media.*m.load)(nullptr, 0)) << m.name;
        EXPECT_EQ((media.*m.image)(), std::vector<uint8_t>(m.size, 0xFF)) << m.name;
    }
}

TEST(SaveMedia, SramImageHoldsWhatTheGameWrote) {
    GbaSaveMedia media;
    media.configure_sram(32768);
    std::vector<uint8_t> expected(32768, 0xFF);
    // The values run from 0 to 45, so none equals the erased 0xFF and each write changes its byte.
    // With the mirrored write below, that gives the count of 17.
    for (uint32_t i = 0; i < 16; ++i) {
        media.sram_write8(0x100 + i, uint8_t(i * 3));
        expected[0x100 + i] = uint8_t(i * 3);
    }
    media.sram_write8(0x8000 + 0x7FFF, 0x01);  // through the mirror
    expected[0x7FFF] = 0x01;
    EXPECT_EQ(media.sram_image(), expected);
    EXPECT_EQ(media.write_count, 17u);

    // The image loads back into a fresh chip unchanged.
    GbaSaveMedia next;
    next.configure_sram(32768);
    ASSERT_TRUE(next.load_sram(expected.data(), expected.size()));
    EXPECT_EQ(next.sram_read8(0x105), 15u);
}

} // namespace
