#pragma once
// Colour effects: the choice between plain, alpha blend, brighten and
// darken for each front sample over the one behind it, and the channel
// arithmetic, a row at a time.
#include <algorithm>
#include <cstdint>

#include "video/layer_sample.hpp"

namespace gba {

enum EffectMode : uint32_t { kEffectNone = 0, kEffectAlpha = 1, kEffectBrighten = 2, kEffectDarken = 3 };

// Colour effect registers: BLDCNT mode and the EVA, EVB, EVY factors (<= 16).
struct ColourEffects {
    uint32_t mode = 0, eva = 0, evb = 0, evy = 0;
};
ColourEffects colour_effects(const uint8_t* io);

// True when the mode brightens or darkens the first targets by a nonzero EVY.
inline bool effects_fade(const ColourEffects& e) {
    return e.evy != 0 && (e.mode == kEffectBrighten || e.mode == kEffectDarken);
}

// The shown 15-bit colours of `count` columns of front and behind samples.
// The arithmetic runs over whole blocks of columns, without branches.
void shown_colours(const LayerSample* front, const LayerSample* behind, uint32_t count, const ColourEffects& e,
                   uint16_t* out);

// One bit each, so that the kinds a row holds are the OR of its kinds.
enum EffectKind : uint8_t { kShowPlain = 0, kShowBlend = 1, kShowFade = 2 };

// Effect choice for a front pixel over the one under it (an OBJ pixel is
// over the nearest background or the backdrop, never another sprite), from
// the first-target and semi-transparent flags of the top and the
// second-target flag of the one under.
inline EffectKind effect_kind(bool first, bool semi_transparent, bool second, const ColourEffects& e) {
    if (!first) return kShowPlain;
    // A semi-transparent sprite blends over a second target in every mode.
    if (second && (e.mode == kEffectAlpha || semi_transparent)) return kShowBlend;
    return effects_fade(e) ? kShowFade : kShowPlain;
}

inline EffectKind effect_kind(const LayerSample& top, const LayerSample& under, const ColourEffects& e) {
    return effect_kind(top.first_target, top.semi_transparent, under.opaque && under.second_target, e);
}

// Channels of a 15-bit colour; green has six bits, bit 15 its lowest.
inline int16_t red_of(uint16_t c) { return int16_t(c & 31); }
inline int16_t g6_of(uint16_t c) { return int16_t((((c >> 5) & 31) << 1) | (c >> 15)); }
inline int16_t blue_of(uint16_t c) { return int16_t((c >> 10) & 31); }
inline uint16_t pack16(int16_t r, int16_t g6, int16_t b) { return uint16_t(r | ((g6 >> 1) << 5) | (b << 10)); }

// The shown colour of one pixel: the choice and arithmetic of shown_colours,
// inlined into the per-pixel rasters (most pixels take the plain case).
[[gnu::always_inline]] inline uint16_t shown_colour(const LayerSample& front, const LayerSample& behind, const ColourEffects& e) {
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

// `count` colours (a multiple of 8) brightened or darkened by EVY, as every
// first target fades.
void fade_colours(const uint16_t* in, uint32_t count, const ColourEffects& e, uint16_t* out);

// Palette RAM with one half brightened or darkened: each half is faded
// again only when its 256 colours or the step differ from its last fade.
class FadedPalette {
public:
    // The 512 entries, half `half` (0 the backgrounds', 1 the sprites')
    // faded as `e` fades (effects_fade), the other as its last fade left it.
    const uint16_t* faded(const uint16_t* palette, uint32_t half, const ColourEffects& e);

private:
    struct Half {
        uint16_t source[256] = {};
        uint32_t mode = kEffectNone, evy = 0;  // none: not faded yet
    };
    Half halves_[2];
    alignas(16) uint16_t faded_[512] = {};
};

// The same for a native row of row words (video/background_lines.hpp) and
// its window control bytes.
void shown_word_colours(const uint32_t* front, const uint32_t* behind, const uint8_t* window, const uint16_t* palette,
                        const ColourEffects& e, uint16_t* out);

} // namespace gba
