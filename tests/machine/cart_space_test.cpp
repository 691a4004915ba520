/*
 * Checks how the bus answers accesses to the cartridge range, from the three ROM windows to the
 * save window, including the devices that take over parts of it. The tests build their own
 * fixtures, switch on the device they need, then compare bus accesses with the raw image bytes or
 * with the device's own state. The bus's unmapped_count is the second half of many answers: it
 * separates an access that something took from one that nothing did. Expectations build on the
 * writes before them in the same test, so the order of the lines matters.
 */
#include <gtest/gtest.h>

#include "machine/bus.hpp"
#include "support/bus_fixture.hpp"

namespace {

using test_support::BusFixture;

// A chip on the GPIO port that records the pin writes it sees.
struct RecordingChip : gba::GpioDevice {
    bool enabled = true;
    int writes = 0;
    uint8_t last = 0;
    bool is_enabled() const override { return enabled; }
    void write_pins(uint8_t pins) override { ++writes; last = pins; }
    // No value the GPIO test writes to 0xC4 has bit 3 set, so a set bit 3 in a read can only have
    // come from here.
    int32_t read_pin(int pin) const override { return pin == 3 ? 1 : -1; }
};

// Past the image a halfword reads as the low 16 bits of its own index, the offset into the window
// divided by two. For 0x09000202 that is 0x1000202 / 2 = 0x800101, which reads as 0x0101.
TEST(CartridgeSpace, OpenRomValuesPastTheImage) {
    BusFixture f(0x1000000);  // 16 MiB
    EXPECT_EQ(f.bus->read16(0x09000000), 0x0000);
    EXPECT_EQ(f.bus->read16(0x09000002), 0x0001);
    EXPECT_EQ(f.bus->read32(0x09000000), 0x00010000u);
    EXPECT_EQ(f.bus->read32(0x09000004), 0x00030002u);
    EXPECT_EQ(f.bus->read8(0x09000003), 0x00);
    EXPECT_EQ(f.bus->read8(0x09000202), 0x01) << "low byte of halfword index 0x800101";
    EXPECT_EQ(f.bus->read8(0x09000203), 0x01) << "next byte of the same index";
    EXPECT_EQ(f.bus->read16(0x0BFFFFFE), 0xFFFF);
    // The word starts two bytes before the end of the image. Its low half is index 0x7FFFFF,
    // giving 0xFFFF, and its high half is index 0x800000, giving 0x0000, so the address is not
    // rounded down to a word.
    EXPECT_EQ(f.bus->read32(0x08FFFFFE), 0x00008000u | 0x7FFFu) << "a word past the end is open ROM";
    EXPECT_EQ(f.bus->unmapped_count, 0u) << "open ROM is not reported";
}

TEST(CartridgeSpace, WaitStateWindowsShowTheSameRom) {
    BusFixture f;
    for (uint32_t base : {0x08000000u, 0x0A000000u, 0x0C000000u}) {
        EXPECT_EQ(f.bus->read16(base + 0x100), f.rom16(0x100)) << std::hex << base;
        EXPECT_EQ(f.bus->read32(base + 0x200), f.rom32(0x200)) << std::hex << base;
        EXPECT_EQ(f.bus->read8(base + 0x301), f.rom[0x301]) << std::hex << base;
        // For the last base this is 0x0D000200, which matches only because no EEPROM is configured
        // here.
        EXPECT_EQ(f.bus->read32(base + 0x1000200), f.bus->read32(0x09000200)) << "upper 16 MiB of each window";
    }
}

TEST(CartridgeSpace, EepromWindowWhenEnabled) {
    BusFixture f;
    EXPECT_EQ(f.bus->read16(0x0DFFFF00), 0xFF80) << "EEPROM off: open ROM, halfword index 0xFFFF80";
    EXPECT_EQ(f.bus->read16(0x0D000100), f.bus->read16(0x09000100)) << "EEPROM off: like any ROM address";
    f.bus->save_media.configure_eeprom(8192);
    EXPECT_EQ(f.bus->read16(0x0DFFFF00), 1) << "idle EEPROM answers ready";
    EXPECT_EQ(f.bus->read32(0x0D000000) >> 16, 0u) << "a word read keeps the low 16 bits";
    EXPECT_EQ(f.bus->read16(0x0C000100), f.rom16(0x100)) << "only the 0x0D window";
    f.bus->write16(0x0D000000, 1);
    // A word write sends one bit, not two, which is why the count below is 2.
    f.bus->write32(0x0D000000, 0x10001);
    ASSERT_EQ(f.bus->save_media.eeprom_bits.size(), 2u);
    EXPECT_EQ(f.bus->save_media.eeprom_bits[1], 1);
    EXPECT_EQ(f.bus->unmapped_count, 0u);
}

TEST(CartridgeSpace, GpioRegistersRouteToThePort) {
    BusFixture f;
    RecordingChip chip;
    f.bus->gpio.attach(&chip);
    EXPECT_EQ(f.bus->read8(0x080000C4), f.rom[0xC4]) << "not readable: ROM data";
    f.bus->write8(0x080000C4, 0x03);
    EXPECT_EQ(chip.writes, 1) << "writes reach the port while it is not readable";
    // The upper half, 0x0007, would land on the direction register at 0xC6 if the word were split
    // into two halfword writes.
    f.bus->write32(0x080000C4, 0x00070005);
    EXPECT_EQ(chip.writes, 2);
    EXPECT_EQ(chip.last, 0x05);
    EXPECT_EQ(f.bus->gpio.direction, 0) << "one write of the low byte only";

    f.bus->write16(0x080000C8, 1);  // readable
    f.bus->write16(0x080000C6, 0x7);
    // Direction 7 makes pins 0-2 outputs, so they show the latched 0x05, and the chip's pin 3 adds
    // 0x08. Writing the registers at 0xC6 and 0xC8 does not call the chip, whose count is still 2
    // at the end.
    EXPECT_EQ(f.bus->read8(0x080000C4), 0x0D) << "pin 3 from the chip, pins 0-2 from the latch";
    EXPECT_EQ(f.bus->read16(0x080000C6), 0x0007);
    EXPECT_EQ(f.bus->read32(0x080000C4), 0x0007000Du);
    EXPECT_EQ(f.bus->read32(0x080000C8), f.rom32(0xC8)) << "a word at 0xC8 leaves the registers";
    EXPECT_EQ(f.bus->read16(0x0A0000C8), 0x0001);

    chip.enabled = false;
    EXPECT_EQ(f.bus->read8(0x080000C4), f.rom[0xC4]);
    f.bus->write8(0x080000C4, 1);
    EXPECT_EQ(chip.writes, 2);
    EXPECT_EQ(f.bus->unmapped_count, 1u);
}

TEST(CartridgeSpace, MatrixRegistersTakeHalfwordsAndWords) {
    BusFixture f(0x2000200);
    f.rom[0xAC] = 'M';
    // The reset must come after the 'M' is stored, because it looks at the image to decide whether
    // the mapper is enabled.
    gba::matrix_mapper_reset(f.bus->matrix, f.rom.data(), f.rom.size());
    f.bus->write8(0x08800100, 0x11);
    EXPECT_EQ(f.bus->unmapped_count, 1u) << "byte writes to the block are unmapped";
    f.bus->write32(0x08800104, 0x2000000);
    f.bus->write16(0x08800108, 0x0000);
    f.bus->write16(0x0880010C, 1);
    // The command goes last, since it acts on the source, destination and size set before it. A
    // count of 1 also shows that the earlier byte write of 0x11 started nothing.
    f.bus->write16(0x08800100, 0x11);
    EXPECT_EQ(f.bus->matrix.map_count, 1u);
    EXPECT_EQ(f.bus->read16(0x08000010), f.rom16(0x2000010)) << "page 0 now shows the image's last 512 bytes";
    EXPECT_EQ(f.bus->read16(0x08800100), f.rom16(0x800100)) << "reads of the block are ROM data";
    // The reset left this page showing image offset 0x200, and remapping page 0 did not disturb
    // it.
    EXPECT_EQ(f.bus->read16(0x08001000), f.rom16(0x200));

    BusFixture plain;
    plain.bus->write16(0x08800100, 0x11);
    EXPECT_EQ(plain.bus->unmapped_count, 1u) << "disabled mapper: unmapped";
}

TEST(CartridgeSpace, SaveWindowSramAndUnmapped) {
    BusFixture f;
    EXPECT_EQ(f.bus->read8(0x0E000000), 0u);
    EXPECT_EQ(f.bus->unmapped_count, 1u);
    f.bus->save_media.configure_sram(32768);
    f.bus->write16(0x0E000002, 0x1234);
    EXPECT_EQ(f.bus->save_media.sram[2], 0x34);
    EXPECT_EQ(f.bus->save_media.sram[3], 0xFF) << "only the low byte, at the write's own offset";
    // The one byte at offset 2 fills every lane of a wider read.
    EXPECT_EQ(f.bus->read32(0x0E000002), 0x34343434u);
    EXPECT_EQ(f.bus->read16(0x0F000002), 0x3434) << "0x0F repeats the save window";
    EXPECT_EQ(f.bus->unmapped_count, 1u);
}

int g_hook_calls = 0;
// Returning 0 leaves the bus's own ROM word in place; returning 1 makes it use the replacement.
// The physical argument arrives holding the offset into the image.
int replace_one_word(uint32_t address, uint32_t, uint32_t* replacement, uint64_t* physical) {
    ++g_hook_calls;
    if (address != 0x08000400 || *physical != 0x400) return 0;
    *replacement = 366 + 64;
    return 1;
}

TEST(CartridgeSpace, WordHookReplacesOnlyWordReads) {
    BusFixture f;
    gba::g_bus_rom_word_hook = replace_one_word;
    EXPECT_EQ(f.bus->read32(0x08000400), 430u);
    EXPECT_EQ(f.bus->read32(0x08000404), f.rom32(0x404));
    EXPECT_EQ(f.bus->read16(0x08000400), f.rom16(0x400));
    // Three reads but two calls: the word at 0x404 was offered and declined, and the halfword read
    // never asked.
    EXPECT_EQ(g_hook_calls, 2);
    // The hook is a global shared by every bus, so it has to be cleared before other tests read
    // ROM words.
    gba::g_bus_rom_word_hook = nullptr;
    EXPECT_EQ(f.bus->read32(0x08000400), f.rom32(0x400));
}

} // namespace
