#pragma once
// Raw deflate decoder (no zlib or gzip wrapper) for one archive entry. The
// output is bounded by the size the archive declares, and the whole output
// is the window.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

// A canonical Huffman code: how many codes of each length 0..15, and the
// symbols ordered by code length, then by symbol value.
struct HuffmanCode {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

struct InflateState {
    const uint8_t* input = nullptr;
    size_t input_size = 0;
    size_t position = 0;      // next input byte
    uint32_t bit_buffer = 0;  // filled least-significant bit first, one byte at a time
    uint32_t bit_count = 0;
    std::vector<uint8_t>* output = nullptr;
    size_t output_limit = 0;
};

// One length per symbol. False for a length above 15, an over-subscribed set
// or a set with no codes at all; an incomplete set is accepted.
bool inflate_build_huffman(const uint8_t* lengths, size_t count, HuffmanCode& code);
// Walks the code one bit at a time; false at the end of the input or when no
// code of up to 15 bits matches.
bool inflate_decode_symbol(InflateState& state, const HuffmanCode& code, uint32_t& symbol);

// Decodes `size` bytes of raw deflate into exactly `expected_size` bytes.
bool inflate_raw(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out);

} // namespace tolvane
