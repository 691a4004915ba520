#pragma once
#include <cstdint>

namespace tolvane {

// The seven rows of a code's glyph (bit 4 is the leftmost cell); lower case
// draws as capitals, and a code without a glyph of its own as "?".
const uint8_t* glyph_5x7(unsigned char code);

} // namespace tolvane
