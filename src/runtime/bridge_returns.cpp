/*
 * Keeps a counted copy of an owner's stack, which sync updates by changing only the part from the
 * first difference onwards.
 */
#include "runtime/bridge_returns.hpp"

#include <algorithm>
#include <cstring>

void BridgeReturnIndex::sync(uint64_t owner, const uint32_t* stack, size_t n) {
    owner_ = owner;
    const size_t held = values_.size();
    const size_t shorter = std::min(held, n);
    // The common case: one stack is a prefix of the other.
    size_t same = shorter;
    if (shorter != 0 && std::memcmp(stack, values_.data(), shorter * sizeof(uint32_t)) != 0)
        same = size_t(std::mismatch(stack, stack + shorter, values_.begin()).first - stack);
    // With 1, 2, 3 held and 1, 2, 4 given, only 3 is counted down and 4 up.
    for (size_t i = same; i < held; ++i) count(values_[i], -1);
    values_.resize(same);
    for (size_t i = same; i < n; ++i) {
        count(stack[i], +1);
        values_.push_back(stack[i]);
    }
}
