#pragma once
// One-shot SHA-1 (FIPS 180-4). Identifies BIOS and ROM images.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

using Sha1Digest = std::array<uint8_t, 20>;

// Folds one 64-byte block into the five chaining words.
void sha1_block(uint32_t state[5], const uint8_t* block);
// Digest of size bytes at data; the five chaining words most significant
// byte first.
Sha1Digest sha1_digest(const void* data, size_t size);
// 40 lowercase hexadecimal digits.
std::string sha1_hex(const Sha1Digest& digest);

} // namespace tolvane
