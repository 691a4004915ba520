#pragma once
// The small extractors and reply builders every debug-server command uses.
// Requests are found by searching the line for a quoted key, not by parsing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The number after the first occurrence of key (written with its quotes):
// blanks and double quotes after the colon are skipped, "0x" selects hex.
// False when the key, the colon or a digit is missing, or when the value
// does not fit in 64 bits.
bool json_field_number(std::string_view line, std::string_view key, uint64_t& result);
// The string after the key: a backslash takes the next byte literally.
// False without an opening or a closing quote. Appends to result.
bool json_field_string(std::string_view line, std::string_view key, std::string& result);
// The value of a hex digit (either case), or -1.
int hex_digit_value(char c);
// Appends a quoted string of lower-case hex digit pairs.
void hex_encode(std::string& reply, const uint8_t* bytes, size_t count);
// Replaces the reply with {"ok":false,"error":"<escaped message>"}.
void tcp_error_reply(std::string& reply, std::string_view message);
// Appends printf-formatted text.
void reply_printf(std::string& reply, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace tolvane
