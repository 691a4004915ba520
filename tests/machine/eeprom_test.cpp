// Bit-serial EEPROM requests, the reply and the size taken from the requests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/save_media.hpp"

namespace {

using gba::GbaSaveMedia;
using Block = std::array<uint8_t, 8>;

// The game's side of the wire: one bit per access of the 0x0D region.
void send(GbaSaveMedia& m, uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) m.eeprom_write_bit((value >> i) & 1);
}

void write_block(GbaSaveMedia& m, uint32_t block, const Block& data) {
    send(m, 0b10, 2);
    send(m, block, m.eeprom_address_bits);
    for (uint8_t byte : data) send(m, byte, 8);
    send(m, 0, 1);  // stop bit
}

void request_read(GbaSaveMedia& m, uint32_t block) {
    send(m, 0b11, 2);
    send(m, block, m.eeprom_address_bits);
    send(m, 0, 1);
}

// The 68-bit reply: 4 dummy bits, then 64 data bits, most significant first.
Block read_reply(GbaSaveMedia& m) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.eeprom_read_bit(), 0u) << "dummy bit " << i;
    Block data{};
    for (uint8_t& byte : data)
        for (int b = 0; b < 8; ++b) byte = uint8_t((byte << 1) | m.eeprom_read_bit());
    return data;
}

Block read_block(GbaSaveMedia& m, uint32_t block) {
    request_read(m, block);
    return read_reply(m);
}

TEST(Eeprom, ConfigureTakesAddressWidthFromSize) {
    const struct { uint64_t asked, size; uint32_t bits, max_block; } cases[] = {
        {0, 8192, 14, 1023}, {512, 512, 6, 63}, {1024, 1024, 14, 127}, {8192, 8192, 14, 1023}, {9000, 8192, 14, 1023}};
    for (const auto& c : cases) {
        GbaSaveMedia m;
        m.configure_eeprom(c.asked);
        EXPECT_EQ(m.eeprom_size, c.size) << c.asked;
        EXPECT_EQ(m.eeprom_address_bits, c.bits) << c.asked;
        EXPECT_EQ(m.eeprom_max_block, c.max_block) << c.asked;
        EXPECT_EQ(m.eeprom_image(), std::vector<uint8_t>(c.size, 0xFF));
    }
}

TEST(Eeprom, IdleReadsAreTheReadySignal) {
    GbaSaveMedia m;
    m.configure_eeprom(8192);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.eeprom_read_bit(), 1u);
}

TEST(Eeprom, ReadReplyIsFourZerosThenTheBlockThenReady) {
    GbaSaveMedia m;
    m.configure_eeprom(512);
    std::vector<uint8_t> file(512, 0);
    for (int i = 0; i < 8; ++i) file[8 * 5 + i] = uint8_t(0x81 + i);
    ASSERT_TRUE(m.load_eeprom(file.data(), file.size()));
    request_read(m, 5);
    EXPECT_TRUE(m.eeprom_reading);
    EXPECT_EQ(read_reply(m), (Block{0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}));
    EXPECT_FALSE(m.eeprom_reading);
    EXPECT_EQ(m.eeprom_read_bit(), 1u);  // the 69th read
}

TEST(Eeprom, WriteThenReadReturnsTheWrittenBits) {
    const struct { uint64_t size; uint32_t address; uint32_t first_byte; } cases[] = {
        {512, 0, 0}, {512, 63, 504}, {512, 0x7F, 504},          // address ANDed with the highest block
        {8192, 0x3FFF, 8184}, {8192, 1, 8}, {8192, 0x2ABC & 1023, (0x2ABC & 1023) * 8}};
    for (const auto& c : cases) {
        GbaSaveMedia m;
        m.configure_eeprom(c.size);
        const Block data{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x80, 0x00, 0x7F};
        write_block(m, c.address, data);
        EXPECT_TRUE(m.eeprom_bits.empty());
        EXPECT_EQ(read_block(m, c.address), data);
        // Block n is bytes 8n-8n+7 of the image, first transferred bit = bit 7 of byte 0.
        const std::vector<uint8_t> image = m.eeprom_image();
        ASSERT_EQ(image.size(), c.size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + c.first_byte)) << c.address;
        EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), std::ptrdiff_t(c.size - 8));
    }
}

TEST(Eeprom, WriteCountCountsChangedBytesOnly) {
    GbaSaveMedia m;
    m.configure_eeprom(8192);
    const Block data{1, 2, 3, 0xFF, 0xFF, 6, 7, 8};
    write_block(m, 9, data);
    EXPECT_EQ(m.write_count, 6u);
    EXPECT_TRUE(m.dirty);
    m.dirty = false;
    write_block(m, 9, data);
    EXPECT_EQ(m.write_count, 6u);
    EXPECT_FALSE(m.dirty);
    Block changed = data;
    changed[7] = 9;
    write_block(m, 9, changed);
    EXPECT_EQ(m.write_count, 7u);
}

TEST(Eeprom, BadCommandsAndOverlongStreamsAreDropped) {
    GbaSaveMedia m;
    m.configure_eeprom(512);
    write_block(m, 2, Block{1, 2, 3, 4, 5, 6, 7, 8});
    const uint64_t writes = m.write_count;
    // Commands 00 and 01 are discarded after their second bit.
    send(m, 0b00, 2);
    EXPECT_TRUE(m.eeprom_bits.empty());
    send(m, 0b01, 2);
    EXPECT_TRUE(m.eeprom_bits.empty());
    // A bad command cancels a read in progress.
    request_read(m, 2);
    EXPECT_EQ(m.eeprom_read_bit(), 0u);
    send(m, 0b01, 2);
    EXPECT_FALSE(m.eeprom_reading);
    EXPECT_EQ(m.eeprom_read_bit(), 1u);
    // The stop bit's value is ignored: the request completes on its arrival.
    send(m, 0b10, 2);
    send(m, 2, 6);
    for (int i = 0; i < 8; ++i) send(m, 0xAA, 8);
    EXPECT_EQ(m.eeprom_bits.size(), 2u + 6 + 64);
    EXPECT_EQ(m.eeprom[16], 1);
    send(m, 1, 1);
    EXPECT_TRUE(m.eeprom_bits.empty());
    EXPECT_EQ(m.eeprom[16], 0xAA);
    EXPECT_EQ(m.write_count, writes + 8);
}

TEST(Eeprom, SizeFollowsTheRequestLength) {
    GbaSaveMedia m;
    m.configure_eeprom(8192);
    std::vector<uint8_t> file(8192);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i);
    ASSERT_TRUE(m.load_eeprom(file.data(), file.size()));
    m.dirty = false;
    send(m, 0b11, 2);  // a half-received request is dropped by a size change

    EXPECT_TRUE(m.eeprom_dma_request(73));  // write request of a 512-byte chip
    EXPECT_EQ(m.eeprom_size, 512u);
    EXPECT_EQ(m.eeprom_address_bits, 6u);
    EXPECT_EQ(m.eeprom_max_block, 63u);
    EXPECT_TRUE(m.eeprom_bits.empty());
    EXPECT_FALSE(m.dirty);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 512, m.eeprom));
    for (size_t i = 512; i < 8192; ++i) ASSERT_EQ(m.eeprom[i], 0xFF) << i;
    EXPECT_FALSE(m.eeprom_dma_request(9));
    EXPECT_FALSE(m.eeprom_dma_request(73));

    EXPECT_TRUE(m.eeprom_dma_request(81));  // write request of an 8 KiB chip
    EXPECT_EQ(m.eeprom_size, 8192u);
    EXPECT_EQ(m.eeprom_address_bits, 14u);
    EXPECT_EQ(m.eeprom_max_block, 1023u);
    for (size_t i = 512; i < 8192; ++i) ASSERT_EQ(m.eeprom[i], 0xFF) << i;
    EXPECT_FALSE(m.eeprom_dma_request(17));
    EXPECT_TRUE(m.eeprom_dma_request(9));  // read request of a 512-byte chip
    EXPECT_TRUE(m.eeprom_dma_request(17));

    for (uint32_t other : {0u, 1u, 8u, 10u, 16u, 18u, 64u, 72u, 80u, 0x4000u})
        EXPECT_FALSE(m.eeprom_dma_request(other)) << other;
}

TEST(Eeprom, RequestsAfterASizeChangeUseTheNewWidth) {
    GbaSaveMedia m;
    m.configure_eeprom(8192);
    ASSERT_TRUE(m.eeprom_dma_request(9));
    // 2 + 6 + 64 + 1 bits: a 512-byte chip's write request.
    write_block(m, 63, Block{9, 8, 7, 6, 5, 4, 3, 2});
    EXPECT_EQ(m.eeprom[504], 9);
    ASSERT_TRUE(m.eeprom_dma_request(17));
    // 2 + 14 + 1 bits: an 8 KiB chip's read request; the 512-byte contents are kept.
    EXPECT_EQ(read_block(m, 63), (Block{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(Eeprom, LoadClearsARequestInProgress) {
    GbaSaveMedia m;
    m.configure_eeprom(512);
    request_read(m, 1);
    send(m, 0b1, 1);
    const uint8_t byte = 0x12;
    ASSERT_TRUE(m.load_eeprom(&byte, 1));
    EXPECT_FALSE(m.eeprom_reading);
    EXPECT_TRUE(m.eeprom_bits.empty());
    EXPECT_EQ(m.eeprom_size, 512u);
    EXPECT_EQ(read_block(m, 0), (Block{0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

} // namespace
