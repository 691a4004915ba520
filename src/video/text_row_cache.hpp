#pragma once
// The rows of the text backgrounds as colours, kept across lines and frames.
// A line of text backgrounds alone (no windows, sprites or effects) is its
// layers' rows, each seen from its horizontal offset, the nearest opaque
// pixel of each column shown: a layer's row is painted once for its control
// bits, map row and the video memory's contents, and a line that scrolls over
// rows painted before merges them.
//
// The contents are stood for by the generation of the line reuse's copy of
// video memory, and rows are kept only for a generation that has lasted
// from one frame into the next: a game that writes video memory every frame
// would pay for whole rows it never sees again. A game that rewrites only
// palette RAM every frame (a fade, a colour cycle) keeps a second set of
// rows, of palette entries, for the generation of VRAM alone; a line merges
// their entries and looks its colours up once.
#include <cstdint>
#include <memory>

namespace gba {

class LineReuse;
struct VideoWriteMarks;

class TextRowCache {
public:
    TextRowCache();
    ~TextRowCache();

    // Where the generation of the memories the next lines are composed from
    // is asked for; none (marks null) keeps the cache out of them.
    void set_source(LineReuse* reuse, VideoWriteMarks* marks, const uint8_t* vram, const uint8_t* oam,
                    const uint16_t* palette) {
        reuse_ = reuse;
        marks_ = marks;
        vram_ = vram;
        oam_ = oam;
        palette_ = palette;
    }
    void new_frame() { ++frame_; }

    // The 240 colours of mode-0 line `line` of the enabled text layers of
    // DISPCNT over the backdrop, as paint_text_colours gives them but for
    // bit 15, no part of a colour (clear from the rows of colours). False, with `shown` untouched, where the
    // generation is unknown or has not lasted a frame yet.
    bool paint(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
               const uint16_t* palette) {
        return (seen_frame_ != frame_ || seen_vram_frame_ != frame_) && paint_rows(shown, line, dispcnt, io, vram, palette);
    }

    // A row holds a layer's width of colours, then its first 240 again, so
    // that any offset's 240 columns lie in one run.
    static constexpr uint32_t kRowStride = 768;
    static constexpr uint32_t kRows = 512;

    uint64_t lines = 0;  // lines painted from the rows

private:
    bool paint_rows(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                    const uint16_t* palette);
    // The generations of the memories and of VRAM alone the rows may be
    // painted for now, each 0 where it is unknown or has not lasted a frame.
    void usable_generations(uint64_t& memories, uint64_t& vram);
    // What a row's columns hold: some of each, nothing but transparent
    // texels, or opaque ones only.
    enum Cover : uint8_t { kMixed, kClear, kOpaque };
    // Which texels `width` colours of a painted row hold.
    static Cover row_cover(const uint16_t* row, uint32_t width);

    struct Tag {
        uint64_t generation = 0;
        uint16_t control = 0;
        Cover cover = kMixed;
    };
    // Rows of colours (Entries false) or of palette entries, both with
    // kTransparent for a transparent texel.
    struct RowSet {
        std::unique_ptr<uint16_t[]> rows[4];  // kRows x kRowStride each, on first use
        std::unique_ptr<Tag[]> tags[4];
    };
    template <bool Entries>
    const uint16_t* layer_row(RowSet& set, uint32_t bg, int line, const uint8_t* io, const uint8_t* vram,
                              const uint16_t* palette, uint64_t generation, uint32_t& start, Cover& cover);
    template <bool Entries>
    void merge_rows(RowSet& set, uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                    const uint16_t* palette, uint64_t generation);

    // The enabled layers (DISPCNT bits 8-11) of the last line merged and
    // their order, nearest last, for that line's BGxCNT words.
    struct Order {
        uint16_t enabled = 0;  // 0: none yet
        uint64_t controls = 0;
        uint32_t count = 0;
        uint8_t bg[4] = {};
    } order_;
    RowSet colours_;  // for generations of the memories
    RowSet entries_;  // for generations of VRAM
    LineReuse* reuse_ = nullptr;
    VideoWriteMarks* marks_ = nullptr;
    const uint8_t* vram_ = nullptr;
    const uint8_t* oam_ = nullptr;
    const uint16_t* palette_ = nullptr;
    uint64_t frame_ = 1;
    uint64_t seen_generation_ = 0;  // the last generation asked for
    uint64_t seen_frame_ = 0;       // the frame it was first seen in
    uint64_t seen_vram_generation_ = 0;  // the same for VRAM alone
    uint64_t seen_vram_frame_ = 0;
};

} // namespace gba
