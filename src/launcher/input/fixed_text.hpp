#pragma once
// Texts of the binding files and the fixed buffers of the binding records.
#include <algorithm>
#include <cstring>
#include <string_view>

namespace tolvane {

// Copies text into out (size bytes), cut to fit and terminated; returns the
// bytes copied. An empty text may be a view without data, so memcpy gets none.
inline size_t copy_cut(std::string_view text, char* out, size_t size) {
    if (!out || size < 1) return 0;
    const size_t n = std::min(text.size(), size - 1);
    if (n) std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

// The text without the leading and trailing characters of `set`.
inline std::string_view strip(std::string_view s, std::string_view set = " \t\r\n") {
    const size_t first = s.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}

} // namespace tolvane
