/*
 * Covers the choice of a cartridge's save memory, from reading a type name, through finding a
 * signature in the ROM, to settling on one type, size and source. All steps share the same type
 * numbers: 0 unknown, 1 SRAM, 2 Flash 64KB, 3 Flash 128KB and 4 EEPROM. resolve_save_config takes
 * the type that detection found, lets a configured type replace it and an environment name replace
 * both, then tests the size against the winner. Failures must leave the caller's output as it was,
 * which the tests check with marker values.
 */
#include "machine/save_config.hpp"
#include "support/guest_image.hpp"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

using namespace gba;

TEST(SaveTypeName, ParsesConfigurationNamesInAnyCase) {
    struct Case { const char* name; bool ok; int32_t type; };
    // The whole name has to match apart from case. Surrounding spaces are not trimmed, and "flash"
    // alone is refused because it does not say which of the two sizes is meant.
    const Case cases[] = {
        {"FLASH1M", true, 3}, {"Sram", true, 1}, {"eeprom", true, 4}, {"flash512", true, 2},
        {" sram", false, 0}, {"flash", false, 0}, {"", false, 0}, {"sram ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -7 is no save type, so a write on the failure path would show.
        int32_t out = -7;
        EXPECT_EQ(parse_save_type_name(c.name, &out), c.ok);
        EXPECT_EQ(out, c.ok ? c.type : -7) << "out unchanged on failure";
    }
    // The name is valid here, so the refusal comes from the null output alone.
    EXPECT_FALSE(parse_save_type_name("sram", nullptr));
}

TEST(SaveTypeName, TablesOfNamesAndSizes) {
    EXPECT_STREQ(save_type_name(0), "unknown");
    EXPECT_STREQ(save_type_name(2), "Flash 64KB (512 Kbit)");
    EXPECT_STREQ(save_type_name(3), "Flash 128KB (1 Mbit)");
    // Numbers outside the table give "?" or size 0, so callers may pass an unchecked type.
    EXPECT_STREQ(save_type_name(9), "?");
    EXPECT_EQ(save_type_default_size(1), 32768u);
    EXPECT_EQ(save_type_default_size(4), 8192u);
    EXPECT_EQ(save_type_default_size(-1), 0u);
    // EEPROM is the type with two sizes, 512 and 8192, and 8192 is its default. Type 0 goes with
    // size 0, but an unknown number such as 5 is refused even with size 0.
    EXPECT_TRUE(save_size_valid(4, 512));
    EXPECT_TRUE(save_size_valid(0, 0));
    EXPECT_FALSE(save_size_valid(1, 65536));
    EXPECT_FALSE(save_size_valid(5, 0));
    EXPECT_STREQ(save_config_source_name(0), "rom-signature");
    EXPECT_STREQ(save_config_source_name(1), "game-config");
    EXPECT_STREQ(save_config_source_name(2), "environment");
    EXPECT_STREQ(save_config_source_name(3), "unknown");
}

std::vector<uint8_t> image_with(size_t size, std::initializer_list<std::pair<size_t, const char*>> texts) {
    std::vector<uint8_t> rom(size, 0xFF);
    // Copies the characters without their terminating NUL and without a bounds check, so each text
    // has to fit between its position and the end of the image.
    for (auto [at, text] : texts) std::memcpy(rom.data() + at, text, std::strlen(text));
    return rom;
}

TEST(DetectSaveType, FirstAlignedSignatureWins) {
    // Signatures count only at multiples of four, so 0x1002 is passed over, and the lowest
    // position wins whatever the type. A position is searched only if more than 16 bytes remain
    // from it: at 44 of 64 there are 20, at 48 exactly 16, and in a 17-byte image position 0 has
    // 17.
    struct Case { const char* what; std::vector<uint8_t> rom; int32_t type; uint32_t offset; const char* sig; };
    const Case cases[] = {
        {"unaligned SRAM_V is skipped", image_with(0x4000, {{0x1002, "SRAM_V"}, {0x2000, "FLASH_V"}}), 2, 0x2000, "FLASH_V"},
        {"lower position wins", image_with(0x4000, {{0x3000, "EEPROM_V"}, {0x1000, "SRAM_V"}}), 1, 0x1000, "SRAM_V"},
        {"FLASH512_V", image_with(0x4000, {{0x100, "FLASH512_V"}}), 2, 0x100, "FLASH512_V"},
        {"FLASH1M_V", image_with(0x4000, {{0x104, "FLASH1M_V"}}), 3, 0x104, "FLASH1M_V"},
        {"third and fourth words of a row of four", image_with(0x4000, {{0x1008, "SRAM_V"}, {0x200C, "FLASH_V"}}), 1,
         0x1008, "SRAM_V"},
        {"a letter alone in a row of four", image_with(0x4000, {{0x1004, "S"}, {0x2008, "EEPROM_V"}}), 4, 0x2008,
         "EEPROM_V"},
        {"at 44 of 64", image_with(64, {{44, "EEPROM_V"}}), 4, 44, "EEPROM_V"},
        {"at 48 of 64 not searched", image_with(64, {{48, "EEPROM_V"}}), 0, 0, ""},
        {"16 bytes are never searched", image_with(16, {{0, "SRAM_V"}}), 0, 0, ""},
        {"17 bytes: position 0 is", image_with(17, {{0, "SRAM_V"}}), 1, 0, "SRAM_V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t offset = 0;
        std::string sig;
        EXPECT_EQ(detect_save_type(c.rom.data(), c.rom.size(), &offset, &sig), c.type);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(sig, c.sig);
        // Both outputs are optional, and leaving them out does not change the type found.
        EXPECT_EQ(detect_save_type(c.rom.data(), c.rom.size(), nullptr, nullptr), c.type);
    }
    // The size claims a megabyte, so the null pointer itself has to be caught before anything is
    // read.
    EXPECT_EQ(detect_save_type_checked(nullptr, 1 << 20, nullptr, nullptr), 0);
    // Whatever word of the search it sits at.
    for (size_t at = 0x1000; at < 0x1040; at += 4) {
        // The 16 positions from 0x1000 to 0x103C put the text at each word of four successive
        // 16-byte rows, so a search that handles several words at once cannot miss one of them.
        const std::vector<uint8_t> rom = image_with(0x4000, {{at, "FLASH_V"}});
        uint32_t offset = 0;
        EXPECT_EQ(detect_save_type(rom.data(), rom.size(), &offset, nullptr), 2) << at;
        EXPECT_EQ(offset, at);
    }
}

TEST(DetectSaveType, PublicTestRoms) {
    struct Case { const char* file; int32_t type; };
    const Case cases[] = {{"sram.gba", 1}, {"flash64.gba", 2}, {"flash128.gba", 3}, {"none.gba", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto path = test_support::test_rom_path(c.file);
        // The first absent file skips the whole test, not just its own row.
        if (!path) GTEST_SKIP() << "test ROM folder absent: " << HARROWFEN_TESTROMS_DIR;
        auto rom = test_support::read_file_bytes(*path);
        ASSERT_TRUE(rom);
        EXPECT_EQ(detect_save_type_checked(rom->data(), rom->size(), nullptr, nullptr), c.type);
    }
}

// One call and its outcome. A null env means no override is given, an empty config_type means the
// game configuration names no type, and size 0 asks for the default of the chosen type. expect
// lists type, size and source, where source is 0 for the ROM, 1 for the configuration and 2 for
// the environment.
struct ResolveCase {
    const char* what;
    int32_t rom_type;
    std::optional<int32_t> config_type;
    uint64_t size;
    const char* env;
    bool ok;
    SaveConfig expect;
    const char* error;
};

TEST(ResolveSaveConfig, PrecedenceAndSizes) {
    // A name from the environment that is not recognised is an error, not a reason to fall back to
    // the ROM. An explicit size is tested against the winning type: 131072 would not suit the
    // configured SRAM, but it fits flash1m, which replaces it.
    const ResolveCase cases[] = {
        {"environment beats the ROM", 3, std::nullopt, 0, "eeprom", true, {4, 8192, 2}, ""},
        {"unknown environment name", 3, std::nullopt, 0, "nvram", false, {},
         "unknown TOLVANE_SAVE_TYPE=\"nvram\" (expected sram|eeprom|flash512|flash1m)"},
        {"empty environment value", 1, std::nullopt, 0, "", false, {},
         "unknown TOLVANE_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
        {"config eeprom 512", 0, 4, 512, nullptr, true, {4, 512, 1}, ""},
        {"config eeprom 1024", 0, 4, 1024, nullptr, false, {},
         "save size 1024 is incompatible with EEPROM (expected 512 or 8192)"},
        {"nothing at all", 0, std::nullopt, 0, nullptr, true, {0, 0, 0}, ""},
        {"size without a type", 0, std::nullopt, 8192, nullptr, false, {},
         "save size 8192 is incompatible with unknown (expected 0)"},
        {"environment agrees with size", 1, 1, 131072, "flash1m", true, {3, 131072, 2}, ""},
        {"environment clashes with size", 1, std::nullopt, 65536, "flash1m", false, {},
         "save size 65536 is incompatible with Flash 128KB (1 Mbit) (expected 131072)"},
        {"ROM signature default size", 2, std::nullopt, 0, nullptr, true, {2, 65536, 0}, ""},
        {"config type out of range", 0, 9, 0, nullptr, false, {},
         "save size 0 is incompatible with ? (expected 0)"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Markers that no successful result contains, so both a missing write and an unwanted one
        // can be seen.
        SaveConfig out{-1, 99, -1};
        std::string error = "untouched";
        EXPECT_EQ(resolve_save_config(c.rom_type, c.config_type, c.size, c.env, &out, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.type, c.expect.type);
            EXPECT_EQ(out.size, c.expect.size);
            EXPECT_EQ(out.source, c.expect.source);
            // Success leaves the error text alone, so callers should go by the return value and
            // not by an empty string.
            EXPECT_EQ(error, "untouched");
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(out.type, -1) << "out unchanged on failure";
        }
    }
    std::string error;
    // The same inputs succeed in the "nothing at all" row, so only the null output can cause this
    // failure.
    EXPECT_FALSE(resolve_save_config(0, std::nullopt, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, "save configuration output is null");
}

} // namespace
