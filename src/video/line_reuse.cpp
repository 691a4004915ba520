#include "video/line_reuse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace gba {

namespace {

constexpr uint32_t kVramBytes = VideoWriteMarks::kVramPages << VideoWriteMarks::kVramPageShift;
constexpr uint32_t kPageBytes = 1u << VideoWriteMarks::kVramPageShift;
constexpr uint32_t kPaletteAt = kVramBytes;
constexpr uint32_t kOamAt = kVramBytes + 0x400;
constexpr uint32_t kCopyBytes = kOamAt + 0x400;
// A word written at a page's last byte reaches three bytes of the next.
constexpr uint32_t kSpill = 3;

// Compares `size` bytes of `live` with the copy at `copy` and takes them in
// when they differ.
bool take(uint8_t* copy, const uint8_t* live, uint32_t size, uint32_t& compared) {
    compared += size;
    if (std::memcmp(copy, live, size) == 0) return false;
    std::memcpy(copy, live, size);
    return true;
}

} // namespace

VideoMemoryCopy::VideoMemoryCopy() : bytes_(new uint8_t[kCopyBytes]) {}

uint64_t VideoMemoryCopy::compare_marked(VideoWriteMarks& marks, const uint8_t* vram, const uint8_t* oam,
                                         const uint16_t* palette) {
    const uint8_t* palette_bytes = reinterpret_cast<const uint8_t*>(palette);
    uint8_t* copy = bytes_.get();
    if (!copies(vram, oam, palette)) {
        vram_ = vram;
        oam_ = oam;
        palette_ = palette;
        std::memcpy(copy, vram, kVramBytes);
        std::memcpy(copy + kPaletteAt, palette_bytes, 0x400);
        std::memcpy(copy + kOamAt, oam, 0x400);
        std::memset(marks.pages, 0, sizeof marks.pages);
        ++oam_generation_;
        ++vram_generation_;
        return ++generation_;
    }
    bool changed = false;
    for (uint32_t word = 0; word < VideoWriteMarks::kWords; ++word) {
        uint64_t bits;
        std::memcpy(&bits, marks.pages + 8 * word, 8);
        if (!bits) continue;
        std::memset(marks.pages + 8 * word, 0, 8);
        for (uint32_t page = 8 * word; page < 8 * word + 8; ++page, bits >>= 8) {
            if (!(bits & 0xFF)) continue;
            if (page == VideoWriteMarks::kPalettePage) {
                changed |= take(copy + kPaletteAt, palette_bytes, 0x400, compared_);
            } else if (page == VideoWriteMarks::kOamPage) {
                const bool oam_changed = take(copy + kOamAt, oam, 0x400, compared_);
                oam_generation_ += oam_changed;
                changed |= oam_changed;
            } else {
                const uint32_t at = page * kPageBytes;
                const bool vram_changed =
                    take(copy + at, vram + at, std::min(kPageBytes + kSpill, kVramBytes - at), compared_);
                vram_generation_ += vram_changed;
                changed |= vram_changed;
            }
        }
    }
    return changed ? ++generation_ : generation_;
}

LineReuse::LineReuse() = default;

template <typename Same>
bool LineReuse::reuse_rows(uint32_t line, LineKey& key, Same same, VideoWriteMarks& marks, const uint8_t* vram,
                           const uint8_t* oam, const uint16_t* palette) {
    // The memories are compared only where a row was composed from the same
    // registers, so its generation is known from then on even when that
    // row's was not; lines whose registers change every frame never compare.
    front_taken_ = kNoLine;
    RowTag& back = back_.tags[line];
    RowTag& front = front_.tags[line];
    const LineKey& back_inputs = back_.inputs[line];
    const LineKey& front_inputs = front_.inputs[line];
    const bool back_same = same(back_inputs, back, before_.back_differs);
    if (!back_same && !same(front_inputs, front, before_.front_differs)) {
        key.generation = copy_.current(marks, vram, oam, palette);
        return false;
    }
    key.generation = copy_.settle(marks, vram, oam, palette);
    if (!key.generation) return false;
    // A row taken for a following line carries the serial of the lines
    // following the key's.
    if (back_same && back.generation == key.generation) {
        if (key.serial) back.serial = key.serial;
        ++reused;
        return true;
    }
    if (front.generation == key.generation && (!back_same || same(front_inputs, front, before_.front_differs))) {
        // The back row keeps its colours and key, which still agree, until
        // the back frame is settled: a frame of such rows alone is the front
        // one and need not be published. The front row carries the serial.
        if (key.serial) front.serial = key.serial;
        front_taken_ = line;
        ++reused;
        return true;
    }
    return false;
}

bool LineReuse::reuse_other(uint32_t line, LineKey& key, VideoWriteMarks& marks, const uint8_t* vram,
                            const uint8_t* oam, const uint16_t* palette) {
    auto same = [&key](const LineKey& inputs, const RowTag&, uint64_t&) { return same_line_inputs(inputs, key); };
    return reuse_rows(line, key, same, marks, vram, oam, palette);
}

bool LineReuse::reuse_following_other(uint32_t line, VideoWriteMarks& marks, const uint8_t* vram,
                                      const uint8_t* oam, const uint16_t* palette) {
    // The serials of rows known to hold other inputs save their comparison.
    LineKey& key = before_.key;
    auto same = [&key](const LineKey& inputs, const RowTag& row, uint64_t& differs) {
        if (row.serial == key.serial) return true;
        if (row.serial && row.serial == differs) return false;
        if (same_line_inputs(inputs, key)) return true;
        differs = row.serial;
        return false;
    };
    return reuse_rows(line, key, same, marks, vram, oam, palette);
}

void LineReuse::forget() {
    lose_line_before();
    front_taken_ = kNoLine;
    for (uint32_t row = 0; row < kRows; ++row) back_.tags[row].generation = front_.tags[row].generation = 0;
}

} // namespace gba
