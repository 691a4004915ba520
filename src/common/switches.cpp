#include "common/switches.hpp"

#include <cstdlib>

namespace tolvane {

int64_t switch_signed(const char* value) {
    if (!value || !*value) return 0;
    char* end = nullptr;
    long long n = std::strtoll(value, &end, 10);
    return (end && *end == '\0') ? int64_t(n) : 0;
}

Switches& switches() {
    // Made on first use and never destroyed, so static initialisers and
    // destructors anywhere may use it, with any compiler.
    static Switches* const record = new Switches();
    return *record;
}

} // namespace tolvane
