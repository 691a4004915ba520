#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/launch_options.hpp"

namespace tolvane {

struct CliValueFlag {
    uint64_t length;
    const char* text;
};
// The options that take the next argument as their value.
extern const CliValueFlag kCliValueFlags[28];

// Sets config_path from the last "--config" value or positional argument.
void scan_config_path(int argc, const char* const* argv, LaunchOptions& options);
// Applies every argument from index 1; false at the first rejected one.
bool parse_command_line(int argc, const char* const* argv, LaunchOptions& options, std::string* error);
// Takes the value of a value option at the cursor, advancing the index.
const char* cli_option_value(const char* name, int argc, const char* const* argv, int& index,
                             std::string* error);

// Value forms shared by the command line and the game TOML.
std::optional<int32_t> parse_int32_clamped(std::string_view text);   // strtol base 0, whole text
uint32_t parse_hex_u32_or_zero(std::string_view text);                // optional 0x; 0 when unreadable
std::string ascii_lower(std::string_view text);

} // namespace tolvane
