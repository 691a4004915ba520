/*
 * Reads switches from the process environment, parsing numbers strictly, and does the full scan
 * behind EnvWatch. A scan records the array's length, last entry and matching slot, which the
 * inline check in entry() compares on later uses.
 */
#include "common/env_switch.hpp"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace tolvane {
namespace {

std::optional<uint64_t> parse_number(const char* v, int base) {
    if (!v || !*v) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, base);
    // strtoull would wrap "-1" to a huge value, so a leading minus is refused. "12x" fails on its
    // leftover text and an overflow on errno.
    if (errno != 0 || end == v || *end != '\0' || *v == '-') return std::nullopt;
    return uint64_t(n);
}

} // namespace

std::optional<uint64_t> switch_address(const char* value) { return parse_number(value, 0); }
std::optional<uint64_t> switch_count(const char* value) { return parse_number(value, 10); }

bool env_present(const char* name) { return switch_present(std::getenv(name)); }
bool env_on_unless_zero(const char* name) { return switch_on_unless_zero(std::getenv(name)); }
bool env_enabled(const char* name) { return switch_enabled(std::getenv(name)); }
std::optional<uint64_t> env_address(const char* name) { return switch_address(std::getenv(name)); }
std::optional<uint64_t> env_count(const char* name) { return switch_count(std::getenv(name)); }

char** EnvWatch::environment() { return environ; }

const char* EnvWatch::rescan(char** env) {
    array_ = env ? env : unscanned_;
    count_ = 0;
    last_slot_ = 0;
    last_ = nullptr;
    slot_ = 0;
    entry_ = nullptr;
    if (!env) return nullptr;
    const size_t length = std::strlen(name_);
    bool found = false;
    // The walk goes on after a match because count_ must end as the array's full length. Testing
    // for '=' keeps a watch on FOO from taking FOOBAR=1.
    for (; env[count_]; ++count_) {
        const char* entry = env[count_];
        if (!found && std::strncmp(entry, name_, length) == 0 && entry[length] == '=') {
            found = true;
            slot_ = count_;
            entry_ = entry;
        }
    }
    if (count_ > 0) {
        last_slot_ = count_ - 1;
        last_ = env[last_slot_];
    }
    if (!found) slot_ = count_;
    return entry_;
}

} // namespace tolvane
