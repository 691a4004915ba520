#pragma once
// Environment switches. Each switch follows one of three rules for "on".
#include <cstdint>
#include <optional>

namespace tolvane {

// Set at all, whatever its value.
bool env_present(const char* name);
// On unless set to exactly "0" (unset counts as on).
bool env_on_unless_zero(const char* name);
// Set, not empty and not beginning with "0".
bool env_enabled(const char* name);
// A number with base-prefix detection (0x hexadecimal, 0 octal); none when
// unset, empty or not a whole number.
std::optional<uint64_t> env_address(const char* name);
// A decimal count; none when unset, empty or not a whole number.
std::optional<uint64_t> env_count(const char* name);

} // namespace tolvane
