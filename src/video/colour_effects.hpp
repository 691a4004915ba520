#pragma once
// Colour effects of one pixel: the choice between plain, alpha blend,
// brighten and darken for the front sample over the one behind it, and the
// channel arithmetic. Inline: the compositors run it for every pixel.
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

namespace effects_detail {

// Six-bit green: bits 5-9 shifted up by one, bit 15 below them.
inline uint32_t green6(uint16_t colour) { return (((colour >> 5) & 31) << 1) | (colour >> 15); }

inline uint16_t pack(uint32_t r, uint32_t g6, uint32_t b) { return uint16_t(r | ((g6 >> 1) << 5) | (b << 10)); }

} // namespace effects_detail

inline uint16_t alpha_blend(uint16_t a, uint16_t b, uint32_t eva, uint32_t evb) {
    using namespace effects_detail;
    auto mix = [&](uint32_t x, uint32_t y, uint32_t max) { return std::min((x * eva + y * evb + 8) >> 4, max); };
    return pack(mix(a & 31, b & 31, 31), mix(green6(a), green6(b), 63), mix((a >> 10) & 31, (b >> 10) & 31, 31));
}

inline uint16_t brighten(uint16_t c, uint32_t evy) {
    using namespace effects_detail;
    auto up = [&](uint32_t x, uint32_t max) { return x + (((max - x) * evy + 8) >> 4); };
    return pack(up(c & 31, 31), up(green6(c), 63), up((c >> 10) & 31, 31));
}

inline uint16_t darken(uint16_t c, uint32_t evy) {
    using namespace effects_detail;
    auto down = [&](uint32_t x) { return x - ((x * evy + 7) >> 4); };
    return pack(down(c & 31), down(green6(c)), down((c >> 10) & 31));
}

// Brighten or darken by EVY as the mode says; other modes leave the colour plain.
inline uint16_t fade(uint16_t c, const ColourEffects& e) {
    if (e.mode == kEffectBrighten) return brighten(c, e.evy);
    if (e.mode == kEffectDarken) return darken(c, e.evy);
    return c & 0x7FFF;
}

// Effect choice and colour arithmetic for front sample `top` over `under`:
// the shown 15-bit colour.
inline uint16_t shown_colour(const LayerSample& top, const LayerSample& under, const ColourEffects& e) {
    const bool top_sprite = top.layer == kLayerObj;
    const bool blendable_under = under.opaque && under.second_target;
    if (e.mode == kEffectAlpha) {
        if (top.first_target && blendable_under && !(top_sprite && under.layer == kLayerObj))
            return alpha_blend(top.color, under.color, e.eva, e.evb);
        return top.color & 0x7FFF;
    }
    if (!top.first_target) return top.color & 0x7FFF;
    // A semi-transparent sprite blends over a second target in every mode.
    if (top_sprite && blendable_under && under.layer != kLayerObj)
        return alpha_blend(top.color, under.color, e.eva, e.evb);
    if (e.evy != 0) return fade(top.color, e);
    return top.color & 0x7FFF;
}

} // namespace gba
