#pragma once
// Which pages of palette RAM, VRAM and OAM were written since the picture
// unit last looked: one byte a page, set by every writer of those memories
// (the bus on each store, one byte store; state loads, the debug server and
// resets on all of them) and cleared by the picture unit when it has compared
// the pages with its copy. A write marks the page of its first byte; the
// picture unit's comparison of a page runs into the next page's first three
// bytes, which a misaligned word may reach.
#include <cstdint>
#include <cstring>

namespace gba {

struct VideoWriteMarks {
    static constexpr uint32_t kVramPageShift = 10;  // 1 KiB pages
    static constexpr uint32_t kVramPages = 0x18000 >> kVramPageShift;
    static constexpr uint32_t kPalettePage = kVramPages;
    static constexpr uint32_t kOamPage = kVramPages + 1;
    static constexpr uint32_t kPages = kVramPages + 2;
    static constexpr uint32_t kWords = (kPages + 7) / 8;

    alignas(8) uint8_t pages[kWords * 8] = {};  // the bytes past kPages stay 0

    void vram_written(uint32_t offset) { pages[offset >> kVramPageShift] = 1; }
    void palette_written() { pages[kPalettePage] = 1; }
    void oam_written() { pages[kOamPage] = 1; }
    void all_written() { std::memset(pages, 1, kPages); }

    bool any() const {
        using Pair = uint64_t __attribute__((vector_size(16)));
        Pair any = {};
#pragma GCC unroll 8
        for (uint32_t i = 0; i < kWords / 2; ++i) {
            Pair words;
            std::memcpy(&words, pages + 16 * i, 16);
            any |= words;
        }
        uint64_t last = 0;  // the odd last word
        if constexpr (kWords % 2) std::memcpy(&last, pages + 8 * (kWords - 1), 8);
        return (any[0] | any[1] | last) != 0;
    }
};

} // namespace gba
