#pragma once
// Small rules of a PadBindingSpec and of the store's texts, shared by the
// store and its file.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "launcher/input/pad_binds.hpp"

namespace tolvane::pad_rules {

constexpr size_t kEntryChars = 47;
constexpr size_t kGuidChars = 39;
constexpr size_t kNameChars = 63;
constexpr size_t kKeyChars = 31;
constexpr size_t kSectionChars = 95;
constexpr size_t kPathChars = 1023;

// The inputs the store serves: at most 24, none for a negative count.
inline int input_count(const PadBindingSpec& spec) { return std::clamp(spec.input_count, 0, kPadMaxInputs); }

inline std::string default_binding(const PadBindingSpec& spec, int i) {
    const char* d = spec.default_bindings ? spec.default_bindings[i] : nullptr;
    return d ? std::string(d).substr(0, kEntryChars) : std::string();
}

inline std::string cut(std::string_view text, size_t limit) { return std::string(text.substr(0, limit)); }

inline std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

inline std::string_view trim_left(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

inline std::string_view trim_right(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Index of the input named key, or -1.
inline int input_index(const PadBindingSpec& spec, std::string_view key) {
    for (int i = 0; i < input_count(spec); ++i)
        if (spec.input_names && spec.input_names[i] && key == spec.input_names[i]) return i;
    return -1;
}

} // namespace tolvane::pad_rules
