#pragma once
// Little-endian access helpers of the bus's memory paths (machine-internal).
#include <cstdint>
#include <cstring>

namespace gba {

template <typename T> inline T load_le(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));  // the host is little-endian like the guest
    return value;
}

template <typename T> inline void store_le(uint8_t* p, T value) { std::memcpy(p, &value, sizeof(T)); }

// An access at `offset` of a power-of-two array; one that runs past the end
// wraps to the array's start instead of leaving it.
template <typename T> inline T array_read(const uint8_t* base, uint32_t offset, uint32_t size) {
    if (offset + sizeof(T) <= size) [[likely]] return load_le<T>(base + offset);
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) value = T(value | (T(base[(offset + i) & (size - 1)]) << (8 * i)));
    return value;
}

template <typename T> inline void array_write(uint8_t* base, uint32_t offset, uint32_t size, T value) {
    if (offset + sizeof(T) <= size) [[likely]] {
        store_le<T>(base + offset, value);
        return;
    }
    for (uint32_t i = 0; i < sizeof(T); ++i) base[(offset + i) & (size - 1)] = uint8_t(value >> (8 * i));
}

// The byte or halfword lane of a 32-bit bus value that an access at
// `address` sees: bytes by address bits 0-1, halfwords by bit 1.
template <typename T> inline T open_bus_lane(uint32_t value, uint32_t address) {
    if constexpr (sizeof(T) == 1) return T(value >> (8 * (address & 3)));
    else if constexpr (sizeof(T) == 2) return T(value >> (8 * (address & 2)));
    else return value;
}

} // namespace gba
