/*
 * Checks how a BIOS image is accepted, refused and read, using a made-up 16,384-byte pattern with
 * a known SHA-1. The same checks run on bytes from memory and on files written to the test
 * directory, and each refusal is matched against its exact error text. A load sets the loaded flag
 * and the digest text, and the reads depend on that flag, so a refused image yields zeros. The
 * last test loads the project's own built BIOS and looks at two of its instructions.
 */
#include "machine/bios_image.hpp"
#include "support/guest_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using gba::GbaBiosImage;

// (i * 7 + 3) & 0xFF over 16,384 bytes, and its SHA-1 (sha1sum).
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The value depends on the index alone, so a shorter pattern is a prefix of a longer one. The
    // first 16,384 bytes of pattern(16385) therefore still hash to kPatternSha1.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}
constexpr const char* kPatternSha1 = "9e5183039cd61fc886521b789462ea1f012d7476";

std::string write_temp(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = std::string(HARROWFEN_TEST_BINARY_DIR) + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

TEST(BiosImage, LoadsAnyImageWithEmptyExpectedDigest) {
    auto bytes = pattern(16384);
    auto bios = std::make_unique<GbaBiosImage>();
    std::string error = "untouched";
    ASSERT_TRUE(bios->load(bytes.data(), bytes.size(), "", &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(bios->loaded);
    EXPECT_EQ(bios->sha1_text, kPatternSha1);
    EXPECT_TRUE(bios->load(bytes.data(), bytes.size(), kPatternSha1, nullptr));
}

TEST(BiosImage, RefusalsFromMemory) {
    auto bytes = pattern(16385);
    std::string upper = kPatternSha1;
    for (char& c : upper) c = char(std::toupper(c));
    struct Case { const char* what; const uint8_t* data; uint64_t size; std::string expected; std::string error; };
    const Case cases[] = {
        {"short", bytes.data(), 16383, "", "BIOS size mismatch: expected 16384 bytes, got 16383"},
        {"long", bytes.data(), 16385, "", "BIOS size mismatch: expected 16384 bytes, got 16385"},
        {"null", nullptr, 16384, "", "null BIOS image"},
        {"uppercase digest", bytes.data(), 16384, upper,
         std::string("BIOS SHA-1 mismatch: got ") + kPatternSha1 + " expected " + upper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bios = std::make_unique<GbaBiosImage>();
        // A good image goes in first, so each refusal has to undo a loaded state. Its first two
        // bytes are 3 and 10, so the zeros read below cannot come from the pattern.
        ASSERT_TRUE(bios->load(pattern(16384).data(), 16384, "", nullptr));
        std::string error;
        EXPECT_FALSE(bios->load(c.data, c.size, c.expected, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(bios->loaded);
        // A refused image reads as zeros even though data was filled.
        EXPECT_EQ(bios->read32(0), 0u);
        EXPECT_EQ(bios->read8(1), 0u);
        EXPECT_FALSE(bios->load(c.data, c.size, c.expected, nullptr)) << "null error text is allowed";
    }
}

TEST(BiosImage, ReadsStayInsideTheImage) {
    auto bytes = pattern(16384);
    auto bios = std::make_unique<GbaBiosImage>();
    ASSERT_TRUE(bios->load(bytes.data(), bytes.size(), "", nullptr));
    EXPECT_EQ(bios->read8(0x3FFF), bytes[0x3FFF]);
    EXPECT_EQ(bios->read16(0x3FFE), uint16_t(bytes[0x3FFE] | bytes[0x3FFF] << 8));
    // The halfword would need bytes 0x3FFF and 0x4000. A read that crosses the end gives 0 as a
    // whole, not the half that exists.
    EXPECT_EQ(bios->read16(0x3FFF), 0u);
    EXPECT_EQ(bios->read32(0x3FFC), uint32_t(bytes[0x3FFC] | bytes[0x3FFD] << 8 | bytes[0x3FFE] << 16 | bytes[0x3FFF] << 24));
    EXPECT_EQ(bios->read32(0x3FFD), 0u);
    EXPECT_EQ(bios->read32(0x4000), 0u);
    EXPECT_EQ(bios->read8(0x4000), 0u);
    // In 32 bits 0xFFFFFFFF + 4 wraps to 3, so a bound check on the sum alone would let this
    // offset through.
    EXPECT_EQ(bios->read32(0xFFFFFFFF), 0u);
    EXPECT_EQ(bios->read32(1), uint32_t(bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[4] << 24))
        << "offsets are not aligned";
}

TEST(BiosImage, LoadFile) {
    auto bios = std::make_unique<GbaBiosImage>();
    std::string error;
    std::string missing = std::string(HARROWFEN_TEST_BINARY_DIR) + "/no_such_bios.bin";
    EXPECT_FALSE(bios->load_file(missing, "", &error));
    EXPECT_EQ(error, "open failed: " + missing);

    std::string small = write_temp("bios_16383.bin", pattern(16383));
    EXPECT_FALSE(bios->load_file(small, "", &error));
    EXPECT_EQ(error, "BIOS size mismatch: expected 16384 bytes, got 16383");

    std::string good = write_temp("bios_pattern.bin", pattern(16384));
    EXPECT_FALSE(bios->load_file(good, "0000000000000000000000000000000000000000", &error));
    EXPECT_EQ(error, std::string("BIOS SHA-1 mismatch: got ") + kPatternSha1 +
                         " expected 0000000000000000000000000000000000000000");
    EXPECT_EQ(bios->sha1_text, kPatternSha1) << "the digest text stays after a mismatch";
    EXPECT_FALSE(bios->loaded);

    // The same object takes a good file after three refusals, so a failed load leaves nothing that
    // blocks the next one.
    EXPECT_TRUE(bios->load_file(good, kPatternSha1, &error));
    EXPECT_EQ(bios->read8(5), uint8_t(5 * 7 + 3));

    // Neither a FIFO (a blocking open would wait for a writer) nor a device
    // is read.
    const std::string fifo = std::string(HARROWFEN_TEST_BINARY_DIR) + "/bios_fifo_" + std::to_string(::getpid());
    // mkfifo fails on a name that exists, so the process id keeps a leftover from another run out
    // of the way.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& special : {fifo, std::string("/dev/zero")}) {
        EXPECT_FALSE(bios->load_file(special, "", &error));
        EXPECT_EQ(error, "open failed: " + special);
    }
    ::unlink(fifo.c_str());
}

TEST(BiosImage, ProjectBiosLoads) {
    auto path = test_support::guest_bios_path();
    if (!path) GTEST_SKIP() << "guest bios.bin not built";
    auto bios = std::make_unique<GbaBiosImage>();
    std::string error;
    ASSERT_TRUE(bios->load_file(path->string(), "", &error)) << error;
    // The IRQ vector. A branch counts words from pc + 8: 0x18 + 8 + 0x42 * 4 = 0x128.
    EXPECT_EQ(bios->read32(0x18), 0xEA000042u);  // b 0x128
    // The return from the IRQ handler: lr is 4 past the return address, and the S form with pc
    // also restores CPSR from SPSR.
    EXPECT_EQ(bios->read32(0x13C), 0xE25EF004u); // subs pc, lr, #4
}

} // namespace
