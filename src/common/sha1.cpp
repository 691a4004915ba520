#include "common/sha1.hpp"

#include <cstring>

namespace tolvane {

namespace {

constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One step: e takes the sum, b turns by 30. Five steps in a row with the
// roles passed round leave every word in place, so nothing is copied.
template <typename F>
inline void sha1_step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t k, uint32_t w, F f) {
    e += rotl(a, 5) + f(b, c, d) + k + w;
    b = rotl(b, 30);
}

// The message schedule in a ring of 16 words: word i replaces word i - 16.
inline uint32_t sha1_next(uint32_t w[16], int i) {
    const uint32_t x = w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15];
    return w[i & 15] = rotl(x, 1);
}

// Twenty steps of one round; the first round's first sixteen take the
// block's words as they stand.
template <int First, typename F>
inline void sha1_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t w[16], uint32_t k,
                       F f) {
#pragma GCC unroll 4
    for (int i = First; i < First + 20; i += 5) {
        auto word = [&](int j) { return j < 16 ? w[j] : sha1_next(w, j); };
        sha1_step(a, b, c, d, e, k, word(i), f);
        sha1_step(e, a, b, c, d, k, word(i + 1), f);
        sha1_step(d, e, a, b, c, k, word(i + 2), f);
        sha1_step(c, d, e, a, b, k, word(i + 3), f);
        sha1_step(b, c, d, e, a, k, word(i + 4), f);
    }
}

} // namespace

void sha1_block(uint32_t state[5], const uint8_t* block) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Four rounds of 20 steps, each with its own function and constant.
    sha1_round<0>(a, b, c, d, e, w, 0x5A827999, [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); });
    sha1_round<20>(a, b, c, d, e, w, 0x6ED9EBA1, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
    sha1_round<40>(a, b, c, d, e, w, 0x8F1BBCDC,
                   [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); });
    sha1_round<60>(a, b, c, d, e, w, 0xCA62C1D6, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

Sha1Digest sha1_digest(const void* data, size_t size) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);

    // Whole blocks straight from the caller's buffer.
    size_t whole = size / 64 * 64;
    for (size_t at = 0; at < whole; at += 64) sha1_block(state, bytes + at);

    // Tail, the 0x80 marker and the bit length: one block when at most 55
    // bytes remain, else two.
    uint8_t tail[128] = {};
    size_t rest = size - whole;
    if (rest) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    size_t tail_size = rest <= 55 ? 64 : 128;
    uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = uint8_t(bits >> (8 * i));
    sha1_block(state, tail);
    if (tail_size == 128) sha1_block(state, tail + 64);

    Sha1Digest digest;
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = uint8_t(state[i] >> 24);
        digest[4 * i + 1] = uint8_t(state[i] >> 16);
        digest[4 * i + 2] = uint8_t(state[i] >> 8);
        digest[4 * i + 3] = uint8_t(state[i]);
    }
    return digest;
}

std::string sha1_hex(const Sha1Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(40, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

} // namespace tolvane
