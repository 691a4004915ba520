#pragma once
// The guest code one heal compiles: the function that holds the missed pc,
// from its entry, as one span of code that its loops and branches stay
// inside. A native of a span [entry, end) is entered at any instruction of
// it, so a miss anywhere in a function is served by the native of the whole
// function rather than by one of the tail that starts at the miss.
#include <cstdint>
#include <vector>

// Thumb and ARM code alike: the span ends after the last instruction that
// a branch inside it reaches, at most this far from the entry.
constexpr uint32_t kHealBodyMaxBytes = 2048;
// A branch target this far past the span's end so far is still taken in
// (the bytes between, a literal pool or code reached otherwise, with it).
// Not in work RAM, where a pool may hold variables: the guard of a RAM
// native compares its whole span with RAM before every call.
constexpr uint32_t kHealBodyJoinGap = 64;
// How far before the missed pc the entry of its function is looked for.
constexpr uint32_t kHealEntrySearchBytes = 2048;

struct HealBody {
    uint32_t entry = 0;
    uint32_t end = 0;
    // The direct call and branch targets outside the span, ascending.
    std::vector<uint32_t> callees;
};

// The span from `entry` in the given state, walked along every branch
// inside the window of kHealBodyMaxBytes (with `ram`, only those that
// keep it contiguous); false when no instruction at the entry can be
// decoded.
bool heal_body_from(uint32_t entry, bool thumb, const uint8_t* image, uint64_t size, uint32_t base, bool ram,
                    HealBody& body);

// The body that serves `pc`: from the nearest function entry before it (a
// push of the link register) whose span holds pc, else from the head of a
// loop around pc whose span holds it, else from pc itself.
bool heal_body_for(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base, bool ram,
                   HealBody& body);
