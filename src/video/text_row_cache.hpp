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
// would pay for whole rows it never sees again.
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
    // bit 15 (clear here). False, with `shown` untouched, where the
    // generation is unknown or has not lasted a frame yet.
    bool paint(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
               const uint16_t* palette) {
        return seen_frame_ != frame_ && paint_rows(shown, line, dispcnt, io, vram, palette);
    }

    // A row holds a layer's width of colours, then its first 240 again, so
    // that any offset's 240 columns lie in one run.
    static constexpr uint32_t kRowStride = 768;
    static constexpr uint32_t kRows = 512;

    uint64_t lines = 0;  // lines painted from the rows

private:
    bool paint_rows(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                    const uint16_t* palette);
    uint64_t usable_generation();
    // What a row's columns hold: some of each, nothing but transparent
    // texels, or opaque ones only.
    enum Cover : uint8_t { kMixed, kClear, kOpaque };
    // Which texels `width` colours of a painted row hold.
    static Cover row_cover(const uint16_t* row, uint32_t width);
    const uint16_t* layer_row(uint32_t bg, int line, const uint8_t* io, const uint8_t* vram,
                              const uint16_t* palette, uint64_t generation, uint32_t& start, Cover& cover);

    struct Tag {
        uint64_t generation = 0;
        uint16_t control = 0;
        Cover cover = kMixed;
    };
    std::unique_ptr<uint16_t[]> rows_[4];  // kRows x kRowStride each, on first use
    std::unique_ptr<Tag[]> tags_[4];
    LineReuse* reuse_ = nullptr;
    VideoWriteMarks* marks_ = nullptr;
    const uint8_t* vram_ = nullptr;
    const uint8_t* oam_ = nullptr;
    const uint16_t* palette_ = nullptr;
    uint64_t frame_ = 1;
    uint64_t seen_generation_ = 0;  // the last generation asked for
    uint64_t seen_frame_ = 0;       // the frame it was first seen in
};

} // namespace gba
