#pragma once
// Sampling a rotated or scaled background at a texture position in 1/256
// texel: the texel under it, or, with smoothing (the affine filter), the
// bilinear mix of the four texels around it where all four are opaque.
// The native line routines and the high-resolution frame share it.
#include <algorithm>
#include <cstdint>

namespace gba {

// Narrows the steps [k0, k1) to exactly those k whose position a + k p
// (1/256 texel) lies in texels [lo, hi): floor((a + k p) / 256) in [lo, hi).
// k0 >= k1 afterwards when there is none.
inline void narrow_to_texels(int64_t a, int64_t p, int64_t lo, int64_t hi, int& k0, int& k1) {
    // Floor and ceiling of n / d for d > 0.
    auto floor_div = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((d - 1 - n) / d); };
    auto ceil_div = [&](int64_t n, int64_t d) { return -floor_div(-n, d); };
    const int64_t low = lo * 256, last = hi * 256 - 1; // positions low..last
    int64_t from = k0, to = k1;
    if (p > 0) {
        from = std::max(from, ceil_div(low - a, p));
        to = std::min(to, floor_div(last - a, p) + 1);
    } else if (p < 0) {
        from = std::max(from, ceil_div(a - last, -p));
        to = std::min(to, floor_div(a - low, -p) + 1);
    } else if (a < low || a > last) {
        to = from;
    }
    if (from >= to) {
        k1 = k0;
        return;
    }
    k0 = int(from);
    k1 = int(to);
}

// The three 5-bit channels of a colour in 21-bit lanes (bits 0, 21 and 42),
// so that one multiply-add weighs all three.
constexpr uint64_t colour_lanes(uint32_t colour) {
    return (colour & 31) | (uint64_t((colour >> 5) & 31) << 21) | (uint64_t((colour >> 10) & 31) << 42);
}

// Each channel (c00 (256 - fx)(256 - fy) + c10 fx (256 - fy) + c01 (256 - fx) fy
// + c11 fx fy + 32768) >> 16 of the four texels' lanes; bit 15 clear.
inline uint16_t bilinear_colour(uint64_t l00, uint64_t l10, uint64_t l01, uint64_t l11, uint32_t fx, uint32_t fy) {
    const uint64_t mixed = l00 * ((256 - fx) * (256 - fy)) + l10 * (fx * (256 - fy)) + l01 * ((256 - fx) * fy) +
                           l11 * (fx * fy) + 0x200001000008000ull; // 32768 in every lane
    return uint16_t(((mixed >> 16) & 31) | (((mixed >> 37) & 31) << 5) | (((mixed >> 58) & 31) << 10));
}

// The colour a size x size map (size a power of two) shows at (u, v): -1
// for none. index(tx, ty) gives the palette index of a texel (0:
// transparent), colour(i) its colour and lanes(i) its colour_lanes. A
// position off a map that does not wrap shows nothing; with smoothing the
// neighbours to the right and below wrap with the map, and where one lies
// off a map that does not wrap, or is transparent, the texel's own colour
// (bit 15 kept) is shown.
template <bool Smoothing, typename Index, typename Colour, typename Lanes>
inline int32_t affine_texel_colour(int64_t u, int64_t v, uint32_t size, bool wrap, Index&& index, Colour&& colour,
                                   Lanes&& lanes) {
    const int64_t mask = int64_t(size) - 1;
    int64_t tx = u >> 8, ty = v >> 8;
    if (wrap) {
        tx &= mask;
        ty &= mask;
    } else if (tx < 0 || ty < 0 || tx > mask || ty > mask) {
        return -1;
    }
    const uint32_t i00 = index(uint32_t(tx), uint32_t(ty));
    if (i00 == 0) return -1;
    if constexpr (!Smoothing) {
        return colour(i00);
    } else {
        int64_t tx1 = tx + 1, ty1 = ty + 1;
        if (wrap) {
            tx1 &= mask;
            ty1 &= mask;
        } else if (tx1 > mask || ty1 > mask) {
            return colour(i00);
        }
        const uint32_t i10 = index(uint32_t(tx1), uint32_t(ty)), i01 = index(uint32_t(tx), uint32_t(ty1));
        const uint32_t i11 = index(uint32_t(tx1), uint32_t(ty1));
        if (i10 == 0 || i01 == 0 || i11 == 0) return colour(i00);
        return bilinear_colour(lanes(i00), lanes(i10), lanes(i01), lanes(i11), uint32_t(u & 255), uint32_t(v & 255));
    }
}

} // namespace gba
