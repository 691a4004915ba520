// Flash command sequences and their effect on the raw image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/save_media.hpp"

namespace {

using gba::GbaSaveMedia;

// The first two writes of a command, in this order. They change no data themselves; they only move
// the chip to the state where the next write at 0x5555 is taken as a command.
void unlock(GbaSaveMedia& m) {
    m.flash_write8(0x5555, 0xAA);
    m.flash_write8(0x2AAA, 0x55);
}

// Three writes in all. After A0 the next write is the data byte, after B0 the bank number, and
// after 80 a second unlock has to follow.
void command(GbaSaveMedia& m, uint8_t cmd) {
    unlock(m);
    m.flash_write8(0x5555, cmd);
}

// The offset is relative to the selected bank, so reaching the upper 64 KiB needs a bank select
// first.
void program(GbaSaveMedia& m, uint32_t offset, uint8_t value) {
    command(m, 0xA0);
    m.flash_write8(offset, value);
}

// Six writes: command 80, a second unlock, then the final value. With 0x30 the offset picks the
// sector; with 0x10 it has to be 0x5555.
void erase(GbaSaveMedia& m, uint32_t offset, uint8_t final_value) {
    command(m, 0x80);
    unlock(m);
    m.flash_write8(offset, final_value);
}

GbaSaveMedia filled_flash(uint64_t size, uint8_t value) {
    GbaSaveMedia m;
    m.configure_flash(size);
    // Sized from the chip rather than from the argument, so the load covers the whole array even
    // where the configured size differs from the one asked for.
    std::vector<uint8_t> image(m.flash_size, value);
    // EXPECT, because ASSERT macros return without a value and can't be used in a function that
    // returns one.
    EXPECT_TRUE(m.load_flash(image.data(), image.size()));
    return m;
}

TEST(Flash, ConfigureSetsSizeBanksAndDevice) {
    // Just 65536 gives the small chip; 0 and 32768 both end up as 128 KiB.
    const struct { uint64_t asked, size; uint32_t banks; uint8_t device; } cases[] = {
        {65536, 65536, 1, 0x1C}, {131072, 131072, 2, 0x09}, {0, 131072, 2, 0x09}, {32768, 131072, 2, 0x09}};
    for (const auto& c : cases) {
        GbaSaveMedia m;
        m.configure_flash(c.asked);
        EXPECT_EQ(m.flash_size, c.size);
        EXPECT_EQ(m.flash.size(), c.size);
        EXPECT_EQ(m.flash_bank_count, c.banks);
        EXPECT_EQ(m.flash_device_id, c.device);
        EXPECT_EQ(m.flash_manufacturer_id, 0xC2);
        EXPECT_EQ(m.flash_read8(0x1234), 0xFFu);
    }
}

TEST(Flash, ChipIdModeReturnsMakerThenDevice) {
    const struct { uint64_t size; uint32_t device; } cases[] = {{65536, 0x1C}, {131072, 0x09}};
    for (const auto& c : cases) {
        // The fill differs from both ID bytes and from 0xFF, so array data can't pass for an ID
        // reply or the reverse.
        GbaSaveMedia m = filled_flash(c.size, 0x33);
        command(m, 0x90);
        EXPECT_TRUE(m.flash_id_mode);
        EXPECT_EQ(m.flash_read8(0), 0xC2u);
        EXPECT_EQ(m.flash_read8(1), c.device);
        EXPECT_EQ(m.flash_read8(0x10000), 0xC2u);  // offset taken modulo 64 KiB
        // Past the two ID bytes all 32 bits are set, unlike an erased byte, which reads as 0xFF.
        EXPECT_EQ(m.flash_read8(2), 0xFFFFFFFFu);
        m.flash_write8(0x1234, 0xF0);  // F0 anywhere leaves ID mode
        EXPECT_FALSE(m.flash_id_mode);
        EXPECT_EQ(m.flash_read8(0), 0x33u);
        EXPECT_EQ(m.flash_read8(1), 0x33u);
    }
}

TEST(Flash, CommandsStillWorkInIdMode) {
    GbaSaveMedia m = filled_flash(65536, 0xFF);
    command(m, 0x90);
    program(m, 0x0040, 0x12);
    EXPECT_TRUE(m.flash_id_mode);
    // Looks at the array directly, since flash_read8 doesn't show it in ID mode.
    EXPECT_EQ(m.flash[0x40], 0x12);
    EXPECT_EQ(m.flash_read8(0x40), 0xFFFFFFFFu);
}

TEST(Flash, ProgramReplacesTheByte) {
    GbaSaveMedia m = filled_flash(65536, 0x0F);
    // ANDing would leave 0x0F & 0xF3 = 0x03, so reading back 0xF3 shows the old bits play no part.
    program(m, 0x1234, 0xF3);
    EXPECT_EQ(m.flash_read8(0x1234), 0xF3u);  // replaced, not ANDed
    EXPECT_EQ(m.flash_state, 0);
    EXPECT_EQ(m.write_count, 1u);
    EXPECT_TRUE(m.dirty);
    program(m, 0x1234, 0xF3);
    // Programming the value already there isn't counted.
    EXPECT_EQ(m.write_count, 1u);
    // In program state F0 is data, not a reset.
    program(m, 0x2000, 0xF0);
    EXPECT_EQ(m.flash_read8(0x2000), 0xF0u);
    EXPECT_EQ(m.write_count, 2u);
    // Only the programmed bytes differ in the image.
    std::vector<uint8_t> expected(65536, 0x0F);
    expected[0x1234] = 0xF3;
    expected[0x2000] = 0xF0;
    EXPECT_EQ(m.flash_image(), expected);
}

TEST(Flash, SectorEraseClearsFourKiBOfTheCurrentBank) {
    GbaSaveMedia m = filled_flash(131072, 0x00);
    // Any offset inside a sector selects it: 0x3123 falls in 0x3000-0x3FFF. The erase counts as
    // one write, not as 4096.
    erase(m, 0x3123, 0x30);
    EXPECT_EQ(m.write_count, 1u);
    EXPECT_TRUE(m.dirty);
    const std::vector<uint8_t> image = m.flash_image();
    for (uint32_t i = 0; i < image.size(); ++i) {
        const bool erased = i >= 0x3000 && i < 0x4000;
        // ASSERT stops at the first wrong byte instead of reporting thousands.
        ASSERT_EQ(image[i], erased ? 0xFF : 0x00) << std::hex << i;
    }
    // In bank 1 the same sector lies 64 KiB further up.
    command(m, 0xB0);
    m.flash_write8(0, 1);
    // 0x10000 + 0xF000 = 0x1F000, the last sector of the chip. The checks cover both its ends, the
    // byte just below it and the same offset in bank 0.
    erase(m, 0xF000, 0x30);
    EXPECT_EQ(m.flash[0x1F000], 0xFF);
    EXPECT_EQ(m.flash[0x1FFFF], 0xFF);
    EXPECT_EQ(m.flash[0x1EFFF], 0x00);
    EXPECT_EQ(m.flash[0xF000], 0x00);
}

TEST(Flash, ChipEraseNeedsTheFinal10At5555) {
    GbaSaveMedia m = filled_flash(131072, 0x00);
    erase(m, 0x1234, 0x10);  // wrong address: no effect
    EXPECT_EQ(m.write_count, 0u);
    EXPECT_EQ(m.flash_image(), std::vector<uint8_t>(131072, 0x00));
    EXPECT_EQ(m.flash_state, 0);
    erase(m, 0x5555, 0x10);
    EXPECT_EQ(m.write_count, 1u);
    EXPECT_EQ(m.flash_image(), std::vector<uint8_t>(131072, 0xFF));  // both banks
}

TEST(Flash, BankSelectMapsTheUpper64KiB) {
    GbaSaveMedia m = filled_flash(131072, 0x00);
    command(m, 0xB0);
    m.flash_write8(0, 1);
    EXPECT_EQ(m.flash_bank, 1);
    // The two ends of the 64 KiB window: in bank 1 they land at 65536 and 65536 + 0xFFFF = 131071.
    program(m, 0x0000, 0xAB);
    program(m, 0xFFFF, 0xCD);
    EXPECT_EQ(m.flash[65536], 0xAB);
    EXPECT_EQ(m.flash[131071], 0xCD);
    EXPECT_EQ(m.flash[0], 0x00);
    EXPECT_EQ(m.flash_read8(0), 0xABu);
    command(m, 0xB0);
    m.flash_write8(0, 2);  // only the low bit selects
    EXPECT_EQ(m.flash_bank, 0);
    EXPECT_EQ(m.flash_read8(0), 0x00u);

    GbaSaveMedia small = filled_flash(65536, 0x00);
    command(small, 0xB0);
    small.flash_write8(0, 1);
    EXPECT_EQ(small.flash_bank, 0);  // a 64 KiB chip has one bank
    // With the bank held at 0 the byte stays inside the 65536-byte array.
    program(small, 0x10, 0x77);
    EXPECT_EQ(small.flash[0x10], 0x77);
}

TEST(Flash, MalformedSequencesFallBackWithoutEffect) {
    GbaSaveMedia m = filled_flash(65536, 0x00);
    const struct { uint32_t a1; uint8_t v1; uint32_t a2; uint8_t v2; } broken[] = {
        {0x5555, 0xAA, 0x2AAB, 0x55},  // second unlock at the wrong address
        {0x5555, 0xAA, 0x2AAA, 0x56},  // wrong second unlock value
        {0x5554, 0xAA, 0x2AAA, 0x55},  // first unlock at the wrong address
    };
    for (const auto& b : broken) {
        m.flash_write8(b.a1, b.v1);
        m.flash_write8(b.a2, b.v2);
        // Had the broken unlock been accepted, this would start a program and the next write would
        // put 0x42 at 0x100.
        m.flash_write8(0x5555, 0xA0);
        m.flash_write8(0x0100, 0x42);
        EXPECT_EQ(m.flash[0x100], 0x00);
        // The rows share one chip, so each has to leave it idle for the next.
        EXPECT_EQ(m.flash_state, 0);
    }
    unlock(m);
    m.flash_write8(0x4444, 0xA0);  // command at the wrong address
    m.flash_write8(0x0100, 0x42);
    EXPECT_EQ(m.flash[0x100], 0x00);
    // F0 in the middle of a sequence resets it.
    unlock(m);
    m.flash_write8(0x5555, 0xF0);
    EXPECT_EQ(m.flash_state, 0);
    // Idle data writes change nothing.
    m.flash_write8(0x0200, 0x99);
    EXPECT_EQ(m.flash[0x200], 0x00);
    EXPECT_EQ(m.write_count, 0u);
}

TEST(Flash, LoadEndsIdModeAndSelectsBank0) {
    GbaSaveMedia m = filled_flash(131072, 0x00);
    command(m, 0xB0);
    m.flash_write8(0, 1);
    command(m, 0x90);
    // Leaves a command half entered, so the load has bank, ID mode and sequence state to reset at
    // once.
    unlock(m);
    // Shorter than the chip: bytes 0-999 come from the image, and the rest become 0xFF although
    // they held 0x00 before.
    std::vector<uint8_t> image(1000, 0x5A);
    ASSERT_TRUE(m.load_flash(image.data(), image.size()));
    EXPECT_FALSE(m.flash_id_mode);
    EXPECT_EQ(m.flash_bank, 0);
    EXPECT_EQ(m.flash_state, 0);
    EXPECT_EQ(m.flash_read8(999), 0x5Au);
    EXPECT_EQ(m.flash_read8(1000), 0xFFu);
}

} // namespace
