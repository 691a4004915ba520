#pragma once
// Streaming 64-bit fingerprint hash of replays and of the executable. Built
// from XXH64's constants, lane step and avalanche, but not XXH64: one
// accumulator for every 8-byte lane, no seed, the length mixed in at the end
// and a byte tail step multiplying by PRIME64_3. Recordings depend on these
// exact values.

#include <cstddef>
#include <cstdint>

namespace tolvane {

struct Xxh64Stream {
    uint64_t acc = 0x9E3779B185EBCA87ull;  // PRIME64_1
    uint64_t total = 0;
    uint8_t pending[8] = {};
    uint32_t pending_count = 0;

    void update(const void* data, size_t n);
    // Hash of everything fed so far; the stream may be fed further.
    uint64_t finalize() const;
};

uint64_t xxh64_bytes(const void* data, size_t n);

} // namespace tolvane
