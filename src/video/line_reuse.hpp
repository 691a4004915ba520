#pragma once
// Composed lines taken again in later frames. A plain line's colours follow
// from its picture registers (the affine reference points latched into
// them), DISPCNT, the affine filter option and the contents of palette RAM,
// VRAM and OAM (the sprite candidates derive from OAM). Each row of the two
// colour frames carries the key of what its colours were composed from; a
// line whose key equals the one of its row in place, or of the same row of
// the frame shown last, takes those colours instead of being composed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "video/video_write_marks.hpp"

namespace gba {

// What a line was composed from. Video memory is stood for by a generation
// of VideoMemoryCopy, taken while the copy equalled it; 0 is unknown and
// matches nothing.
struct LineKey {
    static constexpr uint32_t kInputWords = 13;  // io to the padding, compared as words
    uint8_t io[0x60];  // picture registers; DISPSTAT and VCOUNT left 0
    uint16_t dispcnt;
    uint8_t affine_filter;
    uint8_t unused[5];
    uint64_t generation;
    // Rows with one serial were composed from the same inputs; 0 is none.
    uint64_t serial;
};
static_assert(offsetof(LineKey, generation) == 8 * LineKey::kInputWords);

inline bool same_line_inputs(const LineKey& a, const LineKey& b) {
    using Pair = uint64_t __attribute__((vector_size(16)));
    Pair differ = {};
#pragma GCC unroll 8
    for (uint32_t i = 0; i < LineKey::kInputWords / 2; ++i) {
        Pair x, y;
        std::memcpy(&x, a.io + 16 * i, 16);
        std::memcpy(&y, b.io + 16 * i, 16);
        differ |= x ^ y;
    }
    uint64_t x, y;  // the odd last word
    std::memcpy(&x, a.io + 8 * (LineKey::kInputWords - 1), 8);
    std::memcpy(&y, b.io + 8 * (LineKey::kInputWords - 1), 8);
    return ((differ[0] | differ[1]) | (x ^ y)) == 0;
}

// Completes a key whose io holds the line's register image: DISPCNT, the
// filter option, DISPSTAT and VCOUNT cleared (no line reads them), the
// generation unknown.
inline void seal_line_key(LineKey& key, uint16_t dispcnt, bool affine_filter) {
    std::memset(key.io + 4, 0, 4);
    key.dispcnt = dispcnt;
    key.affine_filter = affine_filter;
    std::memset(key.unused, 0, sizeof key.unused);
    key.generation = 0;
    key.serial = 0;
}

// A copy of VRAM, palette RAM and OAM with a generation that moves whenever
// the copy changes, brought up to date through the write marks.
class VideoMemoryCopy {
public:
    VideoMemoryCopy();

    // The marked pages compared with the copy and taken into it, their marks
    // cleared: the generation of the memories' contents now. 0 once a frame
    // has compared kFrameBudget bytes: a game that streams into video memory
    // while it shows a picture would pay a comparison on every line and
    // never have a line to take.
    uint64_t settle(VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) {
        if (copies(vram, oam, palette) && !marks.any()) return generation_;
        if (compared_ >= kFrameBudget) return 0;
        return compare_marked(marks, vram, oam, palette);
    }
    void new_frame() { compared_ = 0; }
    // The generation of the contents when nothing is marked since they were
    // last settled, else 0.
    uint64_t current(const VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
                     const uint16_t* palette) const {
        return copies(vram, oam, palette) && !marks.any() ? generation_ : 0;
    }
    // The same for OAM alone: a generation that moves whenever the copy's
    // OAM changes, while OAM is unmarked since it was settled; else 0.
    uint64_t oam_current(const VideoWriteMarks& marks, const uint8_t* oam) const {
        return oam == oam_ && !marks.pages[VideoWriteMarks::kOamPage] ? oam_generation_ : 0;
    }
    // A generation that moves whenever the copy's VRAM changes: that of VRAM's
    // contents wherever settle gives the memories' generation.
    uint64_t vram_generation() const { return vram_generation_; }

private:
    uint64_t compare_marked(VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam, const uint16_t* palette);
    bool copies(const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) const {
        return vram == vram_ && oam == oam_ && palette == palette_;
    }

    // The memories the copy is of; null before the first settle.
    const uint8_t* vram_ = nullptr;
    const uint8_t* oam_ = nullptr;
    const uint16_t* palette_ = nullptr;
    static constexpr uint32_t kFrameBudget = 16 * 1024;

    uint64_t generation_ = 0;
    uint64_t oam_generation_ = 0;
    uint64_t vram_generation_ = 0;
    uint32_t compared_ = 0;             // bytes compared since new_frame
    std::unique_ptr<uint8_t[]> bytes_;  // VRAM, palette RAM, OAM
};

// The keys of the back and front colour frames' rows, which travel with
// their rows.
class LineReuse {
public:
    static constexpr uint32_t kRows = 160;
    static constexpr uint32_t kWidth = 240;

    LineReuse();

    // True when back row `line` needs no composing for `key`: it holds those
    // colours already, or front row `line` does (front_taken: the back row
    // and its key are left as they are, to take the front's at the next
    // settle of the back frame). Otherwise `key` receives the generation it
    // is composed under (0 while unknown), to be recorded once the row is
    // composed.
    bool reuse(uint32_t line, LineKey& key, VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
               const uint16_t* palette) {
        // Most lines of a still picture: the row in place, nothing written since.
        const RowTag& back = back_.tags[line];
        if (back.generation && back.generation == copy_.current(marks, vram, oam, palette) &&
            same_line_inputs(back_.inputs[line], key)) {
            front_taken_ = kNoLine;
            ++reused;
            return true;
        }
        return reuse_other(line, key, marks, vram, oam, palette);
    }
    // The last reuse of row `line` found its colours in the front row.
    bool front_taken(uint32_t line) const { return line == front_taken_; }
    void record(uint32_t line, const LineKey& key) { back_.set(line, key); }

    // Line `line` of the frame has the registers (`io` but for DISPSTAT and
    // VCOUNT), DISPCNT and filter option of the line handled before it.
    bool follows(uint32_t line, const uint8_t* io, uint16_t dispcnt, bool affine_filter) const {
        using Bytes = uint8_t __attribute__((vector_size(16)));
        if (line != before_.next || dispcnt != before_.dispcnt || affine_filter != before_.affine_filter)
            return false;
        Bytes differ = {};
#pragma GCC unroll 8
        for (uint32_t i = 0; i < sizeof before_.io / 16; ++i) {
            Bytes x, y;
            std::memcpy(&x, io + 16 * i, 16);
            std::memcpy(&y, before_.io + 16 * i, 16);
            differ |= i == 0 ? (x ^ y) & Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF}
                             : x ^ y;
        }
        using Pair = uint64_t __attribute__((vector_size(16)));
        const Pair words = Pair(differ);
        return (words[0] | words[1]) == 0;
    }
    // For a line that follows: whether row `line` needs no composing for
    // the line before's key, as `reuse` decides it, in two steps. First
    // following_holder, which changes nothing: the frame whose row holds
    // those colours, composed from the memories as they are, the back's
    // first (kept in place) then the front's (left to the next settle of the
    // back frame, as reuse leaves a row it finds there); keep_following then
    // takes it for the line. Otherwise reuse_following_elsewhere: true where
    // the row took them from elsewhere (the serials of rows known to hold
    // other inputs save their comparison), else the row is to be composed
    // from following_key() and recorded with it.
    enum class Holder { kNone, kBack, kFront };
    Holder following_holder(uint32_t line, const VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
                            const uint16_t* palette) const {
        const uint64_t generation = copy_.current(marks, vram, oam, palette);
        if (!generation) return Holder::kNone;
        if (holds(back_, line, generation)) return Holder::kBack;
        return holds(front_, line, generation) ? Holder::kFront : Holder::kNone;
    }
    // For lines `line` to `last` of a stretch with the line before's inputs,
    // the first of them following it: how many from `line` on hold their
    // colours in the back frame (front false) or the front one, as
    // following_holder decides it with `generation` the memories'
    // (copy_.current), the same for the whole stretch; those are kept.
    uint32_t keep_following_run(uint32_t line, uint32_t last, uint64_t generation, bool front = false) {
        if (line != before_.next || !generation) return 0;
        const Rows& rows = front ? front_ : back_;
        uint32_t end = line;
        while (end <= last && holds(rows, end, generation)) ++end;
        before_.next = end;
        reused += end - line;
        return end - line;
    }
    uint64_t current(const VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
                     const uint16_t* palette) const {
        return copy_.current(marks, vram, oam, palette);
    }
    void keep_following() {
        ++before_.next;
        ++reused;
    }
    bool reuse_following_elsewhere(uint32_t line, VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
                                   const uint16_t* palette) {
        ++before_.next;
        return reuse_following_other(line, marks, vram, oam, palette);
    }
    const LineKey& following_key() const { return before_.key; }
    // Back row `line` was taken or composed for `key` from the line's
    // registers `io`, and does not follow the line before.
    void note_line(uint32_t line, const uint8_t* io, uint16_t dispcnt, bool affine_filter) {
        // A row taken from the front is the front row's, key and all.
        Rows& rows = front_taken(line) ? front_ : back_;
        front_taken_ = kNoLine;
        RowTag& row = rows.tags[line];
        if (!row.serial) row.serial = ++serials_;
        before_.next = line + 1;
        before_.dispcnt = dispcnt;
        before_.affine_filter = affine_filter;
        std::memcpy(before_.io, io, sizeof before_.io);
        before_.key = rows.key(line);
        before_.back_differs = before_.front_differs = 0;
    }
    // The next line follows none.
    void lose_line_before() { before_.next = kNoLine; }
    // Back row `line` took the colours of front row `line`.
    void carry(uint32_t line) { back_.set(line, front_.key(line)); }
    // The back frame became the front one and the front the back.
    void publish() {
        std::swap(back_, front_);
        published();
    }
    // A frame was published that left the front frame as it was.
    void published() {
        lose_line_before();
        front_taken_ = kNoLine;
        copy_.new_frame();
    }
    // The rows' colours came from elsewhere.
    void forget();
    // The generation of the memories' contents now (VideoMemoryCopy::settle).
    uint64_t settle(VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) {
        return copy_.settle(marks, vram, oam, palette);
    }
    // The generation of VRAM alone as of the last settle that gave one
    // (VideoMemoryCopy::vram_generation).
    uint64_t vram_generation() const { return copy_.vram_generation(); }
    // The generation of OAM's contents now (VideoMemoryCopy::oam_current).
    uint64_t oam_current(const VideoWriteMarks& marks, const uint8_t* oam) const {
        return copy_.oam_current(marks, oam);
    }

    uint64_t reused = 0;  // lines that took a row's colours

private:
    bool reuse_other(uint32_t line, LineKey& key, VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
                     const uint16_t* palette);
    bool reuse_following_other(uint32_t line, VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
                               const uint16_t* palette);
    // The generation and serial of a row, kept apart from its inputs so that
    // the tests of following lines read 16 bytes a row.
    struct RowTag {
        uint64_t generation = 0;
        uint64_t serial = 0;
    };
    // A colour frame's rows: a row's key is its inputs with its tag.
    struct Rows {
        std::unique_ptr<LineKey[]> inputs;  // their generation and serial unused
        std::unique_ptr<RowTag[]> tags;
        Rows() : inputs(new LineKey[kRows]()), tags(new RowTag[kRows]()) {}
        LineKey key(uint32_t line) const {
            LineKey key = inputs[line];
            key.generation = tags[line].generation;
            key.serial = tags[line].serial;
            return key;
        }
        void set(uint32_t line, const LineKey& key) {
            inputs[line] = key;
            tags[line] = {key.generation, key.serial};
        }
    };
    // Row `line` of `rows` has the line before's inputs, composed under
    // `generation` (not 0).
    bool holds(const Rows& rows, uint32_t line, uint64_t generation) const {
        const RowTag& tag = rows.tags[line];
        return tag.serial == before_.key.serial && tag.generation == generation;
    }
    // reuse_other's decision for `key`, with `same(inputs, tag, differs)`
    // telling whether a row was composed from the key's inputs (`differs` a
    // serial it may note as known to differ).
    template <typename Same>
    bool reuse_rows(uint32_t line, LineKey& key, Same same, VideoWriteMarks& marks, const uint8_t* vram,
                    const uint8_t* oam, const uint16_t* palette);

    Rows back_;
    Rows front_;
    VideoMemoryCopy copy_;
    uint64_t serials_ = 0;  // the last serial given
    static constexpr uint32_t kNoLine = ~0u;  // no line follows (line 0 follows nothing)
    uint32_t front_taken_ = kNoLine;          // the row reuse last found in the front frame
    // The line handled last, for the next line of the same frame.
    struct LineBefore {
        uint32_t next = kNoLine;  // its line + 1
        uint16_t dispcnt = 0;
        bool affine_filter = false;
        uint8_t io[0x60] = {};
        LineKey key{};  // its row's, with the serial of the lines following it
        // Serials of rows found to hold other inputs than `key` (0: none).
        uint64_t back_differs = 0, front_differs = 0;
    } before_;
};

} // namespace gba
