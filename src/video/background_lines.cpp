#include "video/background_lines.hpp"

#include <bit>
#include <cstring>

#include "video/background.hpp"
#include "video/extended_compositor.hpp"
#include "video/io_registers.hpp"
#include "video/line_compositor.hpp"
#include "video/row_lanes.hpp"

namespace gba {

namespace {

// Where a text background paints: the rows, the window row and the layer's
// window bit.
struct TileTargets {
    uint32_t* front;
    uint32_t* behind;
    const uint8_t* window;
    uint8_t bit;
};

// Paints one tile row at row columns p..p+7 (p >= -7): column p + k takes
// entry base + lane k of `entries` where that lane is not zero and (when
// Windowed) the window shows the layer. The eight columns are read and
// written whole; the margins keep it inside the rows.
template <bool KeepBehind, bool Windowed>
[[gnu::always_inline]] inline void paint_tile(const TileTargets& t, Bytes16 bit, int p, Bytes16 entries,
                                              uint32_t base) {
    if constexpr (!kLanePaths) {
        for (int k = 0; k < 8; ++k) {
            const uint32_t e = entries[k];
            if (!e || (Windowed && !(t.window[p + k] & t.bit))) continue;
            if (KeepBehind) t.behind[p + k] = t.front[p + k];
            t.front[p + k] = base + e;
        }
    } else {
        // Columns left as they are: a transparent texel, or the window hides the layer.
        const Bytes16 e = entries;
        Bytes16 keep = Bytes16(e == 0);
        if constexpr (Windowed) keep |= Bytes16((load_bytes8(t.window + p) & bit) == 0);
        Words4 m0, m1, e0, e1;
        widen_to_words(keep, keep, m0, m1);
        widen_to_words(e, Bytes16{}, e0, e1);
        uint32_t* front = t.front + p;
        Words4 f0, f1;
        std::memcpy(&f0, front, sizeof f0);
        std::memcpy(&f1, front + 4, sizeof f1);
        if constexpr (KeepBehind) {
            uint32_t* behind = t.behind + p;
            Words4 b0, b1;
            std::memcpy(&b0, behind, sizeof b0);
            std::memcpy(&b1, behind + 4, sizeof b1);
            b0 = (b0 & m0) | (f0 & ~m0);
            b1 = (b1 & m1) | (f1 & ~m1);
            std::memcpy(behind, &b0, sizeof b0);
            std::memcpy(behind + 4, &b1, sizeof b1);
        }
        f0 = (f0 & m0) | ((e0 + base) & ~m0);
        f1 = (f1 & m1) | ((e1 + base) & ~m1);
        std::memcpy(front, &f0, sizeof f0);
        std::memcpy(front + 4, &f1, sizeof f1);
    }
}

// Paints the direct colours of columns p..p+count-1 (count <= 8, p >= 0):
// column p + k takes source | lane k where the window shows the layer.
// The eight columns are read and written whole.
template <bool KeepBehind, bool Windowed>
[[gnu::always_inline]] inline void paint_colours(const TileTargets& t, Bytes16 bit, int p, Halves8 colours,
                                                 uint32_t count, uint32_t source) {
    if constexpr (!kLanePaths) {
        for (uint32_t k = 0; k < count; ++k) {
            if (Windowed && !(t.window[p + k] & t.bit)) continue;
            if (KeepBehind) t.behind[p + k] = t.front[p + k];
            t.front[p + k] = source | colours[k];
        }
    } else {
        const Bytes16 lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        Bytes16 keep = Bytes16(lane >= uint8_t(count));
        if constexpr (Windowed) keep |= Bytes16((load_bytes8(t.window + p) & bit) == 0);
        Words4 m0, m1;
        widen_to_words(keep, keep, m0, m1);
        const Words4 c0 = Words4(__builtin_shufflevector(colours, Halves8{}, 0, 8, 1, 9, 2, 10, 3, 11)) | source;
        const Words4 c1 = Words4(__builtin_shufflevector(colours, Halves8{}, 4, 12, 5, 13, 6, 14, 7, 15)) | source;
        uint32_t* front = t.front + p;
        const Words4 f0 = load_lanes<Words4>(front), f1 = load_lanes<Words4>(front + 4);
        if constexpr (KeepBehind) {
            uint32_t* behind = t.behind + p;
            store_lanes(behind, (load_lanes<Words4>(behind) & m0) | (f0 & ~m0));
            store_lanes(behind + 4, (load_lanes<Words4>(behind + 4) & m1) | (f1 & ~m1));
        }
        store_lanes(front, (f0 & m0) | (c0 & ~m0));
        store_lanes(front + 4, (f1 & m1) | (c1 & ~m1));
    }
}

// A bitmap of the identity step (PA 256, PC 0) over the native row, read
// straight from VRAM eight columns at a time: mode 4 entries as palette
// words (entry 0 transparent), mode 3 and 5 colours as direct-colour words.
template <bool KeepBehind, bool Windowed>
void paint_bitmap_span(uint32_t mode, uint16_t dispcnt, int32_t x, int32_t y, const uint8_t* vram,
                       const TileTargets& targets, uint32_t source) {
    const BitmapSpan span = bitmap_identity_span(mode, dispcnt, x, y, 240);
    const Bytes16 bit = Bytes16{} + targets.bit;
    const uint8_t* texel = vram + span.start;
    // A short last group is read through a zeroed copy.
    for (uint32_t i = span.first; i < span.end; i += 8) {
        const uint32_t count = std::min<uint32_t>(8, span.end - i);
        const uint8_t* at = texel + (mode == 4 ? 1 : 2) * (i - span.first);
        if (mode == 4) {
            uint8_t tail[8] = {};
            if (count < 8) std::copy_n(at, count, tail);
            paint_tile<KeepBehind, Windowed>(targets, bit, int(i), load_bytes8(count < 8 ? tail : at), source);
        } else {
            uint8_t tail[16] = {};
            if (count < 8) std::copy_n(at, 2 * count, tail);
            Halves8 colours = load_lanes<Halves8>(count < 8 ? tail : at);
            if constexpr (std::endian::native == std::endian::big)
                for (uint32_t k = 0; k < 8; ++k) colours[k] = __builtin_bswap16(colours[k]);
            paint_colours<KeepBehind, Windowed>(targets, bit, int(i), colours, count, source | kWordDirectColour);
        }
    }
}

// A text background over the native row, one map entry and one tile row
// per eight columns. The map entries of a row are read in runs up to the end
// of a screen block's row (32 tiles), where the walk wraps or moves to the
// next block.
// paint_tile(p, entries, bank) receives each tile row with an opaque texel:
// its row column p (-7 <= p < 240), its texels' palette entries within the
// tile's bank (lane k for column p + k, 0 transparent) and the bank's first
// entry (0 for 8-bit tiles).
template <bool Colour256, typename PaintTile>
void paint_text_row(const TextLayer& layer, const uint8_t* vram, PaintTile&& paint_tile) {
    const TextRowWalk<Colour256> walk(layer);
    const uint32_t column_mask = layer.x_mask >> 3;
    // Row column p shows the first map column of tile column `column`.
    uint32_t column = (layer.hofs >> 3) & column_mask;
    for (int p = -int(layer.hofs & 7); p < 240;) {
        const uint32_t in_block = column & 31;
        const uint32_t tiles = std::min<uint32_t>(32 - in_block, uint32_t(240 - p + 7) / 8);
        const uint8_t* map = vram + walk.map_row + (column & 32) * 64 + in_block * 2;
        column = (column + tiles) & column_mask;
        for (const uint8_t* end = map + 2 * tiles; map != end; map += 2, p += 8) {
            uint16_t entry;
            std::memcpy(&entry, map, 2);
            if constexpr (std::endian::native == std::endian::big) entry = __builtin_bswap16(entry);
            const uint32_t row = walk.row_of(entry);
            // Tile data past VRAM is transparent; a 4-bit row ends by 0x14000
            // (block 3, tile 1023), inside VRAM.
            if (Colour256 && row + 8 > kVramBytes) continue;
            Bytes16 entries;
            if (!tile_row_lanes<Colour256>(vram, row, entry & 0x400, entries)) continue; // 0x400: mirrored
            paint_tile(p, entries, Colour256 ? 0u : (entry >> 12) * 16);
        }
    }
}

// An affine or bitmap pixel where the window shows the layer.
template <bool Windowed, bool KeepBehind>
struct RowSink {
    uint32_t* front;
    uint32_t* behind;
    const uint8_t* window;
    uint32_t source; // the layer's row_word of entry 0
    uint8_t bit;

    void operator()(uint32_t i, uint16_t c) const {
        if (Windowed && !(window[i] & bit)) return;
        if (KeepBehind) behind[i] = front[i];
        front[i] = source | c;
    }
};

template <bool Windowed, bool KeepBehind>
void paint(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
           const uint16_t* palette, const uint8_t* window) {
    const LayerOrder order(dispcnt, io);
    const uint32_t count = order.count;
    const auto& drawn = order.drawn;
    const uint16_t bldcnt = io16(io, kRegBldCnt);
    const uint8_t* tile_window = Windowed ? window : nullptr;
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t n = drawn[j].bg;
        const uint32_t source = background_word(n, io16(io, kRegBg0Cnt + 2 * n) & 3, bldcnt);
        const uint8_t bit = uint8_t(1u << n);
        if (!drawn[j].transformed) {
            const TextLayer layer = text_layer(n, line, io);
            const TileTargets tiles{lines.front, lines.behind, tile_window, bit};
            const Bytes16 bits = Bytes16{} + bit;
            auto paint_words = [&](int p, Bytes16 entries, uint32_t bank) {
                paint_tile<KeepBehind, Windowed>(tiles, bits, p, entries, source + bank);
            };
            if (layer.colour256) paint_text_row<true>(layer, vram, paint_words);
            else paint_text_row<false>(layer, vram, paint_words);
            continue;
        }
        int32_t x, y;
        affine_start(io, n, line, 0, &x, &y);
        const uint32_t mode = dispcnt & 7;
        if (mode >= 3 && io16(io, kRegBg2Pa) == 256 && io16(io, kRegBg2Pa + 4) == 0) {
            paint_bitmap_span<KeepBehind, Windowed>(mode, dispcnt, x, y, vram,
                                                    TileTargets{lines.front, lines.behind, tile_window, bit}, source);
            continue;
        }
        const RowSink<Windowed, KeepBehind> sink{lines.front, lines.behind, window, source | kWordDirectColour, bit};
        if (mode >= 3) walk_bitmap_row(mode, dispcnt, x, y, 240, io, vram, palette, sink);
        else if (g_ppu_affine_filter) walk_affine_row<true>(n, x, y, 240, io, vram, palette, sink);
        else walk_affine_row<false>(n, x, y, 240, io, vram, palette, sink);
    }
}

} // namespace

void paint_text_colours(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const uint16_t* palette) {
    // Palette entries first, each looked up once at the end. The layers are
    // painted front to back: a column keeps the first texel painted into it
    // (a painted entry is never 0, the backdrop's), and the layers behind
    // one that leaves no column unpainted are hidden.
    uint16_t padded[kPaddedRow] = {};
    uint16_t* row = padded + kRowMargin;
    const LayerOrder order(dispcnt, io);
    for (uint32_t j = order.count; j-- > 0;) {
        const TextLayer layer = text_layer(order.drawn[j].bg, line, io);
        // Whether the layer paints every column: a texel in every tile row it
        // crosses and none of them transparent (lanes 0-7 of `gaps`).
        uint32_t painted = 0;
        Bytes16 gaps{};
        // Front: over an unpainted row. Back: nothing behind it to hide.
        auto paint_entries = [&]<bool Front, bool Back>(int p, Bytes16 entries, uint32_t bank) {
            uint16_t* at = row + p;
            if constexpr (kLanePaths) {
                const Bytes16 transparent = Bytes16(entries == 0);
                if constexpr (!Back) {
                    ++painted;
                    gaps |= transparent;
                }
                const Halves8 keep = widen_to_halves(transparent, transparent);
                const Halves8 e = (widen_to_halves(entries, Bytes16{}) + uint16_t(bank)) & ~keep;
                if constexpr (Front) {
                    // Its tile rows meet unpainted columns only, and never each other.
                    store_lanes(at, e);
                } else {
                    const Halves8 held = load_lanes<Halves8>(at);
                    store_lanes(at, held | (e & Halves8(held == 0)));
                }
            } else {
                ++painted;
                for (int k = 0; k < 8; ++k) {
                    if (!entries[k]) gaps[0] = 1;
                    else if (!at[k]) at[k] = uint16_t(bank + entries[k]);
                }
            }
        };
        auto paint_layer = [&]<bool Front, bool Back>() {
            auto paint = [&](int p, Bytes16 entries, uint32_t bank) {
                paint_entries.template operator()<Front, Back>(p, entries, bank);
            };
            if (layer.colour256) paint_text_row<true>(layer, vram, paint);
            else paint_text_row<false>(layer, vram, paint);
        };
        const bool front = j + 1 == order.count;
        if (j == 0) {
            if (front) paint_layer.template operator()<true, true>();
            else paint_layer.template operator()<false, true>();
            break;
        }
        if (front) paint_layer.template operator()<true, false>();
        else paint_layer.template operator()<false, false>();
        const uint32_t tile_rows = (layer.hofs & 7) ? 31 : 30;
        if (painted == tile_rows && Doubles2(gaps)[0] == 0) break;
    }
    palette_row<0xFFFF>(row, palette, shown, 240);
}

void draw_background_lines(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io,
                           const uint8_t* vram, const uint16_t* palette, const uint8_t* window, bool keep_behind) {
    const uint16_t bldcnt = io16(io, kRegBldCnt);
    const uint32_t flags = (((bldcnt >> 5) & 1) ? kWordFirstTarget : 0) | (((bldcnt >> 13) & 1) ? kWordSecondTarget : 0);
    const uint32_t backdrop = direct_colour_mode(dispcnt) ? row_word(palette[0], kOrderBackdrop, flags | kWordDirectColour)
                                                          : row_word(0, kOrderBackdrop, flags);
    fill_padded_row(lines.front_row, backdrop);
    if (keep_behind) fill_padded_row(lines.behind_row, kEmptyWord);
    if (window) {
        if (keep_behind) paint<true, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<true, false>(lines, line, dispcnt, io, vram, palette, window);
    } else {
        if (keep_behind) paint<false, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<false, false>(lines, line, dispcnt, io, vram, palette, window);
    }
}

void word_colours(const uint32_t* words, const uint16_t* palette, bool direct, uint16_t* out) {
    if (!direct) {
        palette_row<kWordEntryBits>(words, palette, out, 240);
        return;
    }
    if constexpr (kLanePaths) {
        // Eight columns at a time: all direct, all palette entries, or mixed.
        for (uint32_t i = 0; i < 240; i += 8) {
            const Words4 a = load_lanes<Words4>(words + i), b = load_lanes<Words4>(words + i + 4);
            const Words4 all = Words4((a & kWordDirectColour) != 0) & Words4((b & kWordDirectColour) != 0);
            const Words4 any = (a | b) & kWordDirectColour;
            if (!(any[0] | any[1] | any[2] | any[3])) {
                palette_row<kWordEntryBits>(words + i, palette, out + i, 8);
            } else if ((all[0] & all[1] & all[2] & all[3]) == ~0u) {
                store_lanes(out + i, low_halves(a, b));
            } else {
                for (uint32_t k = 0; k < 8; ++k) out[i + k] = word_colour(words[i + k], palette);
            }
        }
        return;
    }
    for (uint32_t i = 0; i < 240; ++i) out[i] = word_colour(words[i], palette);
}

} // namespace gba
