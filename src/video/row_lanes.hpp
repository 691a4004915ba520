#pragma once
// 16-byte lanes for the row stages: bytes, 16-bit halves and 32-bit words,
// with the widening and narrowing steps between them written as shuffles
// (byte and word interleaves on the host's vector unit). Lane k lies at
// byte offset k x size in memory; the halves of a word are its
// little-endian halves, so the row stages take their lane paths on
// little-endian hosts only.
#include <bit>
#include <cstdint>
#include <cstring>

namespace gba {

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Halves8 __attribute__((vector_size(16)));
typedef int16_t SignedHalves8 __attribute__((vector_size(16)));
typedef uint32_t Words4 __attribute__((vector_size(16)));
typedef uint64_t Doubles2 __attribute__((vector_size(16)));

constexpr bool kLanePaths = std::endian::native == std::endian::little;

template <typename V>
inline V load_lanes(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
inline void store_lanes(void* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// Eight bytes into lanes 0-7, lanes 8-15 zero.
inline Bytes16 load_bytes8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return Bytes16(Doubles2{v, 0});
}

// Bytes 0-7 of v widened to 16-bit halves, `top` bytes 0-7 above them:
// zero bytes extend, the vector itself repeats a byte mask.
inline Halves8 widen_to_halves(Bytes16 v, Bytes16 top) {
    return Halves8(__builtin_shufflevector(v, top, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}

// Bytes 0-7 of v widened to words, lanes 0-3 in `low` and 4-7 in `high`.
// Two byte interleaves and two half interleaves; a mask (top = v) or a zero
// top shares the second byte interleave.
inline void widen_to_words(Bytes16 v, Bytes16 top, Words4& low, Words4& high) {
    const Halves8 halves = widen_to_halves(v, top), tops = widen_to_halves(top, top);
    low = Words4(__builtin_shufflevector(halves, tops, 0, 8, 1, 9, 2, 10, 3, 11));
    high = Words4(__builtin_shufflevector(halves, tops, 4, 12, 5, 13, 6, 14, 7, 15));
}

// The low and the high halves of eight words. On SSE2 a signed pack of
// halves sign-extended (or of high halves below 0x8000) is exact and
// shorter than the shuffle.
inline Halves8 low_halves(Words4 a, Words4 b) {
#if defined(__SSE2__)
    typedef int32_t SignedWords4 __attribute__((vector_size(16)));
    return Halves8(__builtin_ia32_packssdw128((SignedWords4(a << 16) >> 16), (SignedWords4(b << 16) >> 16)));
#else
    return __builtin_shufflevector(Halves8(a), Halves8(b), 0, 2, 4, 6, 8, 10, 12, 14);
#endif
}
// Every word below 2^31.
inline Halves8 high_halves(Words4 a, Words4 b) {
#if defined(__SSE2__)
    typedef int32_t SignedWords4 __attribute__((vector_size(16)));
    return Halves8(__builtin_ia32_packssdw128(SignedWords4(a >> 16), SignedWords4(b >> 16)));
#else
    return __builtin_shufflevector(Halves8(a), Halves8(b), 1, 3, 5, 7, 9, 11, 13, 15);
#endif
}

// Every lane of a equals that of b.
inline bool same_lanes(Halves8 a, Halves8 b) {
#if defined(__SSE2__)
    typedef char Chars16 __attribute__((vector_size(16)));
    return __builtin_ia32_pmovmskb128(Chars16(a == b)) == 0xFFFF;
#else
    const Doubles2 differ = Doubles2(a ^ b);
    return !(differ[0] | differ[1]);
#endif
}

inline uint64_t little_endian64(uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The eight nibbles of a 4-bit tile row, texel k (bits 4k) to byte k.
inline uint64_t spread_nibbles(uint32_t texels) {
    uint64_t t = texels;
    t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
    t = (t | (t << 8)) & 0x00FF00FF00FF00FFull;
    return (t | (t << 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// The texels of an 8 x 8 tile's row at `row` in VRAM, texel k in byte k
// (bits 8k): four bytes of 4-bit texels or eight of 8-bit ones.
template <bool Colour256>
inline uint64_t tile_row_texels(const uint8_t* vram, uint32_t row) {
    if constexpr (Colour256) {
        uint64_t texels;
        std::memcpy(&texels, vram + row, 8);
        return little_endian64(texels);
    } else {
        uint32_t texels;
        std::memcpy(&texels, vram + row, 4);
        if constexpr (std::endian::native == std::endian::big) texels = __builtin_bswap32(texels);
        return spread_nibbles(texels);
    }
}

// out[i] = palette[indices[i] & Mask] for i < count (a multiple of 8),
// eight colours stored at a time: a later read of the row as lanes at the
// same columns is then served from those stores, not stalled behind eight
// narrow ones. Eight equal byte indices (a bitmap's run of one colour)
// take one look-up, and the eights after them that equal them none;
// otherwise each colour goes into its lane straight from palette RAM, not
// through a register and a merge tree. (Runs of wider indices, text entries
// and row words, are too rare to pay for the test.)
template <uint32_t Mask, typename Index>
inline void palette_row(const Index* indices, const uint16_t* palette, uint16_t* out, uint32_t count) {
    constexpr uint32_t mask = Mask;
    for (uint32_t i = 0; i < count; i += 8) {
        const Index* in = indices + i; // constant offsets below, no index sums
        auto at = [&](uint32_t k) { return palette[in[k] & mask]; };
        if constexpr (kLanePaths) {
            if constexpr (sizeof(Index) == 1) {
                const uint64_t entries = load_lanes<uint64_t>(in);
                if (entries == (entries & 0xFF) * 0x0101010101010101ull) {
                    const Halves8 colour = Halves8{} + at(0);
                    store_lanes(out + i, colour);
                    for (; i + 8 < count && load_lanes<uint64_t>(indices + i + 8) == entries; i += 8)
                        store_lanes(out + i + 8, colour);
                    continue;
                }
            }
            Halves8 v = {};
#pragma GCC unroll 8
            for (uint32_t k = 0; k < 8; ++k) v[k] = at(k);
            store_lanes(out + i, v);
        } else {
            for (uint32_t k = 0; k < 8; ++k) out[i + k] = at(k);
        }
    }
}

// The texels of an 8 x 8 tile's row at `row` in VRAM as lanes: texel k in
// lane k, or in lane 7 - k when `mirrored`; lanes 8-15 zero. False, with
// `lanes` unset, when all eight are transparent. A 4-bit row's nibbles are
// split into low and high texels and interleaved; mirrored, its bytes are
// reversed and the high texel goes first.
template <bool Colour256>
inline bool tile_row_lanes(const uint8_t* vram, uint32_t row, bool mirrored, Bytes16& lanes) {
    if constexpr (kLanePaths && !Colour256) {
        uint32_t texels;
        std::memcpy(&texels, vram + row, 4);
        if (!texels) return false;
        if (mirrored) texels = __builtin_bswap32(texels);
        const Bytes16 v = Bytes16(Words4{texels, 0, 0, 0});
        const Bytes16 low = v & 15, high = (v >> 4) & 15;
        lanes = mirrored ? __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)
                         : __builtin_shufflevector(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        return true;
    }
    uint64_t texels = tile_row_texels<Colour256>(vram, row);
    if (!texels) return false;
    if (mirrored) texels = __builtin_bswap64(texels);
    if constexpr (kLanePaths) {
        lanes = Bytes16(Doubles2{texels, 0});
    } else {
        lanes = Bytes16{};
        for (int k = 0; k < 8; ++k) lanes[k] = uint8_t(texels >> (8 * k));
    }
    return true;
}

} // namespace gba
