#pragma once
// The launcher core's digest set for identifying content and patches.
#include <cstddef>
#include <cstdint>

namespace tolvane {

uint32_t launcher_crc32(const void* data, size_t size);  // IEEE 802.3; size 0 gives 0
void launcher_sha256(const void* data, size_t size, uint8_t out[32]);
void launcher_sha1(const void* data, size_t size, uint8_t out[20]);
void launcher_sha1_hex(const uint8_t digest[20], char out[41]);

} // namespace tolvane
