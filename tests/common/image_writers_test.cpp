// PNG and BMP writers, checked with an independent decoder (stb_image) and by
// walking the written bytes.
#include "common/image_writers.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

std::vector<uint8_t> picture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 255 / std::max(1u, w - 1));  // red across
            p[1] = uint8_t(y * 255 / std::max(1u, h - 1));  // green down
            p[2] = uint8_t((x ^ y) * 8);
        }
    return rgb;
}

std::vector<uint8_t> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

std::string out_path(const char* name) {
    fs::create_directories(HARROWFEN_TEST_OUTPUT_DIR);
    return std::string(HARROWFEN_TEST_OUTPUT_DIR) + "/" + name;
}

// Chunk types in order and the stored-block lengths of the one IDAT.
struct PngLayout {
    std::vector<std::string> chunks;
    std::vector<uint32_t> blocks;
};

PngLayout walk_png(const std::vector<uint8_t>& file) {
    PngLayout layout;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t length = be32(&file[at]);
        std::string type(file.begin() + at + 4, file.begin() + at + 8);
        layout.chunks.push_back(type);
        if (type == "IDAT") {
            const uint8_t* z = &file[at + 8];
            EXPECT_EQ(z[0], 0x78);
            EXPECT_EQ(z[1], 0x01);
            size_t p = 2;
            for (;;) {
                uint8_t final_block = z[p];
                uint16_t len = uint16_t(z[p + 1] | z[p + 2] << 8);
                uint16_t nlen = uint16_t(z[p + 3] | z[p + 4] << 8);
                EXPECT_EQ(uint16_t(len ^ 0xFFFF), nlen);
                layout.blocks.push_back(len);
                p += 5 + len;
                if (final_block == 1) break;
                EXPECT_EQ(final_block, 0);
            }
            EXPECT_EQ(p + 4, length) << "Adler-32 closes the stream";
        }
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    return layout;
}

TEST(PngWriter, FrameDecodesToTheSamePixels) {
    auto rgb = picture(240, 160);
    std::string path = out_path("png_writer_frame.png");
    ASSERT_TRUE(write_png_rgb(path, rgb.data(), 240, 160));

    int w = 0, h = 0, channels = 0;
    stbi_uc* decoded = stbi_load(path.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + rgb.size()), rgb);
    stbi_image_free(decoded);

    auto file = read(path);
    PngLayout layout = walk_png(file);
    EXPECT_EQ(layout.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(layout.blocks, (std::vector<uint32_t>{65535, 49825}));  // 115,360 raw bytes
}

TEST(PngWriter, StoredBlockBoundaries) {
    struct Case { uint32_t w, h; std::vector<uint32_t> blocks; };
    const Case cases[] = {
        {28, 771, {65535}},     // raw data exactly 65,535 bytes
        {85, 256, {65535, 1}},  // 65,536 bytes
        {1, 1, {4}},
        {5, 0, {0}},            // no rows: one empty final block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto rgb = picture(c.w, c.h);
        std::string path = out_path("png_writer_blocks.png");
        ASSERT_TRUE(write_png_rgb(path, rgb.data(), c.w, c.h));
        auto file = read(path);
        EXPECT_EQ(walk_png(file).blocks, c.blocks);
        if (c.h == 0) {
            // Adler-32 of nothing is 1: before the IDAT CRC and the 12 bytes of IEND.
            EXPECT_EQ(be32(&file[file.size() - 20]), 1u);
            continue;
        }
        int w = 0, h = 0, n = 0;
        stbi_uc* decoded = stbi_load(path.c_str(), &w, &h, &n, 3);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + rgb.size()), rgb);
        stbi_image_free(decoded);
    }
}

TEST(BmpWriter, HeaderRowOrderAndPadding) {
    for (uint32_t w : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(w);
        const int32_t h = 3;
        auto rgb = picture(w, h);
        std::string path = out_path("bmp_writer.bmp");
        ASSERT_TRUE(write_bmp(path, rgb.data(), w, h));
        auto file = read(path);
        const uint32_t row = (w * 3 + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 54 + row * h);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(le32(&file[2]), file.size());
        EXPECT_EQ(le32(&file[10]), 54u);
        EXPECT_EQ(le32(&file[14]), 40u);
        EXPECT_EQ(le32(&file[18]), w);
        EXPECT_EQ(le32(&file[22]), uint32_t(h));
        EXPECT_EQ(file[26] | file[27] << 8, 1);
        EXPECT_EQ(file[28] | file[29] << 8, 24);
        EXPECT_EQ(le32(&file[34]), row * h);
        EXPECT_EQ(le32(&file[38]), 2835u);
        for (int32_t stored = 0; stored < h; ++stored) {
            const uint8_t* line = &file[54 + stored * row];
            const uint8_t* src = &rgb[size_t(h - 1 - stored) * w * 3];  // bottom row first
            for (uint32_t x = 0; x < w; ++x) {
                EXPECT_EQ(line[x * 3], src[x * 3 + 2]) << "blue first";
                EXPECT_EQ(line[x * 3 + 1], src[x * 3 + 1]);
                EXPECT_EQ(line[x * 3 + 2], src[x * 3]);
            }
            for (uint32_t pad = w * 3; pad < row; ++pad) EXPECT_EQ(line[pad], 0);
        }
        int dw = 0, dh = 0, n = 0;
        stbi_uc* decoded = stbi_load(path.c_str(), &dw, &dh, &n, 3);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + rgb.size()), rgb);
        stbi_image_free(decoded);
    }
}

TEST(ImageWriters, RefuseMissingFolderAndNegativeHeight) {
    auto rgb = picture(4, 4);
    std::string missing = out_path("no_such_folder") + "/picture";
    EXPECT_FALSE(write_png_rgb(missing + ".png", rgb.data(), 4, 4));
    EXPECT_FALSE(write_bmp(missing + ".bmp", rgb.data(), 4, 4));
    EXPECT_FALSE(fs::exists(out_path("no_such_folder")));

    std::string path = out_path("bmp_negative.bmp");
    fs::remove(path);
    EXPECT_FALSE(write_bmp(path, rgb.data(), 4, -4));
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(write_bmp(path, rgb.data(), 4, 0));
    EXPECT_EQ(read(path).size(), 54u) << "no rows: the header only";
}

TEST(ImageWriters, PngChunkLengthAndCrc) {
    std::vector<uint8_t> out;
    const uint8_t data[] = {1, 2, 3};
    png_write_chunk(out, "tEXt", data, 3);
    ASSERT_EQ(out.size(), 4u + 4 + 3 + 4);
    EXPECT_EQ(be32(&out[0]), 3u);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "tEXt");
    // zlib.crc32(b"tEXt\x01\x02\x03")
    EXPECT_EQ(be32(&out[11]), 0x9C1D5A57u);
    out.clear();
    png_write_chunk(out, "IEND", nullptr, 0);
    EXPECT_EQ(be32(&out[8]), 0xAE426082u);  // the well-known IEND CRC
}

} // namespace
