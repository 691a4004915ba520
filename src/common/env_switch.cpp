#include "common/env_switch.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace tolvane {
namespace {

std::optional<uint64_t> parse_number(const char* name, int base) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, base);
    if (errno != 0 || end == v || *end != '\0' || *v == '-') return std::nullopt;
    return uint64_t(n);
}

} // namespace

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

bool env_on_unless_zero(const char* name) {
    const char* v = std::getenv(name);
    return !(v && std::strcmp(v, "0") == 0);
}

bool env_enabled(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

std::optional<uint64_t> env_address(const char* name) { return parse_number(name, 0); }
std::optional<uint64_t> env_count(const char* name) { return parse_number(name, 10); }

char** EnvPresence::environment() { return environ; }

bool EnvPresence::rescan(char** env) {
    array_ = env;
    count_ = 0;
    last_ = nullptr;
    slot_ = kAbsent;
    entry_ = nullptr;
    if (!env) return false;
    const size_t length = std::strlen(name_);
    for (; env[count_]; ++count_) {
        const char* entry = env[count_];
        if (slot_ == kAbsent && std::strncmp(entry, name_, length) == 0 && entry[length] == '=') {
            slot_ = count_;
            entry_ = entry;
        }
    }
    if (count_ > 0) last_ = env[count_ - 1];
    return slot_ != kAbsent;
}

} // namespace tolvane
