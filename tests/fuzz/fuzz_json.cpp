// The JSON reader on any bytes: it parses or names the offset it stopped at,
// and the field accessors take whatever it produced.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::JsonParser parser(std::string_view(reinterpret_cast<const char*>(data), size));
    tolvane::JsonValue value;
    if (!parser.parse_value(value, 0)) {
        fuzz::require(parser.error.find(" at offset ") != std::string::npos, "a failure names its offset");
        return 0;
    }
    fuzz::require(parser.pos <= size, "the parser stays inside the text");
    (void)tolvane::json_get_string(value, "cmd", "");
    (void)tolvane::json_get_int(value, "id", 0);
    (void)tolvane::json_error_reply(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
