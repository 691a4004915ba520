#pragma once
// The preference files' reading rules: lines of up to 511 characters
// (longer ones split), "#" and ";" comment lines, section names and keys
// compared without regard to case, a value cut where a "#" follows a blank.
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

using IniEntries = std::vector<std::pair<std::string, std::string>>;

// The key = value lines of every section of that name, in file order (a
// later key overrides an earlier one when applied in order); nothing for a
// missing or unreadable file.
IniEntries ini_read_section(const std::string& path, const char* section);

bool ini_key_is(const std::string& key, const char* name);

} // namespace tolvane
