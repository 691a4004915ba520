/*
 * Turns rows of front and behind pixels into the 15-bit colours shown: a kind (plain, blend or
 * fade) is chosen for each column, then the channel arithmetic runs over whole blocks. Layer
 * samples and row words have separate entry points, but both fill an EffectBlock and end in its
 * finish, which computes a blended or faded row only when some column's kind asks for it. The
 * arithmetic relies on the factors having been capped at 16 when the registers were read. A
 * palette half can also be faded ahead of time with the same arithmetic, and is kept until its
 * colours or the fade change.
 */
#include "video/colour_effects.hpp"

#include <algorithm>
#include <cstring>

#include "video/background_lines.hpp"
#include "video/io_registers.hpp"
#include "video/row_lanes.hpp"

namespace gba {

// The factors are sixteenths held in five bits, so 17 to 31 count as 16. The cap also bounds the
// lane sums: a green blend reaches at most 63 * 16 + 63 * 16 + 8 = 2024.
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

typedef Halves8 Colours8;
typedef SignedHalves8 Lanes8;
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

// Each channel must already be within its range, or it would spill into its neighbour. Green loses
// its sixth bit here and bit 15 of the result is clear.
inline void store_channels(uint16_t* out, const Channels8& ch) {
    const Colours8 c = __builtin_convertvector(ch.r, Colours8) | (__builtin_convertvector(ch.g6 >> 1, Colours8) << 5) |
                       (__builtin_convertvector(ch.b, Colours8) << 10);
    std::memcpy(out, &c, sizeof c);
}

void blend_block(const uint16_t* __restrict top, const uint16_t* __restrict under, uint16_t* __restrict out,
                 int16_t eva, int16_t evb) {
    auto mix = [&](Lanes8 x, Lanes8 y, int16_t max) {
        // Adding 8 rounds to the nearest: 31 and 10 at 8/16 each give (248 + 80 + 8) >> 4 = 21.
        // Two factors of 16 can double a channel, hence the limit below.
        const Lanes8 m = (x * eva + y * evb + 8) >> 4;
        return m < max ? m : Lanes8{} + max;
    };
    for (uint32_t i = 0; i < kBlock; i += kLanes) {
        const Channels8 a = channels_at(top + i), b = channels_at(under + i);
        store_channels(out + i, {mix(a.r, b.r, 31), mix(a.g6, b.g6, 63), mix(a.b, b.b, 31)});
    }
}

// Whole groups of eight are read and written, so `count` must be a multiple of 8, and `out` must
// not overlap `top`.
void fade_block(const uint16_t* __restrict top, uint16_t* __restrict out, bool brighter, int16_t evy,
                uint32_t count = kBlock) {
    if (brighter) {
        // Moves x towards max by evy sixteenths of the distance: 10 at evy 8 becomes 10 + ((21 * 8
        // + 8) >> 4) = 21. At evy 16 it lands exactly on max, so no clamp is needed.
        auto up = [&](Lanes8 x, int16_t max) { return x + (((max - x) * evy + 8) >> 4); };
        for (uint32_t i = 0; i < count; i += kLanes) {
            const Channels8 c = channels_at(top + i);
            store_channels(out + i, {up(c.r, 31), up(c.g6, 63), up(c.b, 31)});
        }
        return;
    }
    // Adding 7 instead of 8 rounds an exact half down, so 1 at evy 8 stays 1, while evy 16 still
    // reaches 0.
    auto down = [&](Lanes8 x) { return x - ((x * evy + 7) >> 4); };
    for (uint32_t i = 0; i < count; i += kLanes) {
        const Channels8 c = channels_at(top + i);
        store_channels(out + i, {down(c.r), down(c.g6), down(c.b)});
    }
}

// One block of columns: the top and under colours and the effect chosen
// for each, then the arithmetic over the whole block where any column asks.
// Left uninitialised where every column read is written first (the row
// words' path); value-initialised for a partial block.
struct EffectBlock {
    uint16_t top[kBlock], under[kBlock];
    // As wide as a colour, so that comparing kinds gives masks that select colour lanes directly.
    uint16_t kind[kBlock];

    void set(uint32_t i, uint16_t top_colour, uint16_t under_colour, EffectKind k) {
        top[i] = top_colour;
        under[i] = under_colour;
        kind[i] = k;
    }
    // The kinds the row holds, OR-ed.
    uint32_t kinds() const {
        // Reads all 240 kinds whatever the number of columns in use, so unused ones must be zero
        // (plain).
        Colours8 any = {};
        for (uint32_t i = 0; i < kBlock; i += kLanes) any |= load_lanes<Colours8>(kind + i);
        uint32_t kinds = 0;
        for (uint32_t k = 0; k < kLanes; ++k) kinds |= any[k];
        return kinds;
    }
    void finish(const ColourEffects& e, uint16_t* out, uint32_t count) const { finish(e, out, count, kinds()); }
    // `kinds` must hold the bit of every kind present; a column whose bit is missing would get its
    // unprocessed top colour.
    void finish(const ColourEffects& e, uint16_t* out, uint32_t count, uint32_t kinds) const {
        // A row not computed is read from the top colours, never chosen.
        uint16_t blended_row[kBlock], faded_row[kBlock];
        const uint16_t* blended = top;
        const uint16_t* faded = top;
        if (kinds & kShowBlend) {
            blend_block(top, under, blended_row, int16_t(e.eva), int16_t(e.evb));
            blended = blended_row;
        }
        if (kinds & kShowFade) {
            // A fade is chosen only when the mode brightens or darkens, so anything but brighten
            // means darken here.
            fade_block(top, faded_row, e.mode == kEffectBrighten, int16_t(e.evy));
            faded = faded_row;
        }
        if (count == kBlock) {
            for (uint32_t i = 0; i < kBlock; i += kLanes) {
                const Colours8 k = load_lanes<Colours8>(kind + i);
                const Colours8 plain = load_lanes<Colours8>(top + i), blend = load_lanes<Colours8>(blended + i),
                               fade = load_lanes<Colours8>(faded + i);
                store_lanes(out + i, k == uint16_t(kShowBlend) ? blend : k == uint16_t(kShowFade) ? fade : plain & 0x7FFF);
            }
            return;
        }
        // Column by column, so that nothing is written to `out` past `count`.
        for (uint32_t i = 0; i < count; ++i)
            out[i] = kind[i] == kShowBlend ? blended[i] : kind[i] == kShowFade ? faded[i] : uint16_t(top[i] & 0x7FFF);
    }
};

} // namespace

void fade_colours(const uint16_t* in, uint32_t count, const ColourEffects& e, uint16_t* out) {
    fade_block(in, out, e.mode == kEffectBrighten, int16_t(e.evy), count);
}

const uint16_t* FadedPalette::faded(const uint16_t* palette, uint32_t half, const ColourEffects& e) {
    Half& h = halves_[half];
    const uint16_t* from = palette + 256 * half;
    // A half not faded yet has mode none, which matches no fading mode, so its first fade runs
    // even if the palette equals the zeroed copy.
    if (h.mode != e.mode || h.evy != e.evy || std::memcmp(h.source, from, sizeof h.source) != 0) {
        std::memcpy(h.source, from, sizeof h.source);
        h.mode = e.mode;
        h.evy = e.evy;
        fade_colours(from, 256, e, faded_ + 256 * half);
    }
    // The pointer is to this object's own storage: a later call that fades again changes the
    // colours behind it.
    return faded_;
}

void shown_word_colours(const uint32_t* front, const uint32_t* behind, const uint8_t* window, const uint16_t* palette,
                        const ColourEffects& e, uint16_t* out) {
    const bool alpha = e.mode == kEffectAlpha;
    // Kept as 0 or 1 so that it can mask the lanes below without a branch.
    const uint16_t fades = effects_fade(e) ? 1 : 0;
    EffectBlock block;
    uint32_t kinds = 0, direct = 0;
    if constexpr (kLanePaths) {
        Colours8 any_kind = {}, any_direct = {};
        for (uint32_t i = 0; i < kBlock; i += kLanes) {
            // Bits 0-3 of a high half: semi-transparent sprite, second target,
            // first target, direct colour.
            const Colours8 f = high_halves(load_lanes<Words4>(front + i), load_lanes<Words4>(front + i + 4));
            const Colours8 b = high_halves(load_lanes<Words4>(behind + i), load_lanes<Words4>(behind + i + 4));
            const Colours8 w = widen_to_halves(load_bytes8(window + i), Bytes16{});
            // Window bit 5 keeps the first-target bit of the front word.
            const Colours8 first = (f >> 2) & (w >> 5) & 1, second = (b >> 1) & 1;
            Colours8 kind;
            if (alpha) {
                kind = first & second;
            } else {
                // A semi-transparent sprite blends over a second target in every mode.
                const Colours8 blend = first & f & second;
                // Blend excludes fade, so a lane holds 0, 1 or 2. A first target that is not
                // semi-transparent, over a second target while brightening, gets blend 0 and kind
                // 2.
                kind = blend | ((first & ~blend & fades) << 1);
            }
            static_assert(kShowBlend == 1 && kShowFade == 2);
            any_kind |= kind;
            any_direct |= f | b;
            store_lanes(block.kind + i, kind);
        }
        for (uint32_t k = 0; k < kLanes; ++k) {
            kinds |= any_kind[k];
            direct |= any_direct[k];
        }
        // The gathered halves also carry order bits from bit 4 up; only the direct-colour flag may
        // decide the lookup.
        direct &= kWordDirectColour >> 16;
    } else {
        for (uint32_t i = 0; i < kBlock; ++i) {
            const uint32_t f = front[i], b = behind[i];
            const bool first = (f & kWordFirstTarget) && (window[i] & kWindowEffects);
            const EffectKind k = effect_kind(first, (f & kWordSemiTransparent) != 0, (b & kWordSecondTarget) != 0, e);
            block.kind[i] = k;
            kinds |= k;
        }
        // The flags are not gathered on this path; a true value makes the lookup test each word,
        // which is also right for rows of palette words alone.
        direct = 1;
    }
    word_colours(front, palette, direct, block.top);
    // The under colours stay unwritten unless a column blends, the one case in which finish reads
    // them.
    if (kinds & kShowBlend) word_colours(behind, palette, direct, block.under);
    block.finish(e, out, kBlock, kinds);
}

void shown_colours(const LayerSample* front, const LayerSample* behind, uint32_t count, const ColourEffects& e,
                   uint16_t* out) {
    // A count of 500 runs as blocks of 240, 240 and 20 columns; a count of zero writes nothing.
    for (uint32_t first = 0; first < count; first += kBlock) {
        const uint32_t n = std::min(kBlock, count - first);
        // Zeroed because the kinds and the arithmetic are read over all 240 columns, even when
        // only n are set.
        EffectBlock block{};
        for (uint32_t i = 0; i < n; ++i)
            block.set(i, front[first + i].color, behind[first + i].color,
                      effect_kind(front[first + i], behind[first + i], e));
        block.finish(e, out + first, n);
    }
}

} // namespace gba
