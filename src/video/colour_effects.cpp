#include "video/colour_effects.hpp"

#include <algorithm>

#include "video/io_registers.hpp"

namespace gba {

ColourEffects colour_effects(const uint8_t* io) {
    ColourEffects e;
    const uint16_t alpha = io16(io, kRegBldAlpha);
    e.mode = (io16(io, kRegBldCnt) >> 6) & 3;
    e.eva = std::min<uint32_t>(alpha & 31, 16);
    e.evb = std::min<uint32_t>((alpha >> 8) & 31, 16);
    e.evy = std::min<uint32_t>(io16(io, kRegBldY) & 31, 16);
    return e;
}

namespace {

constexpr uint32_t kBlock = 240;

enum EffectKind : uint8_t { kShowPlain = 0, kShowBlend = 1, kShowFade = 2 };

// Effect choice for front sample `top` over `under`.
inline EffectKind effect_kind(const LayerSample& top, const LayerSample& under, const ColourEffects& e) {
    const bool top_sprite = top.layer == kLayerObj;
    const bool blendable_under = under.opaque && under.second_target;
    if (e.mode == kEffectAlpha)
        return (top.first_target && blendable_under && !(top_sprite && under.layer == kLayerObj)) ? kShowBlend
                                                                                                : kShowPlain;
    if (!top.first_target) return kShowPlain;
    // A semi-transparent sprite blends over a second target in every mode.
    if (top_sprite && blendable_under && under.layer != kLayerObj) return kShowBlend;
    return (e.evy != 0 && (e.mode == kEffectBrighten || e.mode == kEffectDarken)) ? kShowFade : kShowPlain;
}

// The channel arithmetic in signed 16-bit lanes (every intermediate stays
// below 2,048) over a whole block, so that the loops vectorise.
inline int16_t red_of(uint16_t c) { return int16_t(c & 31); }
inline int16_t g6_of(uint16_t c) { return int16_t((((c >> 5) & 31) << 1) | (c >> 15)); }
inline int16_t blue_of(uint16_t c) { return int16_t((c >> 10) & 31); }
inline uint16_t pack16(int16_t r, int16_t g6, int16_t b) { return uint16_t(r | ((g6 >> 1) << 5) | (b << 10)); }

void blend_block(const uint16_t* __restrict top, const uint16_t* __restrict under, uint16_t* __restrict out,
                 int16_t eva, int16_t evb) {
    auto mix = [&](int16_t x, int16_t y, int16_t max) {
        return std::min<int16_t>(int16_t((x * eva + y * evb + 8) >> 4), max);
    };
    for (uint32_t i = 0; i < kBlock; ++i) {
        const uint16_t a = top[i], b = under[i];
        out[i] = pack16(mix(red_of(a), red_of(b), 31), mix(g6_of(a), g6_of(b), 63), mix(blue_of(a), blue_of(b), 31));
    }
}

void fade_block(const uint16_t* __restrict top, uint16_t* __restrict out, bool brighter, int16_t evy) {
    if (brighter) {
        auto up = [&](int16_t x, int16_t max) { return int16_t(x + (((max - x) * evy + 8) >> 4)); };
        for (uint32_t i = 0; i < kBlock; ++i) {
            const uint16_t c = top[i];
            out[i] = pack16(up(red_of(c), 31), up(g6_of(c), 63), up(blue_of(c), 31));
        }
        return;
    }
    auto down = [&](int16_t x) { return int16_t(x - ((x * evy + 7) >> 4)); };
    for (uint32_t i = 0; i < kBlock; ++i) {
        const uint16_t c = top[i];
        out[i] = pack16(down(red_of(c)), down(g6_of(c)), down(blue_of(c)));
    }
}

} // namespace

void faded_colours(const uint16_t* colours, const uint8_t* first_target, const ColourEffects& e, uint16_t* out) {
    uint16_t top[kBlock], faded[kBlock];
    for (uint32_t i = 0; i < kBlock; ++i) top[i] = colours[i];
    const bool fades = (e.mode == kEffectBrighten || e.mode == kEffectDarken) && e.evy != 0;
    if (fades) fade_block(top, faded, e.mode == kEffectBrighten, int16_t(e.evy));
    for (uint32_t i = 0; i < kBlock; ++i) out[i] = (fades && first_target[i]) ? faded[i] : uint16_t(top[i] & 0x7FFF);
}

void shown_colours(const LayerSample* front, const LayerSample* behind, uint32_t count, const ColourEffects& e,
                   uint16_t* out) {
    for (uint32_t first = 0; first < count; first += kBlock) {
        const uint32_t n = std::min(kBlock, count - first);
        uint16_t top[kBlock] = {}, under[kBlock] = {}, blended[kBlock], faded[kBlock];
        uint8_t kind[kBlock];
        uint32_t kinds = 0;
        for (uint32_t i = 0; i < n; ++i) {
            kind[i] = effect_kind(front[first + i], behind[first + i], e);
            kinds |= 1u << kind[i];
            top[i] = front[first + i].color;
            under[i] = behind[first + i].color;
        }
        if (kinds & (1u << kShowBlend)) blend_block(top, under, blended, int16_t(e.eva), int16_t(e.evb));
        if (kinds & (1u << kShowFade)) fade_block(top, faded, e.mode == kEffectBrighten, int16_t(e.evy));
        for (uint32_t i = 0; i < n; ++i)
            out[first + i] = kind[i] == kShowBlend ? blended[i] : kind[i] == kShowFade ? faded[i] : uint16_t(top[i] & 0x7FFF);
    }
}

} // namespace gba
