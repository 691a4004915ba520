/*
 * Hashes bytes as 8-byte little-endian lanes, in one call or fed in pieces, and gives the same
 * result however the bytes are split. A stream folds each whole lane into acc and holds the 0 to 7
 * bytes left over in pending until more arrive. Both ways end in finish, which mixes in the length
 * and those last bytes.
 */
#include "common/xxh64.hpp"

#include <cstring>

namespace tolvane {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

constexpr uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

inline uint64_t lane_step(uint64_t acc, const uint8_t* lane) {
    return rotl(acc + load_le64(lane) * kPrime2, 31) * kPrime1;
}

uint64_t finish(uint64_t acc, uint64_t total, const uint8_t* tail, uint32_t tail_count) {
    uint64_t h = (total * kPrime1) ^ acc;
    for (uint32_t i = 0; i < tail_count; ++i) h = rotl(h ^ (tail[i] * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

} // namespace

void Xxh64Stream::update(const void* data, size_t n) {
    total += n;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (pending_count != 0) {
        while (pending_count < 8 && n > 0) {
            pending[pending_count++] = *in++;
            --n;
        }
        // The input ran out before the lane filled, so the bytes wait in pending for the next
        // call.
        if (pending_count < 8) return;
        acc = lane_step(acc, pending);
        pending_count = 0;
    }
    for (; n >= 8; in += 8, n -= 8) acc = lane_step(acc, in);
    if (n) std::memcpy(pending, in, n);
    pending_count = uint32_t(n);
}

uint64_t Xxh64Stream::finalize() const { return finish(acc, total, pending, pending_count); }

uint64_t xxh64_bytes(const void* data, size_t n) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Must equal the starting acc of Xxh64Stream, or the two ways of hashing would disagree.
    uint64_t acc = kPrime1;
    size_t whole = n / 8 * 8;
    for (size_t at = 0; at < whole; at += 8) acc = lane_step(acc, in + at);
    return finish(acc, n, in + whole, uint32_t(n - whole));
}

} // namespace tolvane
