#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF).

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvane {

uint32_t crc32(const void* data, size_t size);

// The register tables: row 0 is the byte-at-a-time table, row k a byte's
// share of the register after k zero bytes more.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
const Crc32Tables& crc32_tables();

} // namespace tolvane
