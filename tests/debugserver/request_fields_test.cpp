/*
 * Pins down how single values are picked out of a request line and how reply text is built.
 * json_field_number and json_field_string look up a key given with its quotes and report whether a
 * usable value follows, while hex_encode and tcp_error_reply write the reply side. The lookups
 * accept less and more than strict JSON: a tab before a number is refused, a hex number is taken.
 */
#include "debugserver/request_fields.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tolvane {
namespace {

TEST(RequestFields, NumberFieldForms) {
    struct Case {
        const char* line;
        std::optional<uint64_t> value;
    } cases[] = {
        {R"({"addr":12})", 12},
        {R"({"addr": 12})", 12},
        {R"({"addr":"12"})", 12},
        {R"({"addr":0x1F})", 31},
        {R"({"addr":0X1f})", 31},
        {R"({"addr":-1})", std::nullopt},
        {R"({"addr":})", std::nullopt},
        {R"({"addr":)", std::nullopt},
        {R"({"addr":z})", std::nullopt},
        {R"({"addr":	12})", std::nullopt},  // a tab is not skipped
        {R"({"len":12})", std::nullopt},
        {R"({"addr":18446744073709551615})", UINT64_MAX},
        // Past 64 bits the value would name another address: refused.
        {R"({"addr":18446744073709551616})", std::nullopt},
        {R"({"addr":0x10000000000000000})", std::nullopt},
        {R"({"addr":0xFFFFFFFFFFFFFFFF})", UINT64_MAX},
        {R"({"addr":7,"addr":9})", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // 777 must survive a failed lookup, so a caller's preset value holds when the field is
        // missing or refused.
        uint64_t value = 777;
        const bool found = json_field_number(c.line, "\"addr\"", value);
        EXPECT_EQ(found, c.value.has_value());
        EXPECT_EQ(value, c.value.value_or(777));
    }
}

// A backslash is dropped and the character after it kept, so an escaped n yields the letter n and
// not a line break. An empty string counts as found, an unclosed one does not.
TEST(RequestFields, StringFieldForms) {
    struct Case {
        const char* line;
        std::optional<std::string> value;
    } cases[] = {
        {R"({"path":"a.state"})", "a.state"},
        {R"({"path":  "a b"})", "a b"},
        {R"({"path":"say \"hi\""})", "say \"hi\""},
        {R"({"path":"a\\b"})", "a\\b"},
        {R"({"path":"a\nb"})", "anb"},
        {R"({"path":"open)", std::nullopt},
        {R"({"path":x})", std::nullopt},
        {R"({"path":)", std::nullopt},
        {R"({"path":""})", ""},
        {R"({"cmd":"x"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string value;
        EXPECT_EQ(json_field_string(c.line, "\"path\"", value), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(value, *c.value);
        }
    }
}

TEST(RequestFields, HexEncodingAndErrorReplies) {
    std::string reply = "x";
    const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    hex_encode(reply, bytes, sizeof bytes);
    EXPECT_EQ(reply, "x\"000fa5ff\"");
    // hex_encode appends, as the x above shows, so the text has to be cleared.
    reply.clear();
    hex_encode(reply, bytes, 0);
    EXPECT_EQ(reply, "\"\"");

    // Here reply still holds two quotes, which the error reply replaces. The space after \x01 ends
    // that escape; a following e would be read as another hex digit.
    tcp_error_reply(reply, "a \"q\" \\ \t\n\r\x01 end");
    EXPECT_EQ(reply, R"({"ok":false,"error":"a \"q\" \\ \t\n\r\u0001 end"})");
}

} // namespace
} // namespace tolvane
