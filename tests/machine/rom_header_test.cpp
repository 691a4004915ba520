/*
 * Builds small cartridge images in memory, runs parse_rom_header over them and compares the fields
 * and the verdict it returns. Most tests start from good_header, damage one part of it and parse
 * again, so a changed result can be traced to that part. The verdict is the pair of valid and
 * error; the header complement, the logo state and the save signature are reported beside it
 * without deciding it. The last two tests read real images from disk and are skipped when those
 * are absent.
 */
#include "machine/rom_header.hpp"
#include "support/guest_image.hpp"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

using gba::parse_rom_header;
using gba::RomHeader;

// A correct 192-byte header: b 0x080000C0, a non-blank logo area, title
// "TEST", game code, maker, fixed byte and complement.
std::vector<uint8_t> good_header(size_t size = 0xC0) {
    // The size must be at least 0xBE, because the writes below reach index 0xBD without a bounds
    // check. Tests that want a shorter image keep this buffer and pass a smaller size to the
    // parser.
    std::vector<uint8_t> rom(size, 0);
    const uint8_t entry[] = {0x2E, 0x00, 0x00, 0xEA};
    std::memcpy(rom.data(), entry, 4);
    // Fills the 156 logo bytes with 0x04 to 0x9F, so none of them is 0x00 or 0xFF, the two values
    // that count as blank.
    for (int i = 0x04; i < 0xA0; ++i) rom[i] = uint8_t(i);
    std::memcpy(rom.data() + 0xA0, "TEST", 4);
    std::memcpy(rom.data() + 0xAC, "ABCD", 4);
    std::memcpy(rom.data() + 0xB0, "01", 2);
    rom[0xB2] = 0x96;
    unsigned sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum += rom[i];
    // The complement makes the bytes 0xA0 to 0xBC, this byte and 0x19 add up to zero modulo 256.
    // Here the sum is 0x341, adding 0x19 gives 0x35A, and the negated low byte is 0xA6. It has to
    // be computed last, after all the fields it covers.
    rom[0xBD] = uint8_t(0u - sum - 0x19u);
    return rom;
}

// Stores the word least significant byte first, the order in which the parser assembles
// entry_word.
void set_word(std::vector<uint8_t>& rom, uint32_t word) {
    for (int i = 0; i < 4; ++i) rom[i] = uint8_t(word >> (8 * i));
}

TEST(RomHeader, GoodHeaderFields) {
    auto rom = good_header();
    RomHeader h = parse_rom_header(rom.data(), rom.size());
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.error, "");
    EXPECT_EQ(h.entry_word, 0xEA00002Eu);
    EXPECT_EQ(h.entry_point, 0x080000C0u);
    EXPECT_EQ(h.title, "TEST");
    EXPECT_EQ(h.game_code, "ABCD");
    EXPECT_EQ(h.maker_code, "01");
    EXPECT_TRUE(h.checksum_ok);
    EXPECT_TRUE(h.logo_present);
    EXPECT_EQ(h.save_type, 0);
    EXPECT_EQ(h.save_signature, "");
}

TEST(RomHeader, ShortOrNullImageHasNoHeader) {
    auto rom = good_header();
    // 191 is one byte short of the 0xC0 minimum. The null cases carry sizes that would be large
    // enough, so the pointer has to be tested separately from the size.
    for (auto [data, size] : {std::pair<const uint8_t*, uint64_t>{rom.data(), 191},
                              {nullptr, 0xC0}, {nullptr, 1u << 20}, {rom.data(), 0}}) {
        RomHeader h = parse_rom_header(data, size);
        EXPECT_FALSE(h.valid);
        EXPECT_EQ(h.error, "rom smaller than header (need at least 0xC0 bytes)");
        EXPECT_EQ(h.title, "");
        EXPECT_EQ(h.save_signature, "");
        EXPECT_EQ(h.entry_word, 0u);
    }
}

TEST(RomHeader, EntryBranch) {
    // A target is 0x08000000 + 8 plus the signed 24-bit offset times four. For 0xEA00002E that is
    // 0x08000008 + 0xB8 = 0x080000C0; for 0xEAFFFFFE the offset is -2 words, which cancels the 8.
    // Words that are no branch report target 0.
    struct Case { uint32_t word; bool branch; uint32_t target; };
    const Case cases[] = {
        {0xEA00002E, true, 0x080000C0},  // B
        {0xEB00002E, true, 0x080000C0},  // BL
        {0xEAFFFFFE, true, 0x08000000},  // b .
        {0xEA800000, true, 0x06000008},  // most negative offset wraps modulo 2^32
        {0x0A00002E, false, 0},          // BEQ
        {0xE3A00000, false, 0},          // mov r0, #0
        {0xFA00002E, false, 0},          // BLX (condition 0xF)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        auto rom = good_header();
        set_word(rom, c.word);
        RomHeader h = parse_rom_header(rom.data(), rom.size());
        EXPECT_EQ(h.entry_is_branch, c.branch);
        EXPECT_EQ(h.entry_point, c.target);
        EXPECT_EQ(h.valid, c.branch);
        EXPECT_EQ(h.error, c.branch ? "" : "entry word is not an ARM B/BL");
    }
}

// With both 0xB2 and 0xB3 wrong, only the fixed byte is reported, so that check comes first. The
// unit code shows up once the fixed byte is right again.
TEST(RomHeader, VerdictOrderAndRecordedOnlyFields) {
    auto rom = good_header();
    rom[0xB2] = 0x00;
    rom[0xB3] = 1;
    RomHeader h = parse_rom_header(rom.data(), rom.size());
    EXPECT_EQ(h.error, "fixed byte 0xB2 != 0x96");

    rom = good_header();
    rom[0xB3] = 1;
    EXPECT_EQ(parse_rom_header(rom.data(), rom.size()).error, "main unit code != 0");

    rom = good_header();
    // XOR with a non-zero value is certain to change the byte, while the computed sum stays the
    // same because 0xBD lies outside the summed range.
    rom[0xBD] ^= 0x55;
    h = parse_rom_header(rom.data(), rom.size());
    EXPECT_TRUE(h.valid) << "the complement byte is recorded, not judged";
    EXPECT_FALSE(h.checksum_ok);
    EXPECT_EQ(h.header_checksum, uint8_t(h.computed_checksum ^ 0x55));
}

TEST(RomHeader, LogoAreaBlankness) {
    struct Case { int zeros; uint8_t blank; bool present; };
    for (Case c : {Case{156, 0x00, false}, Case{156, 0xFF, false}, Case{141, 0x00, false},
                   Case{140, 0x00, true}, Case{140, 0xFF, true}}) {
        auto rom = good_header();
        // 0x5A is neither blank value, so c.zeros alone sets the number of blank bytes. The limit
        // lies between 140 and 141 of 156: with 16 other bytes the logo counts as present, with 15
        // it does not.
        for (int i = 0; i < 156; ++i) rom[0x04 + i] = i < c.zeros ? c.blank : 0x5A;
        RomHeader h = parse_rom_header(rom.data(), rom.size());
        EXPECT_EQ(h.logo_present, c.present) << c.zeros << " bytes of " << int(c.blank);
        EXPECT_TRUE(h.valid);
    }
}

TEST(RomHeader, TitleTrimsTrailingNulAndSpaceOnly) {
    // The title field is exactly 12 bytes. Shorter initialisers are padded with NUL, and the
    // expected string with a leading NUL needs an explicit length, or it would end at its first
    // character.
    struct Case { const char bytes[12]; std::string title; };
    const Case cases[] = {
        {{'A', 'B', 'C'}, "ABC"},
        {{'A', 'B', ' ', 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "AB C"},
        {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, ""},
        {{'\0', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}, std::string("\0BCDEFGHIJKL", 12)},
        {{'X', '\0', ' ', '\0'}, "X"},
    };
    for (const Case& c : cases) {
        auto rom = good_header();
        std::memcpy(rom.data() + 0xA0, c.bytes, 12);
        EXPECT_EQ(parse_rom_header(rom.data(), rom.size()).title, c.title);
    }
}

TEST(RomHeader, SaveSignatureSearchedWhateverTheVerdict) {
    auto rom = good_header(0x400);
    // The offset is a multiple of four, as the search requires. The digits after the underscore
    // and V are not part of the reported signature.
    std::memcpy(rom.data() + 0x200, "FLASH1M_V103", 12);
    rom[0xB2] = 0;
    RomHeader h = parse_rom_header(rom.data(), rom.size());
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.save_type, 3);
    EXPECT_EQ(h.save_signature, "FLASH1M_V");
    EXPECT_EQ(h.save_signature_offset, 0x200u);
}

TEST(RomHeader, PublicTestRoms) {
    struct Case { const char* file; int32_t save_type; const char* signature; };
    const Case cases[] = {{"sram.gba", 1, "SRAM_V"}, {"flash64.gba", 2, "FLASH_V"},
                          {"flash128.gba", 3, "FLASH1M_V"}, {"none.gba", 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto path = test_support::test_rom_path(c.file);
        // Skipping returns from the whole test, so the first absent file also ends the checks for
        // the files after it.
        if (!path) GTEST_SKIP() << "test ROM folder absent: " << HARROWFEN_TESTROMS_DIR;
        auto rom = test_support::read_file_bytes(*path);
        ASSERT_TRUE(rom);
        RomHeader h = parse_rom_header(rom->data(), rom->size());
        EXPECT_TRUE(h.valid) << h.error;
        EXPECT_EQ(h.entry_point, 0x080000C0u);
        EXPECT_EQ(h.title, "GBA Tests");
        EXPECT_EQ(h.game_code, "1337");
        EXPECT_EQ(h.maker_code, "JS");
        EXPECT_TRUE(h.checksum_ok);
        EXPECT_EQ(h.save_type, c.save_type);
        EXPECT_EQ(h.save_signature, c.signature);
    }
}

TEST(RomHeader, BuiltGuestImage) {
    auto path = test_support::guest_image_path("hello_loop");
    if (!path) GTEST_SKIP() << "guest image hello_loop.gba not built";
    auto rom = test_support::read_file_bytes(*path);
    // Stops here on a failed read, since the next line dereferences the result.
    ASSERT_TRUE(rom);
    RomHeader h = parse_rom_header(rom->data(), rom->size());
    EXPECT_TRUE(h.valid) << h.error;
    EXPECT_TRUE(h.checksum_ok);
    EXPECT_EQ(h.title, "HELLO_LOOP");
    EXPECT_EQ(h.entry_point, 0x080000C0u);
}

} // namespace
