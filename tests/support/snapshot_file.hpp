#pragma once
// Reads the tagged sections of a snapshot file as the program writes it
// (--dump-state): a 52-byte header, then tag, u32 length and payload.
#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support {

// The payload of the first section tagged `tag`; false when there is none or
// the file is cut short.
inline bool snapshot_file_section(const std::vector<uint8_t>& file, const char* tag, std::vector<uint8_t>& payload) {
    constexpr size_t kHeader = 52;
    size_t at = kHeader;
    while (at + 8 <= file.size()) {
        uint32_t length;
        std::memcpy(&length, &file[at + 4], 4);
        if (at + 8 + length > file.size()) return false;
        if (std::memcmp(&file[at], tag, 4) == 0) {
            payload.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
            return true;
        }
        at += 8 + length;
    }
    return false;
}

}  // namespace test_support
