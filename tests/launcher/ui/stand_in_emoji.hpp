#pragma once
// A stand-in emoji provider for the glyph cache: "[...]" is one sequence,
// drawn as one white pixel.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace launcher_test {

inline bool bracketed(const char* text, size_t from, size_t* start, size_t* length) {
    const char* open = std::strchr(text + from, '[');
    const char* close = open ? std::strchr(open, ']') : nullptr;
    if (!close) return false;
    *start = size_t(open - text);
    *length = size_t(close - open) + 1;
    return true;
}

inline bool one_pixel(const std::string&, int, int* w, int* h, std::vector<uint8_t>* pixels) {
    *w = *h = 1;
    pixels->assign(4, 0xFF);
    return true;
}

} // namespace launcher_test
