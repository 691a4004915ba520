/*
 * Computes the checksum eight bytes at a time from tables worked out at compile time, then
 * finishes the last zero to seven bytes singly. Empty input gives 0.
 */
#include "common/crc32.hpp"

#include "common/little_endian.hpp"

namespace tolvane {

namespace {

// Eight bytes fold in eight independent look-ups, one in each row.
constexpr Crc32Tables make_tables() {
    Crc32Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    // Each row pushes the row before it through one more zero byte.
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

// Built by the compiler: no run-time initialisation.
constexpr Crc32Tables kCrcTables = make_tables();

} // namespace

const Crc32Tables& crc32_tables() { return kCrcTables; }

uint32_t crc32(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const auto& t = kCrcTables;
    uint32_t crc = 0xFFFFFFFFu;
    for (; size >= 8; bytes += 8, size -= 8) {
        // The running register overlaps the first four bytes only. The lowest byte still has seven
        // bytes after it, hence row 7, while the last byte has none and uses row 0.
        const uint32_t lo = load_le32(bytes) ^ crc;
        const uint32_t hi = load_le32(bytes + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; size > 0; ++bytes, --size) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

} // namespace tolvane
