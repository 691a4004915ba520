/*
 * Tests the cartridge mapper that redirects 512-byte pages of the low 0x2000 bytes of ROM to other
 * ROM offsets. A reset with the ROM image decides whether the mapper is enabled. Register writes
 * then set source, target and length, a command write applies them to the page table, and
 * translation looks offsets up there. The fixture supplies a freshly reset, enabled mapper; the
 * plain tests cover the disabled one. The last test saves a mapping and loads it into mappers for
 * ROMs of equal and different size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/matrix_mapper.hpp"

namespace {

using gba::GbaMatrixMapper;

std::vector<uint8_t> rom_with_code(size_t size, char first_letter) {
    std::vector<uint8_t> rom(size, 0);
    // 0xAC is where a cartridge header keeps the first letter of its game code.
    rom[0xAC] = uint8_t(first_letter);
    return rom;
}

uint64_t translate(const GbaMatrixMapper& m, uint32_t offset, uint32_t width = 1) {
    // Starting from all ones keeps a failed translation from passing for a real offset in the
    // caller's comparison.
    uint64_t out = ~0ull;
    EXPECT_TRUE(gba::matrix_mapper_translate(m, offset, width, &out)) << std::hex << offset;
    return out;
}

// The guest's register sequence: source, target, length in 512-byte units, command.
void map_1024_bytes_from_0x400000_to_0x400(GbaMatrixMapper& m) {
    // The command goes last because it acts on the register values held at that moment. Two units
    // of 512 bytes give the 1024 in the name.
    gba::matrix_mapper_write32(m, 0x08800104, 0x00400000);
    gba::matrix_mapper_write32(m, 0x08800108, 0x400);
    gba::matrix_mapper_write32(m, 0x0880010C, 2);
    gba::matrix_mapper_write32(m, 0x08800100, 0x11);
}

class EnabledMapper : public ::testing::Test {
protected:
    void SetUp() override {
        rom = rom_with_code(0x4000000, 'M');
        gba::matrix_mapper_reset(mapper, rom.data(), rom.size());
        // A fatal failure here keeps the test body from running on a disabled mapper, which would
        // ignore its register writes.
        ASSERT_TRUE(mapper.enabled);
    }
    std::vector<uint8_t> rom;
    GbaMatrixMapper mapper;
};

TEST(MatrixMapper, EnabledOnlyForLargeRomsWithGameCodeM) {
    // The size limit is strict: exactly 0x2000000 bytes (32 MiB) stays disabled and one byte more
    // enables the mapper, provided the letter is M.
    struct Case { size_t size; char letter; bool enabled; } cases[] = {
        {0x2000000, 'M', false}, {0x2000001, 'M', true}, {0x4000000, 'M', true}, {0x4000000, 'B', false}};
    for (const Case& c : cases) {
        auto rom = rom_with_code(c.size, c.letter);
        GbaMatrixMapper m;
        gba::matrix_mapper_reset(m, rom.data(), rom.size());
        EXPECT_EQ(m.enabled, c.enabled) << c.size << ' ' << c.letter;
    }
    GbaMatrixMapper m;
    // Without an image there is no game code to read, so a sufficient size alone does not enable
    // it.
    gba::matrix_mapper_reset(m, nullptr, 0x4000000);
    EXPECT_FALSE(m.enabled);
}

TEST(MatrixMapper, DisabledMapperOnlyChecksBounds) {
    GbaMatrixMapper m;
    gba::matrix_mapper_reset(m, nullptr, 0x100);
    uint64_t out = 0;
    // The whole access must fit: 0xFC + 4 ends exactly at the size 0x100, while 0xFE + 4 = 0x102
    // is refused. Zero width and a null result pointer are refused too.
    EXPECT_TRUE(gba::matrix_mapper_translate(m, 0xFC, 4, &out));
    EXPECT_EQ(out, 0xFCu);
    EXPECT_FALSE(gba::matrix_mapper_translate(m, 0xFE, 4, &out));
    EXPECT_FALSE(gba::matrix_mapper_translate(m, 0x101, 1, &out));
    EXPECT_FALSE(gba::matrix_mapper_translate(m, 0, 0, &out));
    EXPECT_FALSE(gba::matrix_mapper_translate(m, 0, 1, nullptr));
}

TEST_F(EnabledMapper, PowerOnMapsUpperWindowHalfToOffset0x200) {
    EXPECT_EQ(translate(mapper, 0x0000), 0x0000u);
    EXPECT_EQ(translate(mapper, 0x0FFF), 0x0FFFu);
    // The upper half of the window starts at ROM offset 0x200, so 0x1FFF becomes 0x1FFF - 0x1000 +
    // 0x200 = 0x11FF. From 0x2000 on, offsets pass through unchanged.
    EXPECT_EQ(translate(mapper, 0x1000), 0x0200u);
    EXPECT_EQ(translate(mapper, 0x1FFF), 0x11FFu);
    EXPECT_EQ(translate(mapper, 0x2000), 0x2000u);
    EXPECT_EQ(mapper.source, 0x200u);
    EXPECT_EQ(mapper.target, 0x1000u);
    // This is the end of the mapped source range, 0x200 + 0x1000. The power-on mapping does not
    // add to map_count.
    EXPECT_EQ(mapper.high_water, 0x1200u);
    EXPECT_EQ(mapper.map_count, 0u);
}

TEST_F(EnabledMapper, CommandSequenceMapsPages) {
    map_1024_bytes_from_0x400000_to_0x400(mapper);
    // Target 0x400 / 512 is page 2, and 1024 bytes fill pages 2 and 3. Page 4 keeps its identity
    // value, 4 * 0x200 = 0x800.
    EXPECT_EQ(mapper.pages[2], 0x400000u);
    EXPECT_EQ(mapper.pages[3], 0x400200u);
    EXPECT_EQ(mapper.pages[4], 0x800u);
    EXPECT_EQ(mapper.map_count, 1u);
    EXPECT_EQ(mapper.high_water, 0x400400u);
    EXPECT_EQ(mapper.length, 1024u);
    // 0x604 is byte 4 of page 3, which now starts at 0x400200.
    EXPECT_EQ(translate(mapper, 0x0604, 2), 0x400204u);
}

TEST_F(EnabledMapper, HalfwordWritesReplaceLowHalfOfRegister) {
    gba::matrix_mapper_write32(mapper, 0x08800104, 0x01230000);
    gba::matrix_mapper_write16(mapper, 0x0A800106, 0x4567);  // bit 1 does not select the upper half
    // The upper half written before stays, so 0x0123 and 0x4567 join into one source value.
    EXPECT_EQ(mapper.source, 0x01234567u);
    gba::matrix_mapper_write16(mapper, 0x0880010C, 0);
    EXPECT_EQ(mapper.length, 0x1000u) << "a length of 0 is ignored";
    gba::matrix_mapper_write16(mapper, 0x0C800108, 0x0200);
    gba::matrix_mapper_write16(mapper, 0x0880010C, 1);
    gba::matrix_mapper_write16(mapper, 0x08800100, 0x01);
    EXPECT_EQ(mapper.map_count, 1u);
    // Target 0x200 is page 1. Command 0x01 maps just as 0x11 does in the helper.
    EXPECT_EQ(mapper.pages[1], 0x01234567u);
}

TEST_F(EnabledMapper, MappingOutsideWindowIsRefused) {
    // 0x100 does not start a 512-byte page. 0x1E00 + 1024 = 0x2200 and 0x1000 + 0x20 * 512 =
    // 0x5000 both run past the window's end at 0x2000.
    struct Case { uint32_t target, units; } cases[] = {{0x100, 1}, {0x1E00, 2}, {0x1000, 0x20}};
    for (const Case& c : cases) {
        // Working on a copy gives each case the power-on mapping, which is also the reference for
        // the page comparison below.
        GbaMatrixMapper m = mapper;
        gba::matrix_mapper_write32(m, 0x08800104, 0x400000);
        gba::matrix_mapper_write32(m, 0x08800108, c.target);
        gba::matrix_mapper_write32(m, 0x0880010C, c.units);
        gba::matrix_mapper_write32(m, 0x08800100, 1);
        EXPECT_EQ(m.map_count, 0u) << std::hex << c.target;
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(m.pages[i], mapper.pages[i]);
    }
    GbaMatrixMapper m = mapper;
    gba::matrix_mapper_write32(m, 0x08800100, 2);  // not a mapping command
    EXPECT_EQ(m.map_count, 0u);
}

TEST(MatrixMapper, DisabledMapperIgnoresRegisterWrites) {
    auto rom = rom_with_code(0x4000000, 'A');
    GbaMatrixMapper m;
    gba::matrix_mapper_reset(m, rom.data(), rom.size());
    gba::matrix_mapper_write32(m, 0x08800104, 0x400000);
    // An enabled mapper would hold 0x200 here from power-on, or the value just written.
    EXPECT_EQ(m.source, 0u);
}

TEST_F(EnabledMapper, SnapshotRoundTripAndSizeMismatch) {
    map_1024_bytes_from_0x400000_to_0x400(mapper);
    std::vector<uint8_t> bytes;
    tolvane::SectionWriter out(bytes);
    gba::matrix_mapper_save(mapper, out);
    ASSERT_EQ(bytes.size(), GbaMatrixMapper::kStateSize);

    std::string error;
    tolvane::SectionReader check(bytes.data(), bytes.size());
    EXPECT_TRUE(gba::matrix_mapper_check(check, error)) << error;

    GbaMatrixMapper same;
    gba::matrix_mapper_reset(same, rom.data(), rom.size());
    tolvane::SectionReader in(bytes.data(), bytes.size());
    gba::matrix_mapper_load(same, in);
    EXPECT_TRUE(in.ok);
    EXPECT_TRUE(same.enabled);
    EXPECT_EQ(same.pages[3], 0x400200u);
    EXPECT_EQ(same.map_count, 1u);

    // This ROM is also large enough and has the letter M, so its reset enables the mapper. Loading
    // a state saved for a 0x4000000-byte ROM then disables it and clears the pages, while rom_size
    // stays that of the ROM present.
    auto other_rom = rom_with_code(0x3000000, 'M');
    GbaMatrixMapper other;
    gba::matrix_mapper_reset(other, other_rom.data(), other_rom.size());
    tolvane::SectionReader in2(bytes.data(), bytes.size());
    gba::matrix_mapper_load(other, in2);
    EXPECT_FALSE(other.enabled);
    EXPECT_EQ(other.rom_size, 0x3000000u);
    EXPECT_EQ(other.length, 0x1000u);
    EXPECT_EQ(other.pages[3], 0u);

    bytes[0] = 2;
    tolvane::SectionReader bad(bytes.data(), bytes.size());
    EXPECT_FALSE(gba::matrix_mapper_check(bad, error));
    tolvane::SectionReader shortened(bytes.data(), bytes.size() - 1);
    EXPECT_FALSE(gba::matrix_mapper_check(shortened, error));
}

} // namespace
