#pragma once
#include <cstdint>

namespace armv4t {

// The opcode-fetch wait states of the guest addresses first..last, as the
// bus's wait_states answers them there (empty when first > last).
struct FetchWaits {
    uint32_t first = 1;
    uint32_t last = 0;
    uint8_t n16 = 0, s16 = 0, n32 = 0, s32 = 0;
    // False when the bus's prefetch model leaves the cycles of every
    // instruction here as they are (fetch_cycles answers `cycles` itself).
    bool buffered = true;

    bool holds(uint32_t address) const { return first <= address && address <= last; }
    int32_t waits(bool halfword, bool sequential) const {
        if (sequential) return halfword ? s16 : s32;
        return halfword ? n16 : n32;
    }
};

// The guest-memory interface of the CPU library. Concrete buses supply the six
// reads and writes; the timing queries default to a bus without a timing
// model: one cycle per data access, no fetch wait states, no prefetch effect.
// The order of the virtual operations is fixed.
class Bus {
public:
    virtual ~Bus() = default;

    // True in a bus type whose callers of the handlers always ask for the
    // cycle count and pass a fetch record that holds the instruction's own
    // address; the handlers over it then test neither.
    static constexpr bool kTimedInFetchRecord = false;
    // True in a bus type whose data-processing handlers come also without
    // the pc's cases, for the instructions that name no r15 (more code, for
    // a bus whose handlers run most of them).
    static constexpr bool kPcFreeHandlers = false;
    // True in a bus type that answers some single transfers in host memory
    // (work RAM): it has `uint8_t* plain_bytes<Width, Store>(address)`, the
    // host bytes of such an access or null, `plain_stored()`, to be called
    // after a store into them, and for such an access the timing queries
    // `plain_access_cycles(address, width)` (non-sequential) and
    // `plain_fetch_cycles`. Its handlers take those transfers without a
    // call and leave every other one to a copy of their own.
    static constexpr bool kPlainTransfers = false;
    // True in such a bus type that also answers loads from cartridge ROM in
    // place: `const uint8_t* rom_bytes<Width>(address)`, the host bytes of an
    // aligned read there or null, and `rom_read_noted()`, to be called when
    // the load reads them.
    static constexpr bool kPlainRomLoads = false;

    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual uint32_t read32(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;

    // Whole cost in cycles of one data access of `width` bytes (1, 2 or 4).
    virtual int32_t access_cycles(uint32_t address, uint8_t width, bool sequential) {
        (void)address; (void)width; (void)sequential;
        return 1;
    }
    // Wait states only (above the one access cycle) of an opcode fetch.
    virtual int32_t wait_states(uint32_t address, bool halfword, bool sequential) {
        (void)address; (void)halfword; (void)sequential;
        return 0;
    }
    // Prefetch model: cycles the instruction at `address` keeps the CPU busy
    // without fetching, once the cartridge prefetch buffer is accounted for.
    virtual int32_t fetch_cycles(int32_t cycles, uint32_t address, bool thumb) {
        (void)address; (void)thumb;
        return cycles;
    }

    // Not virtual: a bus type of the handlers may hide it. The host bytes of
    // the `length` guest bytes at the word-aligned `address` where a block
    // transfer may move its words in place, as word accesses each of which
    // costs what the first (non-sequential) or the second (sequential) costs,
    // with a store's effects beside the bytes counted; null where every word
    // goes through the accesses above.
    uint8_t* block_bytes(uint32_t address, uint32_t length, bool store) {
        (void)address; (void)length; (void)store;
        return nullptr;
    }
};

} // namespace armv4t
