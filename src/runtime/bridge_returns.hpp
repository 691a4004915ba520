#pragma once
// The return addresses of the call-return stack as the interpreter bridge saw
// it at entry, indexed so that a branch target that is none of them is told in
// two loads: most bridged branches go nowhere near a caller's frame, while the
// stack can hold hundreds of entries.
#include <cstddef>
#include <cstdint>
#include <vector>

class BridgeReturnIndex {
public:
    // Makes the index answer for `stack[0, n)`, the frames of the bridge run
    // `owner` (a number no other run has). Only the entries past the common
    // prefix with the stack it answered for before are counted again, so a
    // nested bridge and the one it returns to keep it cheaply in turn.
    void sync(uint64_t owner, const uint32_t* stack, size_t n);
    uint64_t owner() const { return owner_; }
    // False when no entry equals `pc` (bit 0 ignored); true may be wrong.
    bool may_hold(uint32_t pc) const {
        pc &= ~1u;
        return (counts_[first(pc)] != 0) & (counts_[second(pc)] != 0);
    }

private:
    static constexpr uint32_t kBuckets = 8192;
    static uint32_t first(uint32_t pc) { return (pc >> 1) & (kBuckets - 1); }
    static uint32_t second(uint32_t pc) { return (pc * 0x9E3779B1u) >> 19; }
    void count(uint32_t pc, int delta) {
        pc &= ~1u;
        counts_[first(pc)] = uint16_t(counts_[first(pc)] + delta);
        counts_[second(pc)] = uint16_t(counts_[second(pc)] + delta);
    }

    uint64_t owner_ = 0;
    std::vector<uint32_t> values_;  // the stack counted
    uint16_t counts_[kBuckets] = {};
};
