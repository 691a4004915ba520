#include "video/sprites.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "video/affine_sampling.hpp"
#include "video/background_lines.hpp"
#include "video/io_registers.hpp"
#include "video/row_lanes.hpp"
#include "video/view_policy.hpp"

namespace gba {

namespace {

constexpr uint8_t kSpriteWidth[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
constexpr uint8_t kSpriteHeight[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

enum ObjMode : uint32_t { kObjNormal = 0, kObjSemiTransparent = 1, kObjWindow = 2 };

struct Sprite {
    uint16_t attr0, attr1, attr2;
    int x, y, w, h;
    bool affine;
    uint32_t mode;
};

inline uint16_t oam16(const uint8_t* oam, uint32_t offset) { return load16(oam + offset); }

// Height of the box an entry covers on the screen (doubled for an affine
// double-size sprite) by attr0 bits 8-15 and the size field, attr1 bits
// 14-15; 0 where the entry takes no part in the pass: disabled, shape 3, or
// of the other pass's mode.
struct SpriteBoxHeights {
    uint8_t sprite_pass[1024], window_pass[1024];
    constexpr SpriteBoxHeights() : sprite_pass(), window_pass() {
        for (uint32_t k = 0; k < 1024; ++k) {
            const uint32_t high = k >> 2, size = k & 3;
            const uint32_t shape = high >> 6, mode = (high >> 2) & 3;
            const bool affine = high & 1, bit9 = (high >> 1) & 1; // double size, or disabled when not affine
            if ((bit9 && !affine) || shape == 3) continue;
            const uint8_t h = uint8_t(kSpriteHeight[shape][size] << (affine && bit9 ? 1 : 0));
            if (mode == kObjWindow) window_pass[k] = h;
            else if (mode <= kObjSemiTransparent) sprite_pass[k] = h;
        }
    }
};
constexpr SpriteBoxHeights kSpriteBoxHeights{};

// Decodes entry n when it belongs to the pass (window pass: OBJ window mode
// only; sprite pass: normal and semi-transparent). With `line` not negative
// (no policy may move the sprite) an entry off that line is passed over early.
// Inlined into each OAM walk: most entries of a line are passed over
// early, from one table look-up, before the record is filled.
[[gnu::always_inline]] inline bool select_sprite(const uint8_t* oam, uint32_t n, uint16_t dispcnt, bool window_pass,
                                                 int line, Sprite& s) {
    uint16_t attr0, attr1;
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t first;
        std::memcpy(&first, oam + n * 8, 4);
        attr0 = uint16_t(first);
        attr1 = uint16_t(first >> 16);
    } else {
        attr0 = oam16(oam, n * 8);
        attr1 = oam16(oam, n * 8 + 2);
    }
    const uint8_t* boxes = window_pass ? kSpriteBoxHeights.window_pass : kSpriteBoxHeights.sprite_pass;
    const uint32_t box_height = boxes[((attr0 >> 8) << 2) | (attr1 >> 14)];
    int y = attr0 & 0xFF;
    if (y >= 160) y -= 256;
    if (line >= 0 ? uint32_t(line - y) >= box_height : box_height == 0) return false;
    const uint16_t attr2 = oam16(oam, n * 8 + 4);
    // Bitmap modes keep the lower half of sprite VRAM for the frame.
    if ((dispcnt & 7) > 2 && (attr2 & 0x3FF) < 512) return false;
    const uint32_t shape = attr0 >> 14, size = attr1 >> 14;
    s.attr0 = attr0;
    s.attr1 = attr1;
    s.attr2 = attr2;
    s.w = kSpriteWidth[shape][size];
    s.h = kSpriteHeight[shape][size];
    s.y = y;
    s.affine = (attr0 & 0x100) != 0;
    s.mode = (attr0 >> 10) & 3;
    s.x = attr1 & 0x1FF;
    if (s.x >= 256) s.x -= 512;
    return true;
}

// Where a sprite's texels lie in VRAM: its first tile, the bytes from one
// row of tiles to the next (the sprite's width in 1D mapping, 32 tiles in
// 2D), from one tile to the next and from one row of a tile to the next.
struct SpriteTiles {
    uint32_t base, tile_row_bytes, tile_bytes, row_bytes, bank;
    bool colour256;

    SpriteTiles(const Sprite& s, bool one_dimensional)
        : base(0x10000 + (s.attr2 & 0x3FFu) * 32), bank((s.attr2 >> 12) * 16u), colour256((s.attr0 >> 13) & 1) {
        tile_bytes = colour256 ? 64 : 32;
        row_bytes = colour256 ? 8 : 4;
        tile_row_bytes = one_dimensional ? uint32_t(s.w) / 8 * tile_bytes : 32 * 32;
    }
    // Byte address of the row of the 8 x 8 tile holding texel (tx, ty) where
    // that row begins.
    uint32_t row_address(uint32_t tx, uint32_t ty) const {
        return base + (ty >> 3) * tile_row_bytes + (ty & 7) * row_bytes + (tx >> 3) * tile_bytes;
    }
    // OBJ palette entry (0 = transparent) of texel (tx, ty) inside the
    // sprite, whose texels are 8-bit when Colour256 (as `colour256` says).
    template <bool Colour256>
    uint32_t entry_of(uint32_t tx, uint32_t ty, const uint8_t* vram) const {
        const uint32_t address = row_address(tx, ty) + (Colour256 ? tx & 7 : (tx & 7) >> 1);
        if (address >= 0x18000) return 0;
        const uint32_t value = vram[address];
        if (Colour256) return value;
        const uint32_t nibble = (value >> ((tx & 1) * 4)) & 15;
        return nibble ? bank + nibble : 0;
    }
    uint32_t entry(uint32_t tx, uint32_t ty, const uint8_t* vram) const {
        return colour256 ? entry_of<true>(tx, ty, vram) : entry_of<false>(tx, ty, vram);
    }
};

// A regular sprite at its own size, texel row r: one tile row read per run
// of texels inside a tile (a row lies wholly inside or outside VRAM).
template <typename Put>
void walk_regular_row(const Sprite& s, uint32_t r, int left, uint32_t count, const SpriteTiles& tiles,
                      const uint8_t* vram, Put&& put) {
    const bool hflip = (s.attr1 & 0x1000) != 0;
    const bool colour256 = tiles.colour256;
    const int k1 = std::min(s.w, int(count) - left);
    for (int k = std::max(0, -left); k < k1;) {
        const uint32_t c = uint32_t(hflip ? s.w - 1 - k : k);
        const uint32_t fx = c & 7;
        const int run = std::min(hflip ? int(fx) + 1 : 8 - int(fx), k1 - k);
        const uint32_t row = tiles.row_address(c & ~7u, r);
        const int step = hflip ? -1 : 1;
        if (row + (colour256 ? 8 : 4) <= 0x18000) {
            const uint64_t texels = colour256 ? tile_row_texels<true>(vram, row) : tile_row_texels<false>(vram, row);
            if (texels)
                for (int j = 0; j < run; ++j)
                    if (const uint32_t index = (texels >> ((fx + uint32_t(j * step)) * 8)) & 0xFF)
                        put(left + k + j, colour256 ? index : tiles.bank + index);
        }
        k += run;
    }
}

// The box an affine sprite covers, doubled for double size, and the row
// `line` crosses, counted from the box's middle row; false off the box.
struct AffineBox {
    int w2, h2, dy;
    uint32_t group;  // offset of the sprite's matrix group in OAM
};
inline bool affine_box(const Sprite& s, int line, AffineBox& box) {
    const bool double_size = (s.attr0 & 0x200) != 0;
    box.w2 = double_size ? 2 * s.w : s.w;
    box.h2 = double_size ? 2 * s.h : s.h;
    box.group = ((s.attr1 >> 9) & 31) * 32;
    const int d = line - s.y;
    box.dy = d - (box.h2 >> 1);
    return d >= 0 && d < box.h2;
}

// Calls put(row column, OBJ palette entry) for every opaque texel of the
// sprite on `line` that falls in row columns [0, count). The sprite's left
// edge is at row column `left`; `scale` (1/256) sizes a regular sprite.
// Returns the row columns [first, end) it may have put to; first >= end
// when none.
template <typename Put>
std::pair<int, int> walk_sprite_row(const Sprite& s, const uint8_t* oam, int line, int left, int scale,
                                    uint32_t count, bool one_dimensional, const uint8_t* vram, Put&& put) {
    const SpriteTiles tiles(s, one_dimensional);
    if (s.affine) {
        AffineBox box;
        if (!affine_box(s, line, box)) return {0, 0};
        const int w2 = box.w2, dy = box.dy;
        const int32_t pa = int16_t(oam16(oam, box.group + 6)), pb = int16_t(oam16(oam, box.group + 14));
        const int32_t pc = int16_t(oam16(oam, box.group + 22)), pd = int16_t(oam16(oam, box.group + 30));
        int32_t u = pb * dy - pa * (w2 / 2), v = pd * dy - pc * (w2 / 2);
        // Column k shows texel ((u + k pa) >> 8 + w/2, (v + k pc) >> 8 + h/2):
        // only the columns whose texel lies inside the sprite are walked.
        const int half_w = s.w / 2, half_h = s.h / 2;
        int k0 = std::max(0, -left), k1 = std::min(w2, int(count) - left);
        narrow_to_texels(u, pa, -half_w, half_w, k0, k1);
        narrow_to_texels(v, pc, -half_h, half_h, k0, k1);
        if (k0 >= k1) return {0, 0};
        // Positions from the sprite's corner: texel (u >> 8, v >> 8).
        u += pa * k0 + half_w * 256;
        v += pc * k0 + half_h * 256;
        // Texels past the end of VRAM are transparent; a sprite whose last
        // texel lies before it needs no test per texel.
        const bool inside = tiles.row_address(uint32_t(s.w - 1), uint32_t(s.h - 1)) + tiles.row_bytes <= 0x18000;
        const uint32_t base = tiles.base, tile_row_bytes = tiles.tile_row_bytes;
        auto walk = [&]<bool Colour256, bool Inside>() {
            constexpr uint32_t tile_bytes = Colour256 ? 64 : 32, row_bytes = Colour256 ? 8 : 4;
            for (int k = k0; k < k1; ++k, u += pa, v += pc) {
                const uint32_t tx = uint32_t(u) >> 8, ty = uint32_t(v) >> 8;
                const uint32_t address = base + (ty >> 3) * tile_row_bytes + (ty & 7) * row_bytes +
                                         (tx >> 3) * tile_bytes + (Colour256 ? tx & 7 : (tx & 7) >> 1);
                if (!Inside && address >= 0x18000) continue;
                const uint32_t value = vram[address];
                if (Colour256) {
                    if (value) put(left + k, value);
                } else if (const uint32_t nibble = (value >> ((tx & 1) * 4)) & 15) {
                    put(left + k, tiles.bank + nibble);
                }
            }
        };
        if (tiles.colour256) {
            if (inside) walk.template operator()<true, true>();
            else walk.template operator()<true, false>();
        } else {
            if (inside) walk.template operator()<false, true>();
            else walk.template operator()<false, false>();
        }
        return {left + k0, left + k1};
    }
    if (scale == 256) {
        const int d = line - s.y;
        if (d < 0 || d >= s.h) return {0, 0};
        walk_regular_row(s, uint32_t((s.attr1 & 0x2000) ? s.h - 1 - d : d), left, count, tiles, vram, put);
        return {left + std::max(0, -left), left + std::min(s.w, int(count) - left)};
    }
    const int sw = s.w * scale < 384 ? 1 : (s.w * scale + 128) >> 8;
    const int sh = s.h * scale < 384 ? 1 : (s.h * scale + 128) >> 8;
    const int d = line - s.y;
    if (d < 0 || d >= sh) return {0, 0};
    int r = ((2 * d + 1) * s.h) / (2 * sh);
    if (s.attr1 & 0x2000) r = s.h - 1 - r; // vertical flip
    const bool hflip = (s.attr1 & 0x1000) != 0;
    const int k0 = std::max(0, -left), k1 = std::min(sw, int(count) - left);
    for (int k = k0; k < k1; ++k) {
        int c = sw == s.w ? k : ((2 * k + 1) * s.w) / (2 * sw);
        if (hflip) c = s.w - 1 - c;
        if (uint32_t index = tiles.entry(uint32_t(c), uint32_t(r), vram))
            put(left + k, index);
    }
    return {left + k0, left + k1};
}

} // namespace

namespace {

// Attributes 0 (bits 0-15) and 1 of entry n.
inline uint32_t entry_attributes(const uint8_t* oam, uint32_t n) {
    uint32_t attrs;
    std::memcpy(&attrs, oam + n * 8, 4);
    if constexpr (std::endian::native == std::endian::big) attrs = __builtin_bswap32(attrs);
    return attrs;
}
// The index of the box height tables: attr0 bits 8-15 and the size field.
inline uint32_t box_index(uint32_t attrs) { return ((attrs >> 6) & 0x3FC) | (attrs >> 30); }

} // namespace

void find_line_sprites(const uint8_t* oam, int line, LineSprites& out) {
    uint32_t sprites = 0, windows = 0;
    for (int n = 127; n >= 0; --n) {
        const uint32_t attrs = entry_attributes(oam, uint32_t(n));
        const uint32_t k = box_index(attrs);
        const uint32_t d = (uint32_t(line) - attrs) & 0xFF;
        // Written whatever the test says, kept by the count.
        out.sprite[sprites] = uint8_t(n);
        out.window[windows] = uint8_t(n);
        sprites += d < kSpriteBoxHeights.sprite_pass[k];
        windows += d < kSpriteBoxHeights.window_pass[k];
    }
    out.sprite_count = uint8_t(sprites);
    out.window_count = uint8_t(windows);
}

void index_line_sprites(const uint8_t* oam, LineSprites* lines) {
    for (uint32_t line = 0; line < 160; ++line) lines[line].sprite_count = lines[line].window_count = 0;
    for (int n = 127; n >= 0; --n) {
        const uint32_t attrs = entry_attributes(oam, uint32_t(n));
        const uint32_t k = box_index(attrs);
        // An entry belongs to one pass at most.
        const uint32_t sprite_height = kSpriteBoxHeights.sprite_pass[k];
        const uint32_t height = sprite_height | kSpriteBoxHeights.window_pass[k];
        // The lines whose distance from the top, modulo 256, is below the height.
        for (uint32_t d = 0; d < height; ++d) {
            const uint32_t line = (attrs + d) & 0xFF;
            if (line >= 160) continue;
            LineSprites& l = lines[line];
            if (sprite_height) l.sprite[l.sprite_count++] = uint8_t(n);
            else l.window[l.window_count++] = uint8_t(n);
        }
    }
}

void mark_obj_window(uint8_t* bytes, uint8_t value, int line, uint16_t dispcnt, const uint8_t* vram,
                     const uint8_t* oam, const LineSprites& candidates) {
    const bool one_dimensional = dispcnt & kDispcntObj1D;
    for (uint32_t k = 0; k < candidates.window_count; ++k) {
        Sprite s;
        if (!select_sprite(oam, candidates.window[k], dispcnt, true, line, s)) continue;
        walk_sprite_row(s, oam, line, s.x, 256, 240, one_dimensional, vram,
                        [&](int column, uint32_t) { bytes[column] = value; });
    }
}

void ppu_build_obj_window_mask(uint8_t* mask, int line, uint16_t dispcnt, const uint8_t* vram,
                               const uint8_t* oam) {
    LineSprites candidates;
    find_line_sprites(oam, line, candidates);
    mark_obj_window(mask, 1, line, dispcnt, vram, oam, candidates);
}

bool line_has_semi_transparent(const LineSprites& candidates, const uint8_t* oam) {
    for (uint32_t k = 0; k < candidates.sprite_count; ++k)
        if (((oam16(oam, candidates.sprite[k] * 8u) >> 10) & 3) == kObjSemiTransparent) return true;
    return false;
}

bool line_has_sprites(const LineSprites& candidates, int line, uint16_t dispcnt, const uint8_t* oam) {
    const bool bitmap = (dispcnt & 7) > 2;
    for (uint32_t k = 0; k < candidates.sprite_count; ++k) {
        // The bitmap modes' sprites of tiles 0-511 (often every entry left at
        // zero) passed over before the record is filled.
        if (bitmap && (oam16(oam, candidates.sprite[k] * 8u + 4) & 0x3FF) < 512) continue;
        Sprite s;
        if (select_sprite(oam, candidates.sprite[k], dispcnt, false, line, s)) return true;
    }
    return false;
}

namespace {

// A sprite row that is a run of texel row `r`, texel t at row column
// left + t (left + w - 1 - t when mirrored).
struct PlainRow {
    uint32_t r;
    int left;
    bool hflip;
};
enum class RowKind { kOff, kPlain, kOther };

// How a sprite placed at row column `left` meets `line`: not at all, as a
// plain row (a regular sprite; an affine one whose matrix steps one texel a
// column along a texel row, PA 256 and PC 0, with every texel of that row
// inside its box), or otherwise.
RowKind plain_row(const Sprite& s, const uint8_t* oam, int line, int left, PlainRow& row) {
    const int d = line - s.y;
    if (!s.affine) {
        if (d < 0 || d >= s.h) return RowKind::kOff;
        row = {uint32_t((s.attr1 & 0x2000) ? s.h - 1 - d : d), left, (s.attr1 & 0x1000) != 0};
        return RowKind::kPlain;
    }
    AffineBox box;
    if (!affine_box(s, line, box)) return RowKind::kOff;
    const uint32_t group = box.group;
    if (oam16(oam, group + 6) != 256 || oam16(oam, group + 22) != 0) return RowKind::kOther;
    // As walk_sprite_row steps it: column k shows texel (k + shift, ty).
    const int w2 = box.w2, dy = box.dy;
    const int32_t pb = int16_t(oam16(oam, group + 14)), pd = int16_t(oam16(oam, group + 30));
    const int ty = ((pd * dy) >> 8) + s.h / 2;
    if (ty < 0 || ty >= s.h) return RowKind::kOff;
    const int shift = ((pb * dy - 256 * (w2 / 2)) >> 8) + s.w / 2;
    if (shift > 0 || shift < s.w - w2) return RowKind::kOther;
    row = {uint32_t(ty), left - shift, false};
    return RowKind::kPlain;
}

// The sprite pass: OAM entries 127 down to 0, each placed (entity hook,
// view policy) and walked; put(column, entry n, OBJ palette entry, semi)
// receives every opaque texel in row columns [0, count), and reached(first,
// end) the row columns each walked sprite may have put to. A regular sprite
// at its own size whose row is plain is first offered to regular_row(sprite,
// plain row, n, priority, semi), which returns true where it drew the row.
template <typename Put, typename RegularRow, typename Reached>
void sprite_pass(const SpritePass& pass, uint32_t count, Put&& put, RegularRow&& regular_row, Reached&& reached) {
    const bool one_dimensional = pass.dispcnt & kDispcntObj1D;
    LineSprites found;
    const uint8_t* entries = found.sprite;
    uint32_t entry_count = 128;
    if (pass.policy) {
        // The policy may move any entry onto the line.
        for (uint32_t k = 0; k < 128; ++k) found.sprite[k] = uint8_t(127 - k);
    } else if (pass.candidates) {
        entries = pass.candidates->sprite;
        entry_count = pass.candidates->sprite_count;
    } else {
        find_line_sprites(pass.oam, pass.line, found);
        entry_count = found.sprite_count;
    }
    for (uint32_t k = 0; k < entry_count; ++k) {
        const int n = entries[k];
        Sprite s;
        if (!select_sprite(pass.oam, uint32_t(n), pass.dispcnt, false, pass.policy ? -1 : pass.line, s)) continue;
        if (pass.entity_x_hook) {
            int hooked = s.attr1 & 0x1FF; // the raw 9-bit field goes in
            if (pass.entity_x_hook(n, s.attr0, s.attr1, s.attr2, &hooked)) {
                if (hooked != s.x && pass.moved) *pass.moved = true;
                s.x = hooked;
            }
        }
        int scale = 256;
        if (pass.policy) {
            const bool double_size = s.affine && (s.attr0 & 0x200);
            const int bw = double_size ? 2 * s.w : s.w, bh = double_size ? 2 * s.h : s.h;
            if (obj_view_remap_with(*pass.policy, &s.x, &s.y, bw, bh, s.attr2 & 0x3FF, !s.affine,
                                    uint32_t(n), &scale) == kObjViewHidden)
                continue;
        }
        const bool semi = s.mode == kObjSemiTransparent;
        const uint32_t priority = (s.attr2 >> 10) & 3;
        const int left = pass.column_offset + s.x;
        if (scale == 256) {
            PlainRow row;
            const RowKind kind = plain_row(s, pass.oam, pass.line, left, row);
            if (kind == RowKind::kOff) continue;
            if (kind == RowKind::kPlain && regular_row(s, row, uint32_t(n), priority, semi)) continue;
        }
        const auto [first, end] =
            walk_sprite_row(s, pass.oam, pass.line, left, scale, count, one_dimensional, pass.vram,
                            [&](int column, uint32_t index) { put(column, priority, uint32_t(n), index, semi); });
        reached(first, end);
    }
}

template <typename Put>
void sprite_pass(const SpritePass& pass, uint32_t count, Put&& put) {
    sprite_pass(
        pass, count, put, [](const Sprite&, const PlainRow&, uint32_t, uint32_t, bool) { return false; },
        [](int, int) {});
}

// Takes one tile row of a sprite into the OBJ row at columns p..p+7
// (p >= -7): column p + k keeps the lower of its word and base + lane k of
// `entries` where that lane is not zero. The eight columns are read and
// written whole; the margins of the row keep it inside.
[[gnu::always_inline]] inline void take_tile_words(uint32_t* obj, int p, Bytes16 entries, uint32_t base) {
    if constexpr (!kLanePaths) {
        for (int k = 0; k < 8; ++k)
            if (const uint32_t e = entries[k]) obj[p + k] = std::min(obj[p + k], base + e);
    } else {
        // Words stay below 2^31, so signed lanes compare them.
        typedef int32_t SignedWords4 __attribute__((vector_size(16)));
        const Bytes16 opaque = Bytes16(entries != 0);
        Words4 m0, m1, e0, e1;
        widen_to_words(opaque, opaque, m0, m1);
        widen_to_words(entries, Bytes16{}, e0, e1);
        auto take = [&](uint32_t* o, Words4 m, Words4 e) {
            const SignedWords4 word = SignedWords4(e + base), held = load_lanes<SignedWords4>(o);
            const SignedWords4 lower = SignedWords4(m) & (word < held);
            store_lanes(o, (word & lower) | (held & ~lower));
        };
        take(obj + p, m0, e0);
        take(obj + p + 4, m1, e1);
    }
}

// A sprite's plain row taken into the OBJ row a tile row at a time.
// Returns the row columns [first, end) its tile rows may cover.
template <bool Colour256>
std::pair<int, int> take_regular_row(const Sprite& s, const PlainRow& plain, bool one_dimensional, const uint8_t* vram,
                                     uint32_t* obj, uint32_t source) {
    const bool hflip = plain.hflip;
    const uint32_t r = plain.r;
    const int left = plain.left;
    const SpriteTiles sprite_tiles(s, one_dimensional);
    const int tiles = s.w / 8;
    const uint32_t base = Colour256 ? source : source + sprite_tiles.bank;
    // Tiles j whose columns left + 8j .. + 7 reach the row (-7 <= p <= 239).
    const int first = std::max(0, (-left) / 8), end = std::min(tiles, left > 239 ? 0 : (239 - left) / 8 + 1);
    for (int j = first; j < end; ++j) {
        const int p = left + 8 * j;
        const uint32_t tile_x = uint32_t(hflip ? tiles - 1 - j : j) * 8;
        const uint32_t row = sprite_tiles.row_address(tile_x, r);
        // A tile row lies wholly inside or outside VRAM; outside is transparent.
        if (row + (Colour256 ? 8 : 4) > 0x18000) continue;
        Bytes16 entries;
        if (tile_row_lanes<Colour256>(vram, row, hflip, entries)) take_tile_words(obj, p, entries, base);
    }
    return {left + 8 * first, left + 8 * end};
}

// Inserts columns [first, end) of the OBJ row (multiples of 8 in 0..240)
// into the native rows where the window shows sprites: one word a column,
// that of the front-most sprite pixel, in front of or behind the words there
// by its key (without KeepBehind, into the front row only). An empty OBJ
// word is below no word.
template <bool KeepBehind>
void insert_obj_row(const uint32_t* obj, const uint8_t* window, uint32_t* front, uint32_t* behind, uint32_t first,
                    uint32_t end) {
    if constexpr (!kLanePaths) {
        for (uint32_t x = first; x < end; ++x) {
            if (!(window[x] & kWindowObj)) continue;
            const uint32_t word = obj[x];
            if (word < front[x]) {
                if (KeepBehind) behind[x] = front[x];
                front[x] = word;
            } else if (KeepBehind && word < behind[x]) {
                behind[x] = word;
            }
        }
    } else {
        typedef int32_t SignedWords4 __attribute__((vector_size(16)));
        for (uint32_t x = first; x < end; x += 8) {
            const Bytes16 w = load_bytes8(window + x);
            const Bytes16 shown = Bytes16((w & uint8_t(kWindowObj)) != 0);
            Words4 m0, m1;
            widen_to_words(shown, shown, m0, m1);
            auto insert = [&](uint32_t i, Words4 m) {
                const SignedWords4 word = load_lanes<SignedWords4>(obj + i), f = load_lanes<SignedWords4>(front + i);
                const SignedWords4 in_front = SignedWords4(m) & (word < f);
                if constexpr (KeepBehind) {
                    const SignedWords4 b = load_lanes<SignedWords4>(behind + i);
                    const SignedWords4 in_behind = SignedWords4(m) & ~in_front & (word < b);
                    store_lanes(behind + i, (f & in_front) | (word & in_behind) | (b & ~(in_front | in_behind)));
                }
                store_lanes(front + i, (word & in_front) | (f & ~in_front));
            };
            insert(x, m0);
            insert(x + 4, m1);
        }
    }
}

} // namespace

// Every sprite is first merged into one OBJ layer, the front-most sprite
// pixel of each column (the lowest key); that layer then meets the
// backgrounds as one more layer, so the pixel behind a sprite is always a
// background or the backdrop. A semi-transparent sprite is a first target
// wherever the window allows effects, any other one where BLDCNT bit 4 also
// selects the OBJ layer.
void draw_sprites(const SpritePass& pass, LineTargets& t) {
    LayerSample obj[1280];
    const uint32_t count = std::min<uint32_t>(t.count, 1280);
    for (uint32_t i = 0; i < count; ++i) obj[i] = kEmptySample;
    sprite_pass(pass, count, [&](int column, uint32_t priority, uint32_t n, uint32_t index, bool semi) {
        LayerSample& o = obj[column];
        const int32_t key = sprite_key(priority, n);
        if (key >= o.key) return;
        o.key = key;
        o.color = pass.palette[256 + index];
        o.semi_transparent = semi;
    });
    const bool first_target = (t.bldcnt >> 4) & 1, second_target = (t.bldcnt >> 12) & 1;
    for (uint32_t i = 0; i < count; ++i) {
        LayerSample s = obj[i];
        const uint8_t window = t.window[i];
        if (s.key == kEmptyKey || !(window & kWindowObj)) continue;
        s.layer = kLayerObj;
        s.opaque = 1;
        s.first_target = (s.semi_transparent || first_target) && (window & kWindowEffects);
        s.second_target = second_target;
        insert_sample(t.front[i], t.behind[i], s);
    }
}

std::pair<uint32_t, uint32_t> sprite_word_row(const SpritePass& pass, uint16_t bldcnt, uint32_t* obj_row) {
    const uint32_t flags = (((bldcnt >> 12) & 1) ? kWordSecondTarget : 0) | (((bldcnt >> 4) & 1) ? kWordFirstTarget : 0);
    auto source = [&](uint32_t priority, uint32_t n, bool semi) {
        return row_word(256, uint32_t(sprite_key(priority, n)),
                        flags | (semi ? kWordSemiTransparent | kWordFirstTarget : 0));
    };
    fill_padded_row(obj_row, kEmptyWord);
    uint32_t* obj = obj_row + kRowMargin;
    // The columns the sprites reached.
    int first = 240, end = 0;
    const bool one_dimensional = pass.dispcnt & kDispcntObj1D;
    auto reached = [&](int from, int to) {
        if (from < to) {
            first = std::min(first, from);
            end = std::max(end, to);
        }
    };
    sprite_pass(
        pass, 240,
        [&](int column, uint32_t priority, uint32_t n, uint32_t index, bool semi) {
            obj[column] = std::min(obj[column], source(priority, n, semi) + index);
        },
        [&](const Sprite& s, const PlainRow& row, uint32_t n, uint32_t priority, bool semi) {
            const auto [from, to] = (s.attr0 >> 13) & 1
                                        ? take_regular_row<true>(s, row, one_dimensional, pass.vram, obj, source(priority, n, semi))
                                        : take_regular_row<false>(s, row, one_dimensional, pass.vram, obj, source(priority, n, semi));
            reached(from, to);
            return true;
        },
        reached);
    if (first >= end) return {0, 0};
    return {uint32_t(std::max(first, 0)) & ~7u, std::min<uint32_t>(uint32_t(end + 7) & ~7u, 240)};
}

void draw_sprite_words(const SpritePass& pass, const uint8_t* window, uint16_t bldcnt, uint32_t* front, uint32_t* behind) {
    uint32_t obj_row[kPaddedRow];
    const auto [from, to] = sprite_word_row(pass, bldcnt, obj_row);
    if (from >= to) return;
    const uint32_t* obj = obj_row + kRowMargin;
    if (behind) insert_obj_row<true>(obj, window, front, behind, from, to);
    else insert_obj_row<false>(obj, window, front, behind, from, to);
}

bool line_sprites_within(const LineSprites& candidates, const uint8_t* oam, uint32_t priority) {
    for (uint32_t k = 0; k < candidates.sprite_count; ++k) {
        const uint32_t n = candidates.sprite[k] * 8u;
        if (((oam16(oam, n) >> 10) & 3) == kObjSemiTransparent || ((oam16(oam, n + 4) >> 10) & 3) > priority)
            return false;
    }
    return true;
}

} // namespace gba
