#pragma once
// Row words: one 32-bit word a pixel. Bits 0-15 hold the pixel's palette
// entry (0-511), or its colour where bit 19 is set (the direct-colour
// bitmaps of modes 3 and 5). Bits 16-18 are the effect flags of its source:
// a semi-transparent sprite, a second target, a first target.
// From bit 20 up lies its order, the priority key of its source (a sprite
// or background key, both below 0x400) or that of the backdrop or of no
// pixel above them. Keys are unique, so comparing two words compares their
// keys, and the two nearest pixels of a column are kept as two words: the
// same two samples the insertion rule keeps.
//
// The backgrounds of one native line are painted back to front: each opaque
// pixel pushes the front word behind, with no key compared per pixel.
#include <cstdint>

#include "video/io_registers.hpp"
#include "video/layer_sample.hpp"
#include "video/line_compositor.hpp"
#include "video/row_lanes.hpp"

namespace gba {

constexpr uint32_t kOrderBackdrop = 0x400;
constexpr uint32_t kOrderEmpty = 0x7FF;

// A palette word's entry with the bits above it up to the flags, all zero.
constexpr uint32_t kWordEntryBits = 0xFFFF;
constexpr uint32_t kWordSemiTransparent = 1u << 16;
constexpr uint32_t kWordSecondTarget = 1u << 17;
constexpr uint32_t kWordFirstTarget = 1u << 18;
constexpr uint32_t kWordDirectColour = 1u << 19;
constexpr uint32_t kWordOrderShift = 20;

constexpr uint32_t row_word(uint32_t entry, uint32_t order, uint32_t flags = 0) {
    return entry | flags | (order << kWordOrderShift);
}
constexpr uint32_t kEmptyWord = row_word(0, kOrderEmpty);

// A background's word of palette entry 0: its order and target flags.
constexpr uint32_t background_word(uint32_t bg, uint32_t priority, uint16_t bldcnt) {
    return row_word(0, uint32_t(background_key(priority, bg)),
                    (((bldcnt >> bg) & 1) ? kWordFirstTarget : 0) | (((bldcnt >> (8 + bg)) & 1) ? kWordSecondTarget : 0));
}

// The enabled backgrounds of DISPCNT's mode, farthest (highest key) first.
struct LayerOrder {
    struct Drawn {
        uint32_t bg;
        bool transformed;
        int32_t key;
    } drawn[4];
    uint32_t count = 0;

    LayerOrder(uint16_t dispcnt, const uint8_t* io) {
        auto add = [&](uint32_t n, bool transformed) {
            const int32_t key = background_key(io16(io, kRegBg0Cnt + 2 * n) & 3, n);
            uint32_t j = count++;
            for (; j > 0 && drawn[j - 1].key < key; --j) drawn[j] = drawn[j - 1];
            drawn[j] = Drawn{n, transformed, key};
        };
        draw_mode_backgrounds(dispcnt, [&](uint32_t n) { add(n, false); }, [&](uint32_t n) { add(n, true); });
    }
};

// The colour a word shows.
inline uint16_t word_colour(uint32_t word, const uint16_t* palette) {
    return (word & kWordDirectColour) ? uint16_t(word) : palette[word & 0x1FF];
}

// The colours of 240 words; `direct` false promises no direct-colour word.
void word_colours(const uint32_t* words, const uint16_t* palette, bool direct, uint16_t* out);

// A native row with a margin of kRowMargin columns on each side, so that a
// whole tile row of eight columns may be read and written at any column from
// -7 up; margin columns belong to no window and are never shown.
constexpr int kRowMargin = 8;
constexpr uint32_t kPaddedRow = 240 + 2 * kRowMargin;

// Every word of a padded row set to `word`, eight lanes of stores a round.
inline void fill_padded_row(uint32_t* row, uint32_t word) {
    static_assert(kPaddedRow % 32 == 0);
#pragma GCC unroll 8
    for (uint32_t x = 0; x < kPaddedRow; x += 4) store_lanes(row + x, Words4{} + word);
}

struct BackgroundLines {
    uint32_t front_row[kPaddedRow];
    uint32_t behind_row[kPaddedRow];
    uint32_t* const front = front_row + kRowMargin;
    uint32_t* const behind = behind_row + kRowMargin;
    BackgroundLines() {}
    BackgroundLines(const BackgroundLines&) = delete;
};

// Window control bytes of a native row in the same layout, margins zero.
struct WindowRow {
    uint8_t padded[kPaddedRow];
    uint8_t* const bytes = padded + kRowMargin;
    WindowRow() {
        for (int i = 0; i < kRowMargin; ++i) padded[i] = padded[kRowMargin + 240 + i] = 0;
    }
    WindowRow(const WindowRow&) = delete;
};

// A row of no pixels, for a line that keeps no pixels behind its front ones.
struct EmptyWordRow {
    uint32_t words[240];
    constexpr EmptyWordRow() : words() {
        for (uint32_t& w : words) w = kEmptyWord;
    }
};
inline constexpr EmptyWordRow kEmptyWordRow{};

// The row of a line without windows: every layer and effect everywhere.
struct EveryWindowRow {
    uint8_t padded[kPaddedRow];
    constexpr EveryWindowRow() : padded() {
        for (uint32_t i = 0; i < 240; ++i) padded[kRowMargin + i] = kWindowAll;
    }
    const uint8_t* bytes() const { return padded + kRowMargin; }
};
inline constexpr EveryWindowRow kEveryWindowRow{};

// Paints the enabled backgrounds of DISPCNT's display mode over the
// backdrop. A pixel counts only where its window bit is set; `window` (a
// padded row) null means everywhere. Without `keep_behind` only the front
// row is kept. Affine and bitmap pixels are direct-colour words, but for a
// mode 4 bitmap that is not rotated or scaled (palette words), and so is the
// backdrop in modes 2, 3 and 5.
void draw_background_lines(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io,
                           const uint8_t* vram, const uint16_t* palette, const uint8_t* window, bool keep_behind);

// The colours of a mode-0 line of text backgrounds alone (no windows,
// sprites or effects): their palette entries painted back to front, then
// looked up.
void paint_text_colours(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const uint16_t* palette);

// True when DISPCNT's mode paints direct-colour words only (modes 2, 3 and
// 5; mode 4 paints palette words where its bitmap is not rotated or scaled).
inline bool direct_colour_mode(uint16_t dispcnt) {
    const uint32_t mode = dispcnt & 7;
    return mode >= 2 && mode != 4;
}

} // namespace gba
