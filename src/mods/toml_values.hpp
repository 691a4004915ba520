#pragma once
// The small line-oriented TOML subset of manifests and the state file: value
// readers that accept a whole text or nothing, and the string writer.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

std::string toml_trim(const std::string& text);
// Cuts the line at the first '#' outside a double-quoted string.
std::string toml_strip_comment(const std::string& line);

bool toml_parse_string(const std::string& text, std::string& out);
bool toml_parse_integer(const std::string& text, int64_t& out);
bool toml_parse_boolean(const std::string& text, bool& out);
bool toml_parse_string_array(const std::string& text, std::vector<std::string>& out);

std::string toml_quote_string(const std::string& text);

} // namespace tolvane
