#pragma once
// The console's 16 KiB boot ROM, supplied by the user. Reads of
// 0x0000-0x3FFF go through here; an image that failed its checks reads as 0.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gba {

constexpr uint32_t kBiosSize = 0x4000;

class GbaBiosImage {
public:
    bool loaded = false;
    std::array<uint8_t, kBiosSize> data{};
    std::string sha1_text;  // lowercase hex of data once a load reached the digest check

    // expected: a lowercase SHA-1 text, or empty to accept any image. error
    // (may be null) receives the message of a failed load.
    bool load(const uint8_t* bytes, uint64_t size, std::string_view expected, std::string* error);
    bool load_file(const std::string& path, std::string_view expected, std::string* error);
    bool verify_sha1(std::string_view expected, std::string* error);

    uint8_t read8(uint32_t offset) const {
        return loaded && offset < kBiosSize ? data[offset] : 0;
    }
    uint16_t read16(uint32_t offset) const {
        if (!loaded || offset >= kBiosSize - 1) return 0;
        return uint16_t(data[offset] | data[offset + 1] << 8);
    }
    uint32_t read32(uint32_t offset) const {
        if (!loaded || offset >= kBiosSize - 3) return 0;
        return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
               uint32_t(data[offset + 3]) << 24;
    }

private:
    void clear();
};

} // namespace gba
