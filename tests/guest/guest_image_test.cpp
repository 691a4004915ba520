// The build's guest images: cartridge header and start-up code, and the
// project's own BIOS image.
#include "support/guest_image.hpp"

#include <gtest/gtest.h>
#include <cstdint>
#include <numeric>

namespace {

using test_support::guest_bios_path;
using test_support::guest_image_path;
using test_support::read_file_bytes;

std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

class GuestCart : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestCart, HeaderIsValid) {
    auto path = guest_image_path(GetParam());
    if (!path) GTEST_SKIP() << "guest image " << GetParam() << ".gba not built";
    auto image = read_file_bytes(*path);
    ASSERT_TRUE(image);
    ASSERT_GE(image->size(), 0xC0u + 4);
    EXPECT_EQ(image->size() % 4, 0u);
    EXPECT_EQ(word_at(*image, 0), 0xEA00002Eu) << "entry is b 0x080000C0";
    EXPECT_EQ((*image)[0xB2], 0x96);
    unsigned sum = std::accumulate(image->begin() + 0xA0, image->begin() + 0xBD, 0u);
    EXPECT_EQ((*image)[0xBD], std::uint8_t(-(sum + 0x19)));
    // Complement byte as the boot code checks it: the whole range sums to 0
    // after adding 0x19.
    EXPECT_EQ(std::uint8_t(sum + (*image)[0xBD] + 0x19), 0);
    // crt0 starts with "msr cpsr_c, #0xD2".
    EXPECT_EQ(word_at(*image, 0xC0), 0xE321F0D2u);
}

INSTANTIATE_TEST_SUITE_P(Samples, GuestCart, ::testing::Values("hello_loop", "sum_words"));

TEST(GuestBios, VectorsAndIrqDispatcher) {
    auto path = guest_bios_path();
    if (!path) GTEST_SKIP() << "guest bios.bin not built";
    auto bios = read_file_bytes(*path);
    ASSERT_TRUE(bios);
    ASSERT_EQ(bios->size(), 16384u);
    // 0x18: b 0x128
    EXPECT_EQ(word_at(*bios, 0x18), 0xEA000000u | ((0x128 - 0x18 - 8) >> 2));
    const std::uint32_t dispatcher[] = {
        0xE92D500Fu,  // stmfd sp!, {r0-r3, r12, lr}
        0xE3A00301u,  // mov r0, #0x04000000
        0xE28FE000u,  // add lr, pc, #0
        0xE510F004u,  // ldr pc, [r0, #-4]
        0xE8BD500Fu,  // ldmfd sp!, {r0-r3, r12, lr}
        0xE25EF004u,  // subs pc, lr, #4
    };
    for (std::size_t i = 0; i < std::size(dispatcher); ++i)
        EXPECT_EQ(word_at(*bios, 0x128 + 4 * i), dispatcher[i]) << "word " << i;
}

TEST(GuestImagePaths, AbsentFilesGiveNullopt) {
    EXPECT_FALSE(guest_image_path("no_such_program"));
    EXPECT_FALSE(test_support::existing_file("", "x"));
    EXPECT_FALSE(read_file_bytes("/nonexistent/harrowfen/file"));
}

}  // namespace
