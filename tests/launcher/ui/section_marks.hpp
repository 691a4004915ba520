#pragma once
// The section headers of a launcher shot, found by their marks: each header
// starts with a solid bar 3 pixels wide in the accent colour, which no
// anti-aliased letter of the fonts draws.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/png_picture.hpp"

namespace launcher_test {

// Accent colours are blue over red and green by a margin; the panels and
// texts are grey.
inline bool is_accent(const uint8_t* p) { return p[2] > p[0] + 60 && p[2] > p[1] + 60; }

// The accent-coloured pixels inside a box of the shot.
inline int accent_pixels(const test_support::PngPicture& png, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += is_accent(png.at(x, y));
    return n;
}

struct SectionMark {
    int x, y;  // the bar's top-left pixel
};

// The marks top to bottom, then left to right.
inline std::vector<SectionMark> section_marks(const test_support::PngPicture& png) {
    auto same = [&](int x0, int y0, int x1, int y1) {
        const uint8_t *a = png.at(x0, y0), *b = png.at(x1, y1);
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    auto bar_row = [&](int x, int y) {
        return is_accent(png.at(x, y)) && same(x, y, x + 1, y) && same(x, y, x + 2, y) && !same(x, y, x - 1, y) &&
               !same(x, y, x + 3, y);
    };
    constexpr int kMinHeight = 10, kMaxHeight = 24;
    std::vector<SectionMark> marks;
    for (int y = 1; y + kMinHeight < png.height; ++y) {
        for (int x = 1; x + 3 < png.width; ++x) {
            if (!bar_row(x, y) || (bar_row(x, y - 1) && same(x, y, x, y - 1))) continue;
            int h = 1;
            while (y + h < png.height && bar_row(x, y + h) && same(x, y, x, y + h)) ++h;
            if (h >= kMinHeight && h <= kMaxHeight) marks.push_back({x, y});
        }
    }
    return marks;
}

// True when two marks sit on one header line (within a pixel or two).
inline bool same_line(const SectionMark& a, const SectionMark& b) { return std::abs(a.y - b.y) <= 2; }

} // namespace launcher_test
