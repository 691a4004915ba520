/*
 * Reads single fields out of a request line and builds reply text. Both field readers go through
 * value_start, which finds the byte after the key's colon, and then scan the value in place, so
 * the line is neither copied nor parsed as a whole. The builders work on the caller's reply
 * string: tcp_error_reply overwrites it, the others append. Nothing is kept between calls.
 */
#include "debugserver/request_fields.hpp"

#include <cstdarg>
#include <cstdio>

#include "common/json.hpp"

namespace tolvane {

namespace {

int digit_value(char c, bool hex) {
    if (hex) return hex_digit_value(c);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Position just after the colon that follows the key, or npos.
size_t value_start(std::string_view line, std::string_view key) {
    // Callers pass the key with its quotes, so "pc" does not match inside "npc".
    const size_t at = line.find(key);
    if (at == std::string_view::npos) return at;
    const size_t colon = line.find(':', at);
    return colon == std::string_view::npos ? colon : colon + 1;
}

} // namespace

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool json_field_number(std::string_view line, std::string_view key, uint64_t& result) {
    size_t i = value_start(line, key);
    if (i == std::string_view::npos) return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '"')) ++i;
    if (i >= line.size()) return false;
    bool hex = false;
    if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    const uint64_t base = hex ? 16 : 10;
    // Built up aside, so a failed read leaves result untouched; requested_count relies on that for
    // its fallback.
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < line.size(); ++i, ++digits) {
        const int d = digit_value(line[i], hex);
        if (d < 0) break;
        // A value past 64 bits would name another address than the one asked for.
        if (value > (UINT64_MAX - uint64_t(d)) / base) return false;
        // Example in decimal: with value 1844674407370955161 a next digit 5 gives UINT64_MAX
        // exactly, while a 6 is refused above.
        value = value * base + uint64_t(d);
    }
    if (digits == 0) return false;
    result = value;
    return true;
}

bool json_field_string(std::string_view line, std::string_view key, std::string& result) {
    size_t i = value_start(line, key);
    if (i == std::string_view::npos) return false;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') return true;
        if (c == '\\' && i + 1 < line.size()) {
            result += line[++i];
        } else {
            result += c;
        }
    }
    // No closing quote: whatever was read so far stays appended to result.
    return false;
}

void hex_encode(std::string& reply, const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    const size_t at = reply.size();
    // Two bytes per input byte plus the quotes; data() is taken after the resize, which may move
    // the text.
    reply.resize(at + 2 + 2 * count);
    char* out = reply.data() + at;
    *out++ = '"';
    for (size_t i = 0; i < count; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 15];
    }
    *out = '"';
}

void tcp_error_reply(std::string& reply, std::string_view message) { reply = json_error_reply(message); }

void reply_printf(std::string& reply, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof buffer) {
        reply.append(buffer, size_t(n));
        return;
    }
    const size_t at = reply.size();
    // One byte more for the terminator that vsnprintf writes, cut off again below.
    reply.resize(at + size_t(n) + 1);
    // The first pass used up args, so it is started again.
    va_start(args, format);
    std::vsnprintf(reply.data() + at, size_t(n) + 1, format, args);
    va_end(args);
    reply.resize(at + size_t(n));
}

} // namespace tolvane
