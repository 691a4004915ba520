#include "video/colour_effects.hpp"

#include <algorithm>
#include <cstring>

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

constexpr uint32_t kBlock = 240; // a multiple of the lanes below

// The channel arithmetic in 16-bit lanes, eight colours at a time: every
// intermediate stays below 2,048.

typedef uint16_t Colours8 __attribute__((vector_size(16)));
typedef int16_t Lanes8 __attribute__((vector_size(16)));
constexpr uint32_t kLanes = 8;

struct Channels8 {
    Lanes8 r, g6, b;
};

inline Channels8 channels_at(const uint16_t* colours) {
    Colours8 c;
    std::memcpy(&c, colours, sizeof c);
    return {__builtin_convertvector(c & 31, Lanes8),
            __builtin_convertvector((((c >> 5) & 31) << 1) | (c >> 15), Lanes8),
            __builtin_convertvector((c >> 10) & 31, Lanes8)};
}

inline void store_channels(uint16_t* out, const Channels8& ch) {
    const Colours8 c = __builtin_convertvector(ch.r, Colours8) | (__builtin_convertvector(ch.g6 >> 1, Colours8) << 5) |
                       (__builtin_convertvector(ch.b, Colours8) << 10);
    std::memcpy(out, &c, sizeof c);
}

void blend_block(const uint16_t* __restrict top, const uint16_t* __restrict under, uint16_t* __restrict out,
                 int16_t eva, int16_t evb) {
    auto mix = [&](Lanes8 x, Lanes8 y, int16_t max) {
        const Lanes8 m = (x * eva + y * evb + 8) >> 4;
        return m < max ? m : Lanes8{} + max;
    };
    for (uint32_t i = 0; i < kBlock; i += kLanes) {
        const Channels8 a = channels_at(top + i), b = channels_at(under + i);
        store_channels(out + i, {mix(a.r, b.r, 31), mix(a.g6, b.g6, 63), mix(a.b, b.b, 31)});
    }
}

void fade_block(const uint16_t* __restrict top, uint16_t* __restrict out, bool brighter, int16_t evy) {
    if (brighter) {
        auto up = [&](Lanes8 x, int16_t max) { return x + (((max - x) * evy + 8) >> 4); };
        for (uint32_t i = 0; i < kBlock; i += kLanes) {
            const Channels8 c = channels_at(top + i);
            store_channels(out + i, {up(c.r, 31), up(c.g6, 63), up(c.b, 31)});
        }
        return;
    }
    auto down = [&](Lanes8 x) { return x - ((x * evy + 7) >> 4); };
    for (uint32_t i = 0; i < kBlock; i += kLanes) {
        const Channels8 c = channels_at(top + i);
        store_channels(out + i, {down(c.r), down(c.g6), down(c.b)});
    }
}

// One block of columns: the top and under colours and the effect chosen
// for each, then the arithmetic over the whole block where any column asks.
struct EffectBlock {
    uint16_t top[kBlock] = {}, under[kBlock] = {};
    uint8_t kind[kBlock] = {};

    void set(uint32_t i, uint16_t top_colour, uint16_t under_colour, EffectKind k) {
        top[i] = top_colour;
        under[i] = under_colour;
        kind[i] = k;
    }
    void finish(const ColourEffects& e, uint16_t* out, uint32_t count) const {
        uint64_t kinds = 0;
        for (uint32_t i = 0; i < kBlock; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, kind + i, 8);
            kinds |= eight;
        }
        kinds |= kinds >> 32;
        kinds |= kinds >> 16;
        kinds |= kinds >> 8;
        // A row not computed is read from the top colours, never chosen.
        uint16_t blended_row[kBlock], faded_row[kBlock];
        const uint16_t* blended = top;
        const uint16_t* faded = top;
        if (kinds & kShowBlend) {
            blend_block(top, under, blended_row, int16_t(e.eva), int16_t(e.evb));
            blended = blended_row;
        }
        if (kinds & kShowFade) {
            fade_block(top, faded_row, e.mode == kEffectBrighten, int16_t(e.evy));
            faded = faded_row;
        }
        if (count == kBlock) {
            typedef uint8_t Kinds8 __attribute__((vector_size(8)));
            for (uint32_t i = 0; i < kBlock; i += kLanes) {
                Kinds8 k8;
                Colours8 plain, blend, fade;
                std::memcpy(&k8, kind + i, sizeof k8);
                std::memcpy(&plain, top + i, sizeof plain);
                std::memcpy(&blend, blended + i, sizeof blend);
                std::memcpy(&fade, faded + i, sizeof fade);
                const Colours8 k = __builtin_convertvector(k8, Colours8);
                const Colours8 c = k == uint16_t(kShowBlend) ? blend : k == uint16_t(kShowFade) ? fade : plain & 0x7FFF;
                std::memcpy(out + i, &c, sizeof c);
            }
            return;
        }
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

// A word's class by its bits 16 up (order and semi-transparent bit): the
// order's bit 10 (backdrop or none), bit 7 (a background) and bits 0-1
// (which one), then the semi-transparent bit. Classes 0-3 are sprites, 4-7
// BG0-BG3, 8 the backdrop, 15 no pixel, each doubled with the bit.
struct WordClasses {
    uint8_t of[4096];
    constexpr WordClasses() : of() {
        for (uint32_t high = 0; high < 4096; ++high) {
            const uint32_t order = high >> 1;
            of[high] = uint8_t(((((order >> 7) & 8) | ((order >> 5) & 4) | (order & 3)) << 1) | (high & 1));
        }
    }
};
constexpr WordClasses kWordClasses{};

void shown_word_colours(const uint32_t* front, const uint32_t* behind, const uint8_t* window, uint16_t bldcnt,
                        const ColourEffects& e, uint16_t* out) {
    // Per class and semi-transparent bit: the choice index's top bits (top
    // sprite 8, first target 2) and under bits (under sprite 4, second
    // target 1). A sprite is a first target when semi-transparent.
    uint8_t top_bits[32] = {}, under_bits[32] = {};
    for (uint32_t c = 0; c < 4; ++c) {
        top_bits[2 * c] = 8;
        top_bits[2 * c + 1] = 8 | 2;
        under_bits[2 * c] = under_bits[2 * c + 1] = uint8_t(4 | ((bldcnt >> 12) & 1));
        top_bits[2 * (4 + c)] = uint8_t(((bldcnt >> c) & 1) << 1);
        under_bits[2 * (4 + c)] = uint8_t((bldcnt >> (8 + c)) & 1);
    }
    top_bits[2 * 8] = uint8_t(((bldcnt >> 5) & 1) << 1);
    under_bits[2 * 8] = uint8_t((bldcnt >> 13) & 1);
    // The choice by top sprite, under sprite, first target, second target.
    EffectKind choice[16];
    for (uint32_t k = 0; k < 16; ++k)
        choice[k] = effect_kind((k & 8) ? kLayerObj : 0, k & 2, (k & 4) ? kLayerObj : 0, k & 1, e);

    EffectBlock block;
    for (uint32_t i = 0; i < kBlock; ++i) {
        const uint32_t f = front[i], b = behind[i];
        // Window bit 5 keeps the first-target bit.
        const uint32_t top = top_bits[kWordClasses.of[f >> 16]] & (8u | ((window[i] >> 4) & 2));
        block.set(i, uint16_t(f), uint16_t(b), choice[top | under_bits[kWordClasses.of[b >> 16]]]);
    }
    block.finish(e, out, kBlock);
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
