#include "common/switches.hpp"

#include <cstdlib>

namespace tolvane {
namespace {

// Constant-initialised, so static initialisers anywhere may use it.
constinit Switches g_record;

} // namespace

int64_t switch_signed(const char* value) {
    if (!value || !*value) return 0;
    char* end = nullptr;
    long long n = std::strtoll(value, &end, 10);
    return (end && *end == '\0') ? int64_t(n) : 0;
}

Switches& switches() { return g_record; }

} // namespace tolvane
