// Arithmetic BIOS services with the cycle counts of the BIOS's own loops.
#include "machine/bios_services.hpp"

#include <bit>

namespace gba {
namespace {

// A negative value has its top bit set and so counts 0; zero counts 32.
uint32_t clz_of(int32_t v) { return v < 0 ? 0 : uint32_t(std::countl_zero(uint32_t(v))); }

// Cycles of one multiply by the significant bytes of the product's pattern.
uint32_t mc(uint32_t v) {
    // True when every bit from `from` up is equal, so small negative values are cheap too:
    // 0xFFFFFF80 costs 1, 0x00012345 costs 3.
    auto all_same = [v](int from) {
        uint32_t top = v >> from;
        return top == 0 || top == (0xFFFFFFFFu >> from);
    };
    if (all_same(8)) return 1;
    if (all_same(16)) return 2;
    if (all_same(24)) return 3;
    return 4;
}

int32_t asr(uint32_t v, int n) { return int32_t(v) >> n; }
uint32_t neg(uint32_t v) { return 0u - v; }

// Signed division truncated toward zero; 0x80000000 / -1 gives 0x80000000.
int32_t quotient(int32_t n, int32_t d) {
    if (n == INT32_MIN && d == -1) return INT32_MIN;
    return n / d;
}

} // namespace

BiosMathResult bios_div(int32_t n, int32_t d) {
    if (d == 0) {
        // Division by zero yields 1 or -1 by the sign of n, with n as the remainder. For n = 5,
        // three significant bits cost 13 * 3 + 11 = 50 cycles.
        if (n >= 0) return {1, uint32_t(n), 1, n == 0 ? 24u : 13 * (32 - clz_of(n)) + 11};
        return {0xFFFFFFFFu, uint32_t(n), 1, 427};
    }
    // Caught before the division, which would overflow in C++.
    if (n == INT32_MIN && d == -1) return {0x80000000u, 0, 0x80000000u, 24};
    int32_t q = n / d;
    int32_t r = n - q * d;
    uint32_t abs_q = q < 0 ? neg(uint32_t(q)) : uint32_t(q);
    uint32_t cycles = 24;
    if (n != 0) {
        // The gap in leading zeros sets the cost: 100 / 7 gives 29 - 25 = 4, so 63 cycles.
        int32_t k = int32_t(clz_of(d)) - int32_t(clz_of(n));
        if (k < 1) k = 1;
        cycles = 13 * uint32_t(k) + 11;
    }
    return {uint32_t(q), uint32_t(r), abs_q, cycles};
}

BiosMathResult bios_sqrt(uint32_t x) {
    if (x == 0) return {0, 0, 0, 53};
    uint32_t c = 15, r = 1;
    if (x != 1) {
        uint32_t t = x;
        // Finds a first estimate not below the root: for x = 100, r doubles to 16 while t halves
        // to 6.
        do {
            t >>= 1;
            r *= 2;
            c += 6;
        } while (r < t);
    }
    const uint32_t h = x >> 1;
    for (;;) {
        c += 6;
        // Long division of x by r. The divisor doubles only while it is at most x / 2, so it
        // cannot wrap, then steps back down to r, adding one quotient bit per step: 100 / 16 gives
        // 6.
        uint32_t d = r;
        for (;;) {
            c += 5;
            if (h < d) break;
            if (h == d) { d *= 2; break; }
            d *= 2;
        }
        uint32_t e = x, q = 0;
        for (;;) {
            q *= 2;
            c += 8;
            if (e >= d) { q += 1; e -= d; }
            if (d == r) break;
            d >>= 1;
        }
        // Averages r with x / r until it stops falling: 16, 11, 10 for x = 100. The 64-bit sum
        // keeps the carry.
        uint32_t m = uint32_t((uint64_t(r) + q) >> 1);
        if (m < r) r = m;
        else break;
    }
    return {r, 0, 0, c};
}

BiosMathResult bios_arctan(int32_t tangent) {
    static constexpr uint32_t kTerms[] = {0x390, 0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
    const uint32_t t = uint32_t(tangent);
    uint32_t p = t * t;
    uint32_t cycles = 37 + mc(p);
    const uint32_t a = neg(uint32_t(asr(p, 14)));
    uint32_t b = 0xA9;
    // Evaluates a polynomial in -t * t by Horner's rule, with 0x4000 as 1.0. A tangent of 0x4000
    // ends with b = 0x8000 and the angle 0x2000, an eighth of a turn.
    for (uint32_t k : kTerms) {
        p = a * b;
        cycles += mc(p);
        b = uint32_t(asr(p, 14)) + k;
    }
    uint32_t r0 = uint32_t(int32_t(int16_t(uint16_t(uint32_t(asr(t * b, 16))))));
    return {r0, a, b, cycles};
}

BiosMathResult bios_arctan2(int32_t x, int32_t y, uint32_t r1_in) {
    if (y == 0) return {x < 0 ? 0x8000u : 0u, r1_in, 0x170, 11};
    if (x == 0) return {y > 0 ? 0x4000u : 0xC000u, r1_in, 0x170, 11};

    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    const int32_t nx = int32_t(neg(ux)), ny = int32_t(neg(uy));
    auto t_over_y = [&] { return quotient(int32_t(ux << 14), y); };
    auto t_over_x = [&] { return quotient(int32_t(uy << 14), x); };
    int32_t t;
    uint32_t base;
    bool subtract;  // R0 = base - atan(t), else base + atan(t)
    // Each branch divides the smaller magnitude by the larger, so the tangent stays within 1.0
    // unless the shift by 14 wraps. For x = 1, y = -1, t is -0x4000 and the result 0x10000 -
    // 0x2000 = 0xE000.
    if (y > 0 && x > 0) {
        if (y > x) { t = t_over_y(); base = 0x4000; subtract = true; }
        else { t = t_over_x(); base = 0; subtract = false; }
    } else if (y > 0) {
        if (y > nx) { t = t_over_y(); base = 0x4000; subtract = true; }
        else { t = t_over_x(); base = 0x8000; subtract = false; }
    } else if (x > 0) {
        if (x >= ny) { t = t_over_x(); base = 0x10000; subtract = false; }
        else { t = t_over_y(); base = 0xC000; subtract = true; }
    } else {
        if (nx <= ny) { t = t_over_y(); base = 0xC000; subtract = true; }
        else { t = t_over_x(); base = 0x8000; subtract = false; }
    }
    BiosMathResult at = bios_arctan(t);
    uint32_t r0 = subtract ? base - at.r0 : base + at.r0;
    return {r0, at.r1, 0x170, at.cycles};
}

} // namespace gba
