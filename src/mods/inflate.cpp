/*
 * Unpacks a raw DEFLATE stream whose unpacked size is known beforehand. The entry point reads
 * block headers until one is marked final and hands each block to the stored, fixed or dynamic
 * reader; the last two build a pair of Huffman codes and share one decoding loop. All of them
 * advance the same state, which holds the input position, the leftover bits and the output, so
 * blocks must be read strictly in order and back-references can reach into earlier blocks. Any
 * failure ends the whole run with false.
 */
#include "mods/inflate.hpp"

namespace tolvane {

namespace {

// Indexed by symbol - 257; the extra bits are added to the base. Symbol 266 has base 13 and one
// extra bit, so it covers lengths 13 and 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic block lists its code-length code lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Takes bits from the low end of each byte and loads a byte only when short of bits, so fewer than
// 8 remain afterwards. stored_block relies on this. On false the input ran out.
bool read_bits(InflateState& s, uint32_t count, uint32_t& value) {
    while (s.bit_count < count) {
        if (s.position >= s.input_size) return false;
        s.bit_buffer |= uint32_t(s.input[s.position++]) << s.bit_count;
        s.bit_count += 8;
    }
    value = count == 0 ? 0 : s.bit_buffer & ((1u << count) - 1);
    s.bit_buffer = count >= 32 ? 0 : s.bit_buffer >> count;
    s.bit_count -= count;
    return true;
}

// Builds a code that may have no codes at all (a dynamic block's distance
// code when the block holds only literals).
bool build_code(const uint8_t* lengths, size_t count, HuffmanCode& code, bool allow_empty) {
    code = HuffmanCode{};
    for (size_t i = 0; i < count; ++i) {
        if (lengths[i] > 15) return false;
        ++code.counts[lengths[i]];
    }
    if (code.counts[0] == count) return allow_empty;
    // Counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1 and are
    // refused as oversubscribed; an incomplete set passes, and its unused codes fail when decoded.
    int32_t left = 1;
    for (int len = 1; len < 16; ++len) {
        left = left * 2 - code.counts[len];
        if (left < 0) return false;
    }
    // Symbols are stored by length, then by value, which is the canonical order
    // inflate_decode_symbol indexes into.
    for (int len = 1; len < 16; ++len)
        for (size_t i = 0; i < count; ++i)
            if (lengths[i] == len) code.symbols.push_back(uint16_t(i));
    return true;
}

bool stored_block(InflateState& s) {
    // A stored block starts on a byte boundary, so the rest of the current byte is dropped. No
    // whole byte is lost, since read_bits never holds one back.
    s.bit_buffer = 0;
    s.bit_count = 0;
    if (s.input_size - s.position < 4) return false;
    const uint8_t* p = s.input + s.position;
    uint32_t len = p[0] | (p[1] << 8);
    uint32_t nlen = p[2] | (p[3] << 8);
    // The second field must be the one's complement of the first, so their sum is 0xFFFF.
    if (((len + nlen) & 0xFFFF) != 0xFFFF) return false;
    s.position += 4;
    if (s.input_size - s.position < len) return false;
    if (s.output_limit - s.output->size() < len) return false;
    s.output->insert(s.output->end(), s.input + s.position, s.input + s.position + len);
    s.position += len;
    return true;
}

bool codes_block(InflateState& s, const HuffmanCode& literals, const HuffmanCode& distances) {
    std::vector<uint8_t>& out = *s.output;
    for (;;) {
        uint32_t symbol;
        if (!inflate_decode_symbol(s, literals, symbol)) return false;
        if (symbol < 256) {
            if (out.size() >= s.output_limit) return false;
            out.push_back(uint8_t(symbol));
            continue;
        }
        if (symbol == 256) return true;
        // The fixed code also assigns codes to 286 and 287, which have no table entry.
        if (symbol > 285) return false;
        uint32_t extra;
        if (!read_bits(s, kLengthExtra[symbol - 257], extra)) return false;
        size_t length = kLengthBase[symbol - 257] + extra;
        uint32_t dsym;
        // A block of literals alone may have an empty distance code; it becomes an error only once
        // a length symbol needs it.
        if (distances.symbols.empty() || !inflate_decode_symbol(s, distances, dsym)) return false;
        if (dsym > 29) return false;
        if (!read_bits(s, kDistanceExtra[dsym], extra)) return false;
        size_t distance = kDistanceBase[dsym] + extra;
        // A distance may reach back no further than the first byte of output. It is at least 1, so
        // the copy always has a source.
        if (distance > out.size()) return false;
        if (s.output_limit - out.size() < length) return false;
        // The copy may overlap the bytes it produces.
        size_t from = out.size() - distance;
        // Copying byte by byte lets a match repeat itself: distance 1 and length 5 after "a"
        // appends five more. A block copy would read bytes not yet written.
        for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
}

bool fixed_block(InflateState& s) {
    uint8_t lengths[288 + 32];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    for (int i = 288; i < 320; ++i) lengths[i] = 5;
    HuffmanCode literals, distances;
    if (!build_code(lengths, 288, literals, false) || !build_code(lengths + 288, 32, distances, false)) return false;
    return codes_block(s, literals, distances);
}

bool dynamic_block(InflateState& s) {
    uint32_t hlit, hdist, hclen;
    if (!read_bits(s, 5, hlit) || !read_bits(s, 5, hdist) || !read_bits(s, 4, hclen)) return false;
    // The largest counts are 288 and 32, exactly filling the 320-entry lengths array below.
    hlit += 257;
    hdist += 1;
    hclen += 4;
    uint8_t code_lengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v;
        if (!read_bits(s, 3, v)) return false;
        code_lengths[kCodeLengthOrder[i]] = uint8_t(v);
    }
    HuffmanCode length_code;
    if (!build_code(code_lengths, 19, length_code, false)) return false;

    uint8_t lengths[288 + 32] = {};
    const uint32_t total = hlit + hdist;
    uint32_t n = 0;
    // Both codes' lengths form one sequence, so a repeat may run across from the literals into the
    // distances. Symbol 16 repeats the previous length, 17 and 18 write zeros.
    while (n < total) {
        uint32_t symbol;
        if (!inflate_decode_symbol(s, length_code, symbol)) return false;
        if (symbol < 16) {
            lengths[n++] = uint8_t(symbol);
            continue;
        }
        uint32_t repeat, extra;
        uint8_t value = 0;
        if (symbol == 16) {
            if (n == 0) return false;
            value = lengths[n - 1];
            if (!read_bits(s, 2, extra)) return false;
            repeat = 3 + extra;
        } else if (symbol == 17) {
            if (!read_bits(s, 3, extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!read_bits(s, 7, extra)) return false;
            repeat = 11 + extra;
        }
        // Refuses a run that passes the announced total, which also keeps the writes inside the
        // array.
        if (total - n < repeat) return false;
        while (repeat--) lengths[n++] = value;
    }
    HuffmanCode literals, distances;
    if (!build_code(lengths, hlit, literals, false)) return false;
    if (!build_code(lengths + hlit, hdist, distances, true)) return false;
    return codes_block(s, literals, distances);
}

} // namespace

bool inflate_build_huffman(const uint8_t* lengths, size_t count, HuffmanCode& code) {
    return build_code(lengths, count, code, false);
}

// Walks the canonical code one bit at a time: first is the lowest code of the current length and
// index the position of its symbol. With lengths {2,1,2} the symbols are stored as 1,0,2; bits 1,1
// miss at length 1, then give value 3, first 2, index 1, so entry 2, symbol 2.
bool inflate_decode_symbol(InflateState& s, const HuffmanCode& code, uint32_t& symbol) {
    uint32_t value = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        uint32_t bit;
        if (!read_bits(s, 1, bit)) return false;
        value |= bit;
        const uint32_t count = code.counts[len];
        if (value < first + count) {
            const size_t at = index + (value - first);
            if (at >= code.symbols.size()) return false;
            symbol = code.symbols[at];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return false;
}

// The expected size is also the output limit, so too much output fails during decoding and too
// little at the end. Input after the final block is ignored. On false, out may hold a partial
// result.
bool inflate_raw(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(expected_size);
    InflateState s;
    s.input = data;
    s.input_size = size;
    s.output = &out;
    s.output_limit = expected_size;
    uint32_t final_block;
    do {
        uint32_t type;
        if (!read_bits(s, 1, final_block) || !read_bits(s, 2, type)) return false;
        bool ok = false;
        switch (type) {
        case 0: ok = stored_block(s); break;
        case 1: ok = fixed_block(s); break;
        case 2: ok = dynamic_block(s); break;
        default: return false;
        }
        if (!ok) return false;
    } while (!final_block);
    return out.size() == expected_size;
}

} // namespace tolvane
