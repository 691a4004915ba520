#include "video/text_row_cache.hpp"

#include <cstring>

#include "video/background.hpp"
#include "video/background_lines.hpp"
#include "video/io_registers.hpp"
#include "video/line_reuse.hpp"
#include "video/row_lanes.hpp"

namespace gba {

namespace {

constexpr uint16_t kTransparent = 0x8000;
// The control bits a row's colours follow from: character and screen base,
// colour depth and map size (not the priority, mosaic or wrap bits).
constexpr uint16_t kRowControl = 0xDF8C;

// Colours of a whole map row of the layer, map column x at x: an opaque
// texel's palette colour without bit 15 (its palette entry, with Entries),
// kTransparent elsewhere.
template <bool Colour256, bool Entries>
void paint_map_row(const TextLayer& layer, const uint8_t* vram, const uint16_t* palette, uint16_t* out) {
    const TextRowWalk<Colour256> walk(layer);
    for (uint32_t x = 0; x <= layer.x_mask; x += 8, out += 8) {
        const uint32_t entry = vram16(vram, walk.map_row + text_map_column(x));
        const uint32_t row = walk.row_of(entry);
        Bytes16 texels;
        // Tile data past VRAM is transparent; a 4-bit row ends inside it.
        if ((Colour256 && row + 8 > kVramBytes) || !tile_row_lanes<Colour256>(vram, row, entry & 0x400, texels)) {
            for (uint32_t k = 0; k < 8; ++k) out[k] = kTransparent;
            continue;
        }
        const uint32_t bank = Colour256 ? 0 : (entry >> 12) * 16;
        if constexpr (kLanePaths) {
            // The eight entries as lanes, their colours looked up eight at a
            // time, then the transparent texels marked.
            const Halves8 t = widen_to_halves(texels, Bytes16{});
            Halves8 v = t + uint16_t(bank);
            if constexpr (!Entries) {
                uint16_t entries[8];
                store_lanes(entries, v);
                palette_row<0xFFFF>(entries, palette, out, 8);
                v = load_lanes<Halves8>(out) & 0x7FFF;
            }
            const Halves8 clear = Halves8(t == 0);
            store_lanes(out, (v & ~clear) | (clear & kTransparent));
        } else {
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t entry = bank + texels[k];
                out[k] = !texels[k] ? kTransparent : Entries ? uint16_t(entry) : uint16_t(palette[entry] & 0x7FFF);
            }
        }
    }
}

} // namespace

TextRowCache::TextRowCache() = default;
TextRowCache::~TextRowCache() = default;

TextRowCache::Cover TextRowCache::row_cover(const uint16_t* row, uint32_t width) {
    Halves8 any = {}, all = Halves8{} + kTransparent;
    for (uint32_t x = 0; x < width; x += 8) {
        const Halves8 v = load_lanes<Halves8>(row + x);
        any |= v;
        all &= v;
    }
    const Doubles2 some = Doubles2(any & kTransparent), every = Doubles2(all);
    constexpr uint64_t kAllClear = 0x8000800080008000ull;
    if (!(some[0] | some[1])) return kOpaque;
    return every[0] == kAllClear && every[1] == kAllClear ? kClear : kMixed;
}

inline void TextRowCache::usable_generations(uint64_t& memories, uint64_t& vram) {
    // A generation first seen in this frame is not usable before the next,
    // nor is any later one: paint asks again only in the next frame.
    memories = vram = 0;
    if (!reuse_ || !marks_) return;
    const uint64_t generation = reuse_->settle(*marks_, vram_, oam_, palette_);
    const uint64_t vram_generation = generation ? reuse_->vram_generation() : 0;
    if (generation != seen_generation_) {
        seen_generation_ = generation;
        seen_frame_ = frame_;
    }
    if (vram_generation != seen_vram_generation_) {
        seen_vram_generation_ = vram_generation;
        seen_vram_frame_ = frame_;
    }
    if (generation && seen_frame_ != frame_) memories = generation;
    if (vram_generation && seen_vram_frame_ != frame_) vram = vram_generation;
}

template <bool Entries>
const uint16_t* TextRowCache::layer_row(RowSet& set, uint32_t bg, int line, const uint8_t* io, const uint8_t* vram,
                                        const uint16_t* palette, uint64_t generation, uint32_t& start,
                                        Cover& cover) {
    if (!set.rows[bg]) {
        set.rows[bg].reset(new uint16_t[size_t(kRows) * kRowStride]);
        set.tags[bg].reset(new Tag[kRows]);
    }
    const TextLayer layer = text_layer(bg, line, io);
    const uint16_t control = io16(io, kRegBg0Cnt + 2 * bg) & kRowControl;
    uint16_t* row = set.rows[bg].get() + size_t(layer.y) * kRowStride;
    Tag& tag = set.tags[bg][layer.y];
    if (tag.generation != generation || tag.control != control) {
        if (layer.colour256) paint_map_row<true, Entries>(layer, vram, palette, row);
        else paint_map_row<false, Entries>(layer, vram, palette, row);
        std::memcpy(row + layer.x_mask + 1, row, 240 * sizeof *row);
        tag = Tag{generation, control, row_cover(row, layer.x_mask + 1)};
    }
    start = layer.hofs & layer.x_mask;
    cover = tag.cover;
    return row;
}

bool TextRowCache::paint_rows(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint16_t* palette) {
    if (!(dispcnt & 0x0F00)) return false;
    uint64_t memories, vram_alone;
    usable_generations(memories, vram_alone);
    if (memories) merge_rows<false>(colours_, shown, line, dispcnt, io, vram, palette, memories);
    else if (vram_alone) merge_rows<true>(entries_, shown, line, dispcnt, io, vram, palette, vram_alone);
    else return false;
    ++lines;
    return true;
}

template <bool Entries>
void TextRowCache::merge_rows(RowSet& set, uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint16_t* palette, uint64_t generation) {
    // The enabled layers as mode 0 shows them; their rows nearest first,
    // leaving out rows of transparent texels only and the layers behind an
    // opaque row, over which the backdrop is never seen.
    const uint16_t enabled = dispcnt & 0x0F00;
    uint64_t controls;
    std::memcpy(&controls, io + kRegBg0Cnt, sizeof controls);
    if (enabled != order_.enabled || controls != order_.controls) {
        // Lines of one stretch share their layers' order.
        const LayerOrder order(enabled, io);
        order_.enabled = enabled;
        order_.controls = controls;
        order_.count = order.count;
        for (uint32_t j = 0; j < order.count; ++j) order_.bg[j] = uint8_t(order.drawn[j].bg);
    }
    const uint16_t* rows[4];
    uint32_t count = 0;
    bool opaque = false;
    for (uint32_t j = order_.count; j-- > 0 && !opaque;) {
        uint32_t start;
        Cover cover;
        const uint16_t* row = layer_row<Entries>(set, order_.bg[j], line, io, vram, palette, generation, start, cover);
        if (cover == kClear) continue;
        rows[count++] = row + start;
        opaque = cover == kOpaque;
    }
    if (!count) {
        std::fill(shown, shown + 240, palette[0]);
        return;
    }
    // One pass over the columns: the nearest opaque colour (entry) of the
    // rows over the opaque row, or else over the backdrop (entry 0); entries
    // are looked up eight at a time, but for eight equal to the eight before
    // (a plain ground, a tile row repeated), which take their colours.
    const uint16_t* under = opaque ? rows[--count] : nullptr;
    const Halves8 backdrop = Halves8{} + (Entries ? uint16_t(0) : palette[0]);
    auto merge = [&]<uint32_t Count, bool Over>() {
        Halves8 before = Halves8{} + kTransparent, colours = {};  // no merged entry is kTransparent
        for (uint32_t x = 0; x < 240; x += 8) {
            Halves8 v = load_lanes<Halves8>(rows[0] + x);
            for (uint32_t j = 1; j <= Count; ++j) {
                const Halves8 open = Halves8(SignedHalves8(v) >> 15);
                const Halves8 next = j < Count ? load_lanes<Halves8>(rows[j] + x)
                                     : Over    ? load_lanes<Halves8>(under + x)
                                               : backdrop;
                v = (v & ~open) | (next & open);
            }
            if constexpr (Entries) {
                if (!same_lanes(v, before)) {
                    uint16_t entries[8];
                    store_lanes(entries, v);
                    palette_row<0xFF>(entries, palette, shown + x, 8);
                    colours = load_lanes<Halves8>(shown + x);
                    before = v;
                    continue;
                }
                v = colours;
            }
            store_lanes(shown + x, v);
        }
    };
    switch (count * 2 + opaque) {
    case 1:
        if constexpr (Entries) merge.template operator()<0, false>();
        else std::memcpy(shown, under, 240 * sizeof *shown);
        break;
    case 2: merge.template operator()<1, false>(); break;
    case 3: merge.template operator()<1, true>(); break;
    case 4: merge.template operator()<2, false>(); break;
    case 5: merge.template operator()<2, true>(); break;
    case 6: merge.template operator()<3, false>(); break;
    case 7: merge.template operator()<3, true>(); break;
    default: merge.template operator()<4, false>(); break;
    }
}

} // namespace gba
