/*
 * Parses JSON text into a tree of JsonValue by recursive descent, and offers typed lookups and
 * string escaping for replies. parse_value looks at the first byte and hands over to the parser
 * for that kind; arrays and objects call it again one level deeper. All parsers share the cursor
 * pos and leave it just past what they accepted, so text after the outermost value is for the
 * caller to check. The first false travels up unchanged, and out may then be partly filled.
 */
#include "common/json.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace tolvane {

namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks the shortest form for cp. 0xE9 takes two bytes: 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Text-to-double with '.' as the decimal point whatever the process locale.
double c_strtod(const char* text, char** end) {
    // Created once on first use and kept for the life of the process. If that fails, the
    // conversion falls back to the process locale.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c_locale ? strtod_l(text, end, c_locale) : std::strtod(text, end);
}

} // namespace

const JsonValue* JsonValue::find(const char* key) const {
    if (kind != kJsonObject) return nullptr;
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

bool JsonParser::fail(const char* message) {
    if (error.empty()) {
        // Holds the longest case exactly: 11 characters of text, 20 digits of a 64-bit offset and
        // the terminator.
        char offset[32];
        std::snprintf(offset, sizeof offset, " at offset %zu", pos);
        error = std::string(message) + offset;
    }
    return false;
}

void JsonParser::skip_whitespace() {
    while (pos < text.size() && is_whitespace(text[pos])) ++pos;
}

bool JsonParser::expect_literal(const char* word) {
    std::string_view w = word;
    // substr shortens itself at the end of the text, so a cut-off word compares unequal instead of
    // being read past the end. pos has not moved yet, so the error points at the word's first
    // byte.
    if (text.substr(pos, w.size()) != w) return fail("bad literal");
    pos += w.size();
    return true;
}

bool JsonParser::parse_value(JsonValue& out, int depth) {
    // Bounds the recursion and so the stack use. Depth 64 still passes and 65 fails, whatever the
    // value there is.
    if (depth > kJsonMaxDepth) return fail("nesting too deep");
    skip_whitespace();
    if (pos >= text.size()) return fail("unexpected end");
    switch (text[pos]) {
    case '"':
        out.kind = kJsonString;
        return parse_string(out.string);
    case '[':
        return parse_array(out, depth);
    case '{':
        return parse_object(out, depth);
    case 't':
        out.kind = kJsonBool;
        out.boolean = true;
        return expect_literal("true");
    case 'f':
        out.kind = kJsonBool;
        out.boolean = false;
        return expect_literal("false");
    case 'n':
        out.kind = kJsonNull;
        return expect_literal("null");
    default:
        return parse_number(out);
    }
}

// Gathers the longest run of number bytes and lets the conversion judge it, so the accepted forms
// are those of strtod within that alphabet. The caller guarantees that pos is inside the text.
bool JsonParser::parse_number(JsonValue& out) {
    size_t start = pos;
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    while (pos < text.size() && is_number_byte(text[pos])) ++pos;
    if (pos == start) return fail("expected value");
    // The copy supplies the terminating zero that strtod needs and text lacks.
    std::string run(text.substr(start, pos - start));
    char* end = nullptr;
    out.number = c_strtod(run.c_str(), &end);
    out.kind = kJsonNumber;
    // The whole run must convert: in "1-2" the conversion stops after the 1, so it is refused. A
    // huge value such as 1e999 converts to infinity and is accepted.
    if (end != run.c_str() + run.size()) return fail("bad number");
    return true;
}

// Needs four bytes left at pos, which both calls check beforehand. "00e9" builds 0, 0, 0xE, then
// 0xE9. On a bad digit pos is already one past it.
bool JsonParser::read_hex4(uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        int v = hex_value(text[pos++]);
        if (v < 0) return fail("bad unicode escape");
        unit = unit << 4 | uint32_t(v);
    }
    return true;
}

// Expects pos on the opening quote and ends just past the closing one, with the escapes decoded
// into out.
bool JsonParser::parse_string(std::string& out) {
    ++pos;  // opening quote
    out.clear();
    for (;;) {
        if (pos >= text.size()) return fail("unterminated string");
        char c = text[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;  // raw bytes, control bytes included, are kept as they are
            continue;
        }
        if (pos >= text.size()) return fail("unterminated string");
        char e = text[pos++];
        switch (e) {
        case '"': case '/': case '\\': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (text.size() - pos < 4) return fail("short unicode escape");
            uint32_t unit;
            if (!read_hex4(unit)) return false;
            // A code point above 0xFFFF arrives as two escapes, so a high surrogate looks for six
            // more bytes. D83D and DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (unit >= 0xD800 && unit <= 0xDBFF && text.size() - pos >= 6 && text[pos] == '\\' &&
                text[pos + 1] == 'u') {
                pos += 2;
                uint32_t low;
                if (!read_hex4(low)) return false;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                } else {
                    // No pair: both code units in their own form.
                    append_utf8(out, unit);
                    append_utf8(out, low);
                }
            } else {
                append_utf8(out, unit);
            }
            break;
        }
        default:
            return fail("bad escape");
        }
    }
}

bool JsonParser::parse_array(JsonValue& out, int depth) {
    ++pos;
    out.kind = kJsonArray;
    skip_whitespace();
    // An empty array is accepted here, before the first item. After a comma a value must follow,
    // so "[1,]" fails with "expected value".
    if (pos < text.size() && text[pos] == ']') {
        ++pos;
        return true;
    }
    for (;;) {
        // A fresh value for each item, because the parsers append to items and members without
        // clearing them.
        JsonValue item;
        if (!parse_value(item, depth + 1)) return false;
        out.items.push_back(std::move(item));
        skip_whitespace();
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == ']') {
            ++pos;
            return true;
        }
        return fail("expected , or ]");
    }
}

bool JsonParser::parse_object(JsonValue& out, int depth) {
    ++pos;
    out.kind = kJsonObject;
    skip_whitespace();
    if (pos < text.size() && text[pos] == '}') {
        ++pos;
        return true;
    }
    for (;;) {
        skip_whitespace();
        // Also reached after a comma, so a trailing comma before the closing brace fails here.
        if (pos >= text.size() || text[pos] != '"') return fail("expected key");
        std::string key;
        if (!parse_string(key)) return false;
        skip_whitespace();
        if (pos >= text.size() || text[pos] != ':') return fail("expected :");
        ++pos;
        JsonValue value;
        if (!parse_value(value, depth + 1)) return false;
        // Replaces the earlier value of a repeated key, where a plain insert would keep the first.
        out.members.insert_or_assign(std::move(key), std::move(value));
        skip_whitespace();
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            return true;
        }
        return fail("expected , or }");
    }
}

std::string json_get_string(const JsonValue& object, const char* key, const std::string& fallback) {
    const JsonValue* member = object.find(key);
    // A member of another kind, null included, gives the fallback; an empty string is returned as
    // it is.
    return member && member->kind == kJsonString ? member->string : fallback;
}

int64_t json_get_int(const JsonValue& object, const char* key, int64_t fallback) {
    const JsonValue* member = object.find(key);
    if (!member) return fallback;
    if (member->kind == kJsonNumber) {
        double v = std::trunc(member->number);
        // Out of range (infinity included) saturates; NaN has no integer.
        if (std::isnan(v)) return fallback;
        // The bound is 2^63, which a double holds exactly while INT64_MAX does not, hence >=. The
        // lower bound, -2^63, is itself a valid result, so that test is a strict <.
        if (v >= 9223372036854775808.0) return INT64_MAX;
        if (v < -9223372036854775808.0) return INT64_MIN;
        return int64_t(v);
    }
    if (member->kind == kJsonString) {
        const char* start = member->string.c_str();
        char* end = nullptr;
        errno = 0;
        // Base 0 goes by the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text after
        // the digits is ignored, and values out of range stop at the 64-bit limits.
        long long v = std::strtoll(start, &end, 0);
        if (end == start) return fallback;
        return int64_t(v);
    }
    return fallback;
}

void json_append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
            // be negative and wrongly taken for control bytes.
            if (uint8_t(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(uint8_t(c)));
                out += escape;
            } else {
                out += c;
            }
        }
    }
}

std::string json_error_reply(std::string_view message) {
    std::string reply = "{\"ok\":false,\"error\":\"";
    json_append_escaped(reply, message);
    reply += "\"}";
    return reply;
}

} // namespace tolvane
