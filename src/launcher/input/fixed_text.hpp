#pragma once
// Texts handed out in the fixed buffers of the binding records.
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

} // namespace tolvane
