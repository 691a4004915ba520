#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF).

#include <cstddef>
#include <cstdint>

namespace tolvane {

uint32_t crc32(const void* data, size_t size);

} // namespace tolvane
