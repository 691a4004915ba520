#include "armv4t/cycle_model.hpp"

namespace armv4t {

int32_t multiply_cycles(uint32_t value, bool is_signed, int32_t base) {
    // A byte group is insignificant when it is all zero (or, signed, all one).
    auto insignificant = [&](uint32_t mask) {
        const uint32_t high = value & mask;
        return high == 0 || (is_signed && high == mask);
    };
    if (insignificant(0xFFFFFF00u)) return base + 1;
    if (insignificant(0xFFFF0000u)) return base + 2;
    if (insignificant(0xFF000000u)) return base + 3;
    return base + 4;
}

} // namespace armv4t
