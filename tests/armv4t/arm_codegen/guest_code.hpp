#pragma once
// Little-endian code images of ARM words or Thumb halfwords for the emitter tests.
#include <cstdint>
#include <vector>

namespace codegen_test {

inline std::vector<uint8_t> code_image(const std::vector<uint32_t>& values, bool thumb) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (uint32_t i = 0; i < (thumb ? 2u : 4u); ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}
inline std::vector<uint8_t> arm_image(const std::vector<uint32_t>& words) { return code_image(words, false); }
inline std::vector<uint8_t> thumb_image(const std::vector<uint16_t>& halfwords) {
    return code_image(std::vector<uint32_t>(halfwords.begin(), halfwords.end()), true);
}

}  // namespace codegen_test
