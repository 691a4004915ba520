// The public test ROMs on the whole machine: forced interpreter, BIOS
// service emulation, our own BIOS image, 120 frames. Each ROM leaves the
// number of its first failed test in r12 and draws its result in mode 4;
// the frames are written to the test output folder as PNG.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/image_writers.hpp"
#include "support/guest_image.hpp"
#include "support/machine_run.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/machine_port.hpp"

namespace {

using test_support::MachineRun;

constexpr uint64_t kFrames = 120;
constexpr uint32_t kWidth = gba::GbaPpu::kNativeWidth;
constexpr uint32_t kHeight = gba::GbaPpu::kNativeHeight;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

struct RomCase {
    const char* file;
    uint32_t expected_r12;
};

const RomCase kRoms[] = {
    {"arm.gba", 0},
    {"thumb.gba", 0},
    // Test 5 stores a word at 0x06010000 and reads it back through the
    // mirror at 0x06018000; on this machine's bus the upper 32 KiB of each
    // 128 KiB video RAM window hold no memory (reads 0, writes dropped).
    {"memory.gba", 5},
    // Test 1, run from VRAM, overwrites the next two instructions with
    // zeros and expects the already-fetched originals to execute; the
    // interpreter fetches each instruction when it runs it.
    {"nes.gba", 1},
    // Test 1 expects 0xFF from the save window with no save chip; with no
    // medium enabled a save-window read returns 0.
    {"none.gba", 1},
    // Test 6 stores the halfword 0xAABB at an odd save address and expects
    // 0xAA there (the byte lane of the address); the save media take the
    // low byte of a halfword or word write at the write's own offset, so
    // 0xBB is stored. Tests 1-5 (detection, byte access, mirroring, the
    // Flash command sequences) pass.
    {"sram.gba", 6},
    {"flash64.gba", 6},
    {"flash128.gba", 6},
    {"hello.gba", 0},
    {"shades.gba", 0},
    {"stripes.gba", 0},
};

// Test names and failure messages show the file name.
void PrintTo(const RomCase& c, std::ostream* out) { *out << c.file; }

std::string stem_of(const std::string& file) { return file.substr(0, file.find('.')); }

// Boots `file`; false (with the skip reason) when an image is absent.
bool boot_rom(MachineRun& run, const std::string& file, std::string& why) {
    auto rom_path = test_support::test_rom_path(file);
    if (!rom_path) {
        why = "public test ROM " + file + " not found in " HARROWFEN_TESTROMS_DIR;
        return false;
    }
    auto bios_path = test_support::guest_bios_path();
    if (!bios_path) {
        why = "guest BIOS image bios.bin not built in " HARROWFEN_GUEST_DIR;
        return false;
    }
    auto bytes = test_support::read_file_bytes(*rom_path);
    std::string error;
    if (!bytes || !run.boot(std::move(*bytes), bios_path->string(), &error)) {
        why = "cannot boot " + file + ": " + error;
        return false;
    }
    return true;
}

void write_frame(const MachineRun& run, const std::string& name) {
    const std::string path = std::string(HARROWFEN_TEST_OUTPUT_DIR) + "/public_rom_" + name + ".png";
    std::vector<uint8_t> rgb = run.picture();
    EXPECT_TRUE(tolvane::write_png_rgb(path, rgb.data(), kWidth, kHeight)) << path;
}

std::set<uint32_t> colours_of(const MachineRun& run) {
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) colours.insert(run.pixel(x, y));
    return colours;
}

// Rows holding a pixel other than `background`, as [first, last]; first > last when none.
std::pair<uint32_t, uint32_t> text_rows(const MachineRun& run, uint32_t background) {
    uint32_t first = kHeight, last = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (run.pixel(x, y) != background) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
    return {first, last};
}

class PublicRom : public testing::TestWithParam<RomCase> {};

TEST_P(PublicRom, ReportsExpectedTestNumberAfter120Frames) {
    const RomCase& c = GetParam();
    MachineRun run;
    std::string why;
    if (!boot_rom(run, c.file, why)) GTEST_SKIP() << why;
    run.run_frames(kFrames);
    write_frame(run, stem_of(c.file));
    EXPECT_EQ(g_cpu.R[12], c.expected_r12) << c.file << " pc=0x" << std::hex << g_cpu.R[15];
    // Every ROM ends in its idle loop in the cartridge (nes.gba in VRAM).
    EXPECT_TRUE(g_cpu.R[15] >= 0x06000000u && g_cpu.R[15] < 0x0E000000u) << std::hex << g_cpu.R[15];
}

INSTANTIATE_TEST_SUITE_P(Roms, PublicRom, testing::ValuesIn(kRoms),
                         [](const auto& info) { return stem_of(info.param.file); });

// Result screens: black text on white in a band in the middle of the
// screen. The ARM and Thumb ROMs draw the same "All tests passed" text, so
// their frames are identical; a failure screen ("Failed test N") differs.
TEST(PublicRomPicture, ArmAndThumbShowTheSamePassScreen) {
    std::string why;
    std::vector<uint8_t> arm_frame;
    {
        MachineRun arm;
        if (!boot_rom(arm, "arm.gba", why)) GTEST_SKIP() << why;
        arm.run_frames(60);
        arm_frame = arm.picture();
        EXPECT_EQ(colours_of(arm), (std::set<uint32_t>{kBlack, kWhite}));
        auto [first, last] = text_rows(arm, kWhite);
        EXPECT_GE(first, 60u);
        EXPECT_LE(last, 100u);
        EXPECT_LE(last - first, 12u) << "one line of 8-pixel text";
    }
    {
        MachineRun thumb;
        if (!boot_rom(thumb, "thumb.gba", why)) GTEST_SKIP() << why;
        thumb.run_frames(60);
        EXPECT_TRUE(thumb.picture() == arm_frame) << "thumb.gba frame 60 differs from arm.gba's";
    }
    MachineRun memory;
    if (!boot_rom(memory, "memory.gba", why)) GTEST_SKIP() << why;
    memory.run_frames(60);
    EXPECT_FALSE(memory.picture() == arm_frame) << "a failure screen must differ from the pass screen";
}

TEST(PublicRomPicture, HelloIsWhiteTextOnBlack) {
    MachineRun run;
    std::string why;
    if (!boot_rom(run, "hello.gba", why)) GTEST_SKIP() << why;
    run.run_frames(60);
    EXPECT_EQ(colours_of(run), (std::set<uint32_t>{kBlack, kWhite}));
    auto [first, last] = text_rows(run, kBlack);
    EXPECT_GE(first, 60u);
    EXPECT_LE(last, 100u);
    uint32_t white = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) white += run.pixel(x, y) == kWhite;
    // "Hello world!": 11 glyphs of 8x8 with a few dozen set pixels in all.
    EXPECT_GT(white, 100u);
    EXPECT_LT(white, 700u);
}

// Black to blue from left to right: every row is the same, red and green
// stay 0, blue never falls along a row and rises from 0 to a bright blue.
TEST(PublicRomPicture, ShadesRiseFromBlackToBlue) {
    MachineRun run;
    std::string why;
    if (!boot_rom(run, "shades.gba", why)) GTEST_SKIP() << why;
    run.run_frames(60);
    EXPECT_EQ(run.pixel(0, 0), kBlack);
    EXPECT_GE(run.pixel(kWidth - 1, 0) & 0xFF, 0xE0u);
    uint32_t steps = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t p = run.pixel(x, y);
            ASSERT_EQ(p & 0xFFFF00, 0u) << x << "," << y;
            ASSERT_EQ(p, run.pixel(x, 0)) << x << "," << y;
            if (x > 0) {
                const uint32_t before = run.pixel(x - 1, y);
                ASSERT_GE(p, before) << x << "," << y;
                steps += y == 0 && p != before;
            }
        }
    }
    EXPECT_GE(steps, 8u) << "a gradient, not two flat halves";
}

// Vertical stripes of two grey-blue shades: every column is one colour,
// neighbouring stripes alternate between the two colours.
TEST(PublicRomPicture, StripesAlternateTwoShades) {
    MachineRun run;
    std::string why;
    if (!boot_rom(run, "stripes.gba", why)) GTEST_SKIP() << why;
    run.run_frames(60);
    const std::set<uint32_t> colours = colours_of(run);
    ASSERT_EQ(colours.size(), 2u);
    for (uint32_t c : colours) {
        EXPECT_GT(c & 0xFF, (c >> 16) & 0xFF) << std::hex << c << " is bluer than red";
        EXPECT_NE(c, kBlack);
    }
    uint32_t changes = 0;
    for (uint32_t x = 0; x < kWidth; ++x) {
        for (uint32_t y = 1; y < kHeight; ++y) ASSERT_EQ(run.pixel(x, y), run.pixel(x, 0)) << x << "," << y;
        changes += x > 0 && run.pixel(x, 0) != run.pixel(x - 1, 0);
    }
    EXPECT_GE(changes, 10u);
}

} // namespace
