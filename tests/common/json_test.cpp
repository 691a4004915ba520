#include "common/json.hpp"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

using namespace tolvane;

struct Parsed {
    bool ok;
    JsonValue value;
    size_t pos;
    std::string error;
};

Parsed parse(std::string_view text) {
    JsonParser parser(text);
    Parsed p;
    p.ok = parser.parse_value(p.value, 0);
    p.pos = parser.pos;
    p.error = parser.error;
    return p;
}

TEST(JsonParser, ErrorTextsAndOffsets) {
    struct Case { std::string text; const char* error; };
    const Case cases[] = {
        {"", "unexpected end at offset 0"},
        {"   ", "unexpected end at offset 3"},
        {"nul", "bad literal at offset 0"},
        {"[tru]", "bad literal at offset 1"},
        {"True", "expected value at offset 0"},
        {"NaN", "expected value at offset 0"},
        {"]", "expected value at offset 0"},
        {"[1,2", "expected , or ] at offset 4"},
        {"[1 2]", "expected , or ] at offset 3"},
        {"[1,]", "expected value at offset 3"},
        {"{\"a\" 1}", "expected : at offset 5"},
        {"{\"a\":1,}", "expected key at offset 7"},
        {"{1:2}", "expected key at offset 1"},
        {"{\"a\":1", "expected , or } at offset 6"},
        {"-", "bad number at offset 1"},
        {"1.5e", "bad number at offset 4"},
        {"1.2.3", "bad number at offset 5"},
        {"1-2", "bad number at offset 3"},
        {"\"\\u12\"", "short unicode escape at offset 3"},
        {"\"\\x\"", "bad escape at offset 3"},
        {"\"\\u00g0\"", "bad unicode escape at offset 6"},
        {"\"\\ud83d\\u12x4\"", "bad unicode escape at offset 12"},
        {"\"abc", "unterminated string at offset 4"},
        {"\"abc\\", "unterminated string at offset 5"},
        {"[\"a\", [1, {\"k\": tx}]]", "bad literal at offset 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(JsonParser, FirstErrorIsKept) {
    JsonParser parser("x");
    parser.fail("one");
    parser.pos = 1;
    parser.fail("two");
    EXPECT_EQ(parser.error, "one at offset 0");
}

TEST(JsonParser, NumbersAreLenient) {
    struct Case { const char* text; double value; size_t pos; };
    const Case cases[] = {
        {"+1", 1, 2}, {"01", 1, 2}, {".5", 0.5, 2}, {"5.", 5, 2}, {"1E3", 1000, 3},
        {"-2.5e-1", -0.25, 7}, {"0x10", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.value.kind, kJsonNumber);
        EXPECT_EQ(p.value.number, c.value);
        EXPECT_EQ(p.pos, c.pos);
    }
    Parsed inf = parse("1e999");
    ASSERT_TRUE(inf.ok);
    EXPECT_TRUE(std::isinf(inf.value.number));
}

TEST(JsonParser, LiteralsMatchAsPrefixes) {
    Parsed p = parse("null ");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.value.kind, kJsonNull);
    EXPECT_EQ(p.pos, 4u);
    p = parse("nullx");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.pos, 4u) << "the x is left to the caller";
    p = parse(" false");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.value.kind, kJsonBool);
    EXPECT_FALSE(p.value.boolean);
}

TEST(JsonParser, StringEscapesAndUtf8) {
    struct Case { std::string text; std::string bytes; };
    const Case cases[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\"", "\xED\xA0\xBD"},
        {"\"\\ude00\"", "\xED\xB8\x80"},
        {"\"\\ud83d\\u0041\"", "\xED\xA0\xBD" "A"},  // no pair: both units on their own
        {"\"\\ud83dx\"", "\xED\xA0\xBD" "x"},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
        {"\"raw\n\x01\xff\"", "raw\n\x01\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.value.kind, kJsonString);
        EXPECT_EQ(p.value.string, c.bytes);
        EXPECT_EQ(p.pos, c.text.size());
    }
}

TEST(JsonParser, ObjectsAreOrderedByKeyAndLastDuplicateWins) {
    Parsed p = parse("{\"b\":1,\"a\":2,\"\xC3\xA9\":3,\"ab\":4}");
    ASSERT_TRUE(p.ok) << p.error;
    std::vector<std::string> keys;
    for (const auto& [key, value] : p.value.members) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "\xC3\xA9"}));

    p = parse("{\"a\":1,\"a\":2}");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.value.members.size(), 1u);
    EXPECT_EQ(p.value.find("a")->number, 2);

    p = parse("[ {\"x\" : [true, null]} , \"s\" ]");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.value.items.size(), 2u);
    const JsonValue* x = p.value.items[0].find("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->items.size(), 2u);
    EXPECT_EQ(p.value.find("x"), nullptr) << "an array has no members";
}

std::string nested(int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonParser, NestingLimitOf64) {
    EXPECT_TRUE(parse(nested(64, "1")).ok);
    Parsed p = parse(nested(65, "1"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, "nesting too deep at offset 65");
    EXPECT_TRUE(parse(nested(65, "")).ok);
    EXPECT_FALSE(parse(nested(66, "")).ok);
    EXPECT_FALSE(parse(nested(100000, "")).ok) << "deep input is refused, not a stack overflow";
}

TEST(JsonAccessors, GetStringAndInt) {
    Parsed p = parse("{\"hex\":\"0x1F\",\"oct\":\"010\",\"tail\":\"12abc\",\"bad\":\"abc\",\"flag\":true,"
                     "\"pos\":3.9,\"neg\":-3.9,\"big\":1e30,\"small\":-1e30,\"huge\":\"99999999999999999999\","
                     "\"name\":\"run\"}");
    ASSERT_TRUE(p.ok) << p.error;
    const JsonValue& o = p.value;
    struct Case { const char* key; int64_t value; };
    const Case cases[] = {
        {"hex", 31}, {"oct", 8}, {"tail", 12}, {"bad", -7}, {"flag", -7}, {"missing", -7},
        {"pos", 3}, {"neg", -3}, {"big", INT64_MAX}, {"small", INT64_MIN}, {"huge", INT64_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(json_get_int(o, c.key, -7), c.value) << c.key;
    EXPECT_EQ(json_get_string(o, "name", "x"), "run");
    EXPECT_EQ(json_get_string(o, "pos", "x"), "x");
    EXPECT_EQ(json_get_string(o, "missing", "x"), "x");
    EXPECT_EQ(json_get_int(o.find("hex") ? *o.find("hex") : o, "k", 5), 5) << "not an object";
}

TEST(JsonErrorReply, EscapesControlBytes) {
    EXPECT_EQ(json_error_reply(std::string_view("a\"b\nc\x01" "d\x1b\t\r\\\x7f\xC3\xA9", 14)),
              "{\"ok\":false,\"error\":\"a\\\"b\\nc\\u0001d\\u001b\\t\\r\\\\\x7f\xC3\xA9\"}");
    EXPECT_EQ(json_error_reply(""), "{\"ok\":false,\"error\":\"\"}");
}

} // namespace
