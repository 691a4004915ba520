#pragma once
// A PNG file read back as RGB24 for the picture checks. stb_image's
// implementation is compiled by the test file that includes this (it
// defines STB_IMAGE_IMPLEMENTATION before the include).
#include <stb/stb_image.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

struct PngPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Width and height 0 when the file cannot be read.
inline PngPicture read_png(const std::filesystem::path& path) {
    PngPicture png;
    int channels = 0;
    uint8_t* data = stbi_load(path.string().c_str(), &png.width, &png.height, &channels, 3);
    if (!data) return {};
    png.rgb.assign(data, data + size_t(png.width) * png.height * 3);
    stbi_image_free(data);
    return png;
}

} // namespace test_support
