#include "video/colour_effects.hpp"

#include <algorithm>

#include "video/background_lines.hpp"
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

// Effect choice for a front pixel of layer `top_layer` over one of
// `under_layer` (6: none), from the first-target flag of the top and the
// second-target flag of the one under.
inline EffectKind effect_kind(uint32_t top_layer, bool first, uint32_t under_layer, bool second,
                              const ColourEffects& e) {
    const bool top_sprite = top_layer == kLayerObj, under_sprite = under_layer == kLayerObj;
    if (e.mode == kEffectAlpha) return (first && second && !(top_sprite && under_sprite)) ? kShowBlend : kShowPlain;
    if (!first) return kShowPlain;
    // A semi-transparent sprite blends over a second target in every mode.
    if (top_sprite && second && !under_sprite) return kShowBlend;
    return (e.evy != 0 && (e.mode == kEffectBrighten || e.mode == kEffectDarken)) ? kShowFade : kShowPlain;
}

inline EffectKind effect_kind(const LayerSample& top, const LayerSample& under, const ColourEffects& e) {
    return effect_kind(top.layer, top.first_target, under.layer, under.opaque && under.second_target, e);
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

// One block of columns: the top and under colours and the effect chosen
// for each, then the arithmetic over the whole block where any column asks.
struct EffectBlock {
    uint16_t top[kBlock] = {}, under[kBlock] = {};
    uint8_t kind[kBlock] = {};
    uint32_t kinds = 0;

    void set(uint32_t i, uint16_t top_colour, uint16_t under_colour, EffectKind k) {
        top[i] = top_colour;
        under[i] = under_colour;
        kind[i] = k;
        kinds |= 1u << k;
    }
    void finish(const ColourEffects& e, uint16_t* out, uint32_t count) const {
        uint16_t blended[kBlock], faded[kBlock];
        if (kinds & (1u << kShowBlend)) blend_block(top, under, blended, int16_t(e.eva), int16_t(e.evb));
        if (kinds & (1u << kShowFade)) fade_block(top, faded, e.mode == kEffectBrighten, int16_t(e.evy));
        for (uint32_t i = 0; i < count; ++i)
            out[i] = kind[i] == kShowBlend ? blended[i] : kind[i] == kShowFade ? faded[i] : uint16_t(top[i] & 0x7FFF);
    }
};

} // namespace

void faded_colours(const uint16_t* colours, const uint8_t* first_target, const ColourEffects& e, uint16_t* out) {
    const bool fades = (e.mode == kEffectBrighten || e.mode == kEffectDarken) && e.evy != 0;
    EffectBlock block;
    for (uint32_t i = 0; i < kBlock; ++i) block.set(i, colours[i], 0, (fades && first_target[i]) ? kShowFade : kShowPlain);
    block.finish(e, out, kBlock);
}

// A word's class by its order: bit 10 (backdrop or none), bit 7 (a
// background) and bits 0-1 (which one). Classes 0-3 are sprites, 4-7
// BG0-BG3, 8 the backdrop, 15 no pixel.
struct OrderClasses {
    uint8_t of[2048];
    constexpr OrderClasses() : of() {
        for (uint32_t order = 0; order < 2048; ++order)
            of[order] = uint8_t(((order >> 7) & 8) | ((order >> 5) & 4) | (order & 3));
    }
};
constexpr OrderClasses kOrderClasses{};

void shown_word_colours(const uint32_t* front, const uint32_t* behind, const uint8_t* window, uint16_t bldcnt,
                        const ColourEffects& e, uint16_t* out) {
    auto word_class = [](uint32_t word) { return uint32_t(kOrderClasses.of[row_order(word)]); };
    uint8_t sprite[16] = {}, first_target[16] = {}, second_target[16] = {};
    for (uint32_t c = 0; c < 4; ++c) {
        sprite[c] = 1;
        second_target[c] = (bldcnt >> 12) & 1;
        first_target[4 + c] = (bldcnt >> c) & 1;
        second_target[4 + c] = (bldcnt >> (8 + c)) & 1;
    }
    first_target[8] = (bldcnt >> 5) & 1;
    second_target[8] = (bldcnt >> 13) & 1;
    // The choice by top sprite, under sprite, first target, second target.
    EffectKind choice[16];
    for (uint32_t k = 0; k < 16; ++k)
        choice[k] = effect_kind((k & 8) ? kLayerObj : 0, k & 2, (k & 4) ? kLayerObj : 0, k & 1, e);

    EffectBlock block;
    for (uint32_t i = 0; i < kBlock; ++i) {
        const uint32_t f = front[i], b = behind[i];
        const uint32_t tc = word_class(f), uc = word_class(b);
        // A sprite is a first target when semi-transparent (bit 16).
        const uint32_t first = ((window[i] >> 5) & 1) & (first_target[tc] | ((f >> 16) & sprite[tc]));
        block.set(i, uint16_t(f), uint16_t(b),
                  choice[(sprite[tc] << 3) | (sprite[uc] << 2) | (first << 1) | second_target[uc]]);
    }
    block.finish(e, out, kBlock);
}

uint16_t shown_colour(const LayerSample& front, const LayerSample& behind, const ColourEffects& e) {
    const uint16_t a = front.color;
    switch (effect_kind(front, behind, e)) {
    case kShowBlend: {
        const uint16_t b = behind.color;
        auto mix = [&](int16_t x, int16_t y, int16_t max) {
            return std::min<int16_t>(int16_t((x * int16_t(e.eva) + y * int16_t(e.evb) + 8) >> 4), max);
        };
        return pack16(mix(red_of(a), red_of(b), 31), mix(g6_of(a), g6_of(b), 63), mix(blue_of(a), blue_of(b), 31));
    }
    case kShowFade:
        if (e.mode == kEffectBrighten) {
            auto up = [&](int16_t x, int16_t max) { return int16_t(x + (((max - x) * int16_t(e.evy) + 8) >> 4)); };
            return pack16(up(red_of(a), 31), up(g6_of(a), 63), up(blue_of(a), 31));
        } else {
            auto down = [&](int16_t x) { return int16_t(x - ((x * int16_t(e.evy) + 7) >> 4)); };
            return pack16(down(red_of(a)), down(g6_of(a)), down(blue_of(a)));
        }
    default:
        return uint16_t(a & 0x7FFF);
    }
}

void shown_colours(const LayerSample* front, const LayerSample* behind, uint32_t count, const ColourEffects& e,
                   uint16_t* out) {
    for (uint32_t first = 0; first < count; first += kBlock) {
        const uint32_t n = std::min(kBlock, count - first);
        EffectBlock block;
        for (uint32_t i = 0; i < n; ++i)
            block.set(i, front[first + i].color, behind[first + i].color,
                      effect_kind(front[first + i], behind[first + i], e));
        block.finish(e, out + first, n);
    }
}

} // namespace gba
