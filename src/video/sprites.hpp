#pragma once
// The two passes over OAM for one line: the OBJ window pass, which marks the
// pixels covered by sprites in OBJ-window mode, and the sprite pass, which
// draws every other shown sprite into the line's samples.
#include <cstdint>
#include <utility>

#include "video/layer_sample.hpp"

namespace gba {

struct ObjViewPolicy;

// Wide-view x of a sprite belonging to a game entity: non-zero means use *x.
using PpuEntityXHook = int (*)(int oam_index, uint16_t attr0, uint16_t attr1, uint16_t attr2, int* x);

// The OAM entries each pass may find on one line, 127 down to 0, judged
// from attributes 0 and 1 alone: the distance from the top is taken modulo
// 256, which also lets through a few boxes up to 159 lines below the line
// (and, in the bitmap modes, entries of tiles 0-511), for the passes to
// pass over.
struct LineSprites {
    uint8_t sprite_count, window_count;
    uint8_t sprite[128]; // normal and semi-transparent entries
    uint8_t window[128]; // OBJ-window entries
};

// The candidates of `line` from one walk over OAM.
void find_line_sprites(const uint8_t* oam, int line, LineSprites& out);
// The candidates of lines 0..159 (`lines`, 160 records) from one walk.
void index_line_sprites(const uint8_t* oam, LineSprites* lines);

// Marks `mask` (240 bytes, zeroed by the caller) where an opaque texel of an
// OBJ-window sprite lies on `line`.
void ppu_build_obj_window_mask(uint8_t* mask, int line, uint16_t dispcnt, const uint8_t* vram,
                               const uint8_t* oam);

// Sets bytes[x] = value where an opaque texel of one of the candidates'
// OBJ-window sprites lies on `line`, x in 0..239.
void mark_obj_window(uint8_t* bytes, uint8_t value, int line, uint16_t dispcnt, const uint8_t* vram,
                     const uint8_t* oam, const LineSprites& candidates);

// True when an entry of the sprite pass (normal or semi-transparent) among
// the candidates lies on `line` at its own position; sprites moved by a view
// policy are not known here.
bool line_has_sprites(const LineSprites& candidates, int line, uint16_t dispcnt, const uint8_t* oam);

struct SpritePass {
    int line = 0;
    uint16_t dispcnt = 0;
    const uint8_t* vram = nullptr;
    const uint8_t* oam = nullptr;
    const uint16_t* palette = nullptr;
    int column_offset = 0;                  // row column of native column 0
    const ObjViewPolicy* policy = nullptr;  // valid sprite view policy or null
    const LineSprites* candidates = nullptr; // null: OAM is walked for them
    PpuEntityXHook entity_x_hook = nullptr; // extended view only
    bool* moved = nullptr;                  // set when the entity hook moved a sprite
};

// Draws OAM entries 127 down to 0 into the targets' row.
void draw_sprites(const SpritePass& pass, LineTargets& targets);

// True when a semi-transparent entry is among the candidates.
bool line_has_semi_transparent(const LineSprites& candidates, const uint8_t* oam);

// The same over a native row of row words (video/background_lines.hpp),
// with BLDCNT for the target flags; `behind` null keeps the front row only.
void draw_sprite_words(const SpritePass& pass, const uint8_t* window, uint16_t bldcnt, uint32_t* front, uint32_t* behind);

// The OBJ row of that pass: the row word of each native column's front-most
// sprite pixel, kEmptyWord where there is none, into `obj`, a padded row
// (column 0 at kRowMargin). Returns the columns [first, end) the sprites may
// have reached, multiples of 8 within 0..240; first >= end when none.
std::pair<uint32_t, uint32_t> sprite_word_row(const SpritePass& pass, uint16_t bldcnt, uint32_t* obj);

// True when no candidate is semi-transparent and each has `priority` or a
// nearer one.
bool line_sprites_within(const LineSprites& candidates, const uint8_t* oam, uint32_t priority);

} // namespace gba
