/*
 * Reads and writes single TOML values held in one line of text. A caller strips the comment, trims
 * and splits the line, then hands the value part to the parser of the type it expects. A parser
 * that returns false leaves its output as it was, so a default set beforehand survives. Text
 * written by toml_quote_string comes back unchanged from toml_parse_string.
 */
#include "mods/toml_values.hpp"

#include <cctype>
#include <charconv>

namespace tolvane {

std::string toml_trim(const std::string& text) {
    // std::isspace is undefined for negative values, which bytes above 127 have where char is
    // signed, hence the casts below. Blank text gives an empty string.
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string toml_strip_comment(const std::string& line) {
    bool in_string = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Skips the escaped character, so an escaped quote does not end the string. The line path
        // = "a#b" # note is cut after the second quote and the space behind it.
        if (in_string && c == '\\') {
            ++i;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (c == '#' && !in_string) {
            return line.substr(0, i);
        }
    }
    return line;
}

bool toml_parse_string(const std::string& text, std::string& out) {
    // The length test rejects a lone quote, which would otherwise count as both the opening and
    // the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    std::string value;
    const size_t last = text.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        const char c = text[i];
        if (c != '\\') {
            value += c;
            continue;
        }
        if (i + 1 >= last) return false;  // would escape the closing quote
        switch (text[++i]) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        default: return false;
        }
    }
    out = std::move(value);
    return true;
}

bool toml_parse_integer(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    size_t start = 0;
    if (text[0] == '+' || text[0] == '-') start = 1;
    if (start == text.size()) return false;
    // This also rejects "+-5", which from_chars would accept as -5 once the plus sign is skipped.
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // from_chars takes a minus sign but not a plus sign.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    int64_t value = 0;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    // A number outside the int64_t range ends here with an error code.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    out = value;
    return true;
}

bool toml_parse_boolean(const std::string& text, bool& out) {
    if (text == "true") out = true;
    else if (text == "false") out = false;
    else return false;
    return true;
}

bool toml_parse_string_array(const std::string& text, std::vector<std::string>& out) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    std::vector<std::string> values;
    const std::string inner = toml_trim(text.substr(1, text.size() - 2));
    if (inner.empty()) {
        out.clear();
        return true;
    }
    size_t i = 0;
    for (;;) {
        // One element: a quoted string up to its unescaped closing quote.
        while (i < inner.size() && std::isspace(static_cast<unsigned char>(inner[i]))) ++i;
        if (i >= inner.size() || inner[i] != '"') return false;
        // An escape counts as two characters. A backslash at the very end can carry j past the
        // text, hence the '>=' in the test after the loop.
        size_t j = i + 1;
        while (j < inner.size() && inner[j] != '"') j += inner[j] == '\\' ? 2 : 1;
        if (j >= inner.size()) return false;
        std::string value;
        if (!toml_parse_string(inner.substr(i, j - i + 1), value)) return false;
        values.push_back(std::move(value));
        i = j + 1;
        while (i < inner.size() && std::isspace(static_cast<unsigned char>(inner[i]))) ++i;
        if (i == inner.size()) break;
        if (inner[i] != ',') return false;
        ++i;  // a comma must be followed by another element
    }
    out = std::move(values);
    return true;
}

std::string toml_quote_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Line breaks must be escaped, since the state file is read one line at a time.
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

} // namespace tolvane
