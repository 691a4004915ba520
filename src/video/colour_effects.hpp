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

// The shown 15-bit colours of `count` columns of front and behind samples.
// The arithmetic runs over whole blocks of columns, without branches.
void shown_colours(const LayerSample* front, const LayerSample* behind, uint32_t count, const ColourEffects& e,
                   uint16_t* out);

// The shown colour of one pixel: the choice and arithmetic of shown_colours.
uint16_t shown_colour(const LayerSample& front, const LayerSample& behind, const ColourEffects& e);

// The same for a native row of row words (video/background_lines.hpp), with
// its window control bytes and BLDCNT for the target flags.
void shown_word_colours(const uint32_t* front, const uint32_t* behind, const uint8_t* window, uint16_t bldcnt,
                        const ColourEffects& e, uint16_t* out);

// 240 colours brightened or darkened by EVY where `first_target` is set
// (modes 2 and 3), else plain: a line whose pixels have nothing behind them.
void faded_colours(const uint16_t* colours, const uint8_t* first_target, const ColourEffects& e, uint16_t* out);

} // namespace gba
