#pragma once
// A small JSON reader for request lines: a tree value, a recursive-descent
// parser over a byte span with positioned error texts and a nesting limit of
// 64, field accessors, and the one-line error reply of the debug protocol.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum : int32_t {
    kJsonNull = 0,
    kJsonBool = 1,
    kJsonNumber = 2,
    kJsonString = 3,
    kJsonArray = 4,
    kJsonObject = 5,
};

// Every field exists in every value; kind says which one holds the value.
struct JsonValue {
    int32_t kind = kJsonNull;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;  // ordered by key bytes; last duplicate wins

    // The member under exactly key, or null when this is no object or has none.
    const JsonValue* find(const char* key) const;
};

constexpr int kJsonMaxDepth = 64;

struct JsonParser {
    std::string_view text;  // not owned, not zero-terminated
    size_t pos = 0;
    std::string error;      // the first failure: "<message> at offset <pos>"

    explicit JsonParser(std::string_view document) : text(document) {}

    bool parse_value(JsonValue& out, int depth);
    bool parse_array(JsonValue& out, int depth);
    bool parse_object(JsonValue& out, int depth);
    bool parse_string(std::string& out);
    bool expect_literal(const char* word);
    // Records the message at pos unless an error is recorded already; false.
    bool fail(const char* message);

private:
    void skip_whitespace();
    bool parse_number(JsonValue& out);
    bool read_hex4(uint32_t& unit);
};

// The member's string when it is a string, else fallback.
std::string json_get_string(const JsonValue& object, const char* key, const std::string& fallback);
// A number member truncated toward zero (saturating at the 64-bit limits), a
// string member read as a C integer of base 0, else fallback.
int64_t json_get_int(const JsonValue& object, const char* key, int64_t fallback);
// Appends text as JSON string content: quote, backslash, tab, line feed and
// carriage return as their short escapes, other bytes below 0x20 as \u00xx.
void json_append_escaped(std::string& out, std::string_view text);
// {"ok":false,"error":"<escaped message>"} without a line end.
std::string json_error_reply(std::string_view message);

} // namespace tolvane
