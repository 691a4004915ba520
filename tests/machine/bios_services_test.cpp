/*
 * Runs the emulated BIOS services against a sparse byte map instead of a machine and checks
 * results, registers, memory and cycle charges. A test fills g_mem and the argument registers in
 * g_cpu, then swi() hands the service number and the kFlat callbacks to the emulation; the
 * arithmetic services are also called directly. Both globals carry state from one call to the
 * next, so SetUp clears them before each test and tests call it again between cases. For
 * decompression, encoders here build the stream, the service unpacks it, and the output must equal
 * the original data.
 */
#include "machine/bios_services.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "runtime/cpu_state.hpp"

namespace {

using gba::BiosMathResult;

// ---- Flat guest memory behind the services' memory interface ----

struct FlatMemory {
    // Sparse, so a test can use addresses in several regions. An address with no entry reads as 0,
    // and the missing entry itself shows that nothing was written there.
    std::map<uint32_t, uint8_t> bytes;
    // Counts only the byte-wide callback, which is how a test sees that video RAM was written in
    // halfwords or words.
    int byte_writes = 0;
    // Starting values that mean no write yet: highest_write still at 0 is what the tests take as
    // no output.
    uint32_t lowest_write = 0xFFFFFFFF, highest_write = 0;

    uint8_t get(uint32_t a) const {
        // find rather than operator[], which would insert an entry on a read and spoil the checks
        // for untouched addresses.
        auto it = bytes.find(a);
        return it == bytes.end() ? 0 : it->second;
    }
    // Widens the range by a write of n bytes, both ends included: 4 bytes at 0x02000000 make
    // highest_write 0x02000003.
    void note(uint32_t a, int n) {
        lowest_write = std::min(lowest_write, a);
        highest_write = std::max(highest_write, a + n - 1);
    }
    // Test setup goes around note() and byte_writes, so the counters describe the service's writes
    // alone.
    void put(uint32_t a, const std::vector<uint8_t>& data) {
        for (size_t i = 0; i < data.size(); ++i) bytes[a + uint32_t(i)] = data[i];
    }
    std::vector<uint8_t> get(uint32_t a, size_t n) const {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = get(a + uint32_t(i));
        return out;
    }
};
FlatMemory g_mem;

// Reads of 8, 16 and 32 bits, then writes of the same widths, all little-endian. Addresses are
// used as they come, with no alignment, so any rounding a test sees was done by the service. The
// lambdas capture nothing and work on g_mem.
const gba::BiosMemory kFlat{
    [](uint32_t a) -> uint32_t { return g_mem.get(a); },
    [](uint32_t a) -> uint32_t { return g_mem.get(a) | g_mem.get(a + 1) << 8; },
    [](uint32_t a) -> uint32_t {
        // The top byte is made unsigned before the shift: a uint8_t promotes to int, where 0x80 <<
        // 24 does not fit.
        return g_mem.get(a) | g_mem.get(a + 1) << 8 | g_mem.get(a + 2) << 16 | uint32_t(g_mem.get(a + 3)) << 24;
    },
    [](uint32_t a, uint32_t v) { g_mem.bytes[a] = uint8_t(v); ++g_mem.byte_writes; g_mem.note(a, 1); },
    [](uint32_t a, uint32_t v) {
        g_mem.bytes[a] = uint8_t(v);
        g_mem.bytes[a + 1] = uint8_t(v >> 8);
        g_mem.note(a, 2);
    },
    [](uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; ++i) g_mem.bytes[a + i] = uint8_t(v >> (8 * i));
        g_mem.note(a, 4);
    },
};

class BiosServices : public ::testing::Test {
protected:
    // Also called inside tests, wherever a case must not see the memory, registers or write range
    // of the one before.
    void SetUp() override {
        g_mem = FlatMemory{};
        std::memset(&g_cpu, 0, sizeof g_cpu);
    }
    // For services that must be served: a refusal fails the test. Tests that expect a refusal call
    // bios_hle_swi_on themselves.
    uint32_t swi(uint32_t number) {
        uint32_t cycles = 0;
        EXPECT_TRUE(gba::bios_hle_swi_on(number, kFlat, cycles)) << number;
        return cycles;
    }
};

// ---- Arithmetic ----

TEST_F(BiosServices, DivResultsAndCycles) {
    // r0 is the quotient cut toward zero, r1 the remainder, r3 the quotient's magnitude. The
    // cycles fit 13 * max(1, clz(d) - clz(n)) + 11: for 100 / 7 that is 29 - 25 = 4, so 63.
    // Division by zero gives 1 or -1 by the numerator's sign with the numerator as remainder; -5 /
    // 0 costs 13 * 32 + 11 = 427.
    struct Case { int32_t n, d; uint32_t r0, r1, r3, cycles; };
    const Case cases[] = {
        {100, 7, 14, 2, 14, 63},
        {7, -2, uint32_t(-3), 1, 3, 24},
        {-5, 0, uint32_t(-1), uint32_t(-5), 1, 427},
        {0, 0, 1, 0, 1, 24},
        {9, 0, 1, 9, 1, 13 * 4 + 11},
        {INT32_MIN, -1, 0x80000000u, 0, 0x80000000u, 24},
        {0, 5, 0, 0, 0, 24},
        {-100, 7, uint32_t(-14), uint32_t(-2), 14, 13 * 29 + 11},  // a negative operand has clz 0
    };
    for (const auto& c : cases) {
        BiosMathResult r = gba::bios_div(c.n, c.d);
        EXPECT_EQ(r.r0, c.r0) << c.n << "/" << c.d;
        EXPECT_EQ(r.r1, c.r1) << c.n << "/" << c.d;
        EXPECT_EQ(r.r3, c.r3) << c.n << "/" << c.d;
        EXPECT_EQ(r.cycles, c.cycles) << c.n << "/" << c.d;
    }
}

TEST_F(BiosServices, DivArmSwapsTheOperands) {
    g_cpu.R[0] = 7;    // denominator
    g_cpu.R[1] = 100;  // numerator
    // Same operands as the 100 / 7 case of Div, with the registers exchanged, and the same charge.
    EXPECT_EQ(swi(7), 63u);
    EXPECT_EQ(g_cpu.R[0], 14u);
    EXPECT_EQ(g_cpu.R[1], 2u);
    EXPECT_EQ(g_cpu.R[3], 14u);
}

TEST_F(BiosServices, SqrtMatchesTheIntegerRoot) {
    EXPECT_EQ(gba::bios_sqrt(0).r0, 0u);
    EXPECT_EQ(gba::bios_sqrt(0).cycles, 53u);
    EXPECT_EQ(gba::bios_sqrt(1).r0, 1u);
    EXPECT_EQ(gba::bios_sqrt(1).cycles, 34u);
    EXPECT_EQ(gba::bios_sqrt(0xFFFFFFFF).r0, 65535u);
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // The random shift spreads the values over all bit lengths; plain 32-bit draws would
        // hardly ever be small.
        uint32_t x = rng() >> (rng() % 32);
        // 64 bits, because for a root of 65535 the square of r + 1 is 2^32 and would wrap to 0.
        uint64_t r = gba::bios_sqrt(x).r0;
        EXPECT_LE(r * r, x);
        EXPECT_GT((r + 1) * (r + 1), x);
    }
}

TEST_F(BiosServices, ArcTanAndArcTan2) {
    // The tangent has 14 fraction bits, so 0x4000 is 1.0. A full turn is 0x10000, which makes 45
    // degrees 0x2000. r1 is the negated square of the input: -(0x4000 * 0x4000 >> 14) = -0x4000.
    BiosMathResult r = gba::bios_arctan(0x4000);
    EXPECT_EQ(r.r0, 0x2000u);
    EXPECT_EQ(r.r1, 0xFFFFC000u);
    EXPECT_EQ(r.r3, 0x8000u);
    EXPECT_EQ(r.cycles, 67u);
    r = gba::bios_arctan(0);
    EXPECT_EQ(r.r0, 0u);
    EXPECT_EQ(r.cycles, 45u);

    // x comes first, then y: (-1, 1) lies at 135 degrees, 0x6000, and (1, -1) at 315 degrees,
    // 0xE000.
    EXPECT_EQ(gba::bios_arctan2(-1, 1, 0).r0, 0x6000u);
    EXPECT_EQ(gba::bios_arctan2(1, -1, 0).r0, 0xE000u);
    // Just below the positive x axis. The angle has to come out slightly under a full turn,
    // neither negative nor wrapped past 0x10000.
    uint32_t near_full = gba::bios_arctan2(5, -1, 0).r0;
    EXPECT_LT(near_full, 0x10000u);
    EXPECT_GT(near_full, 0xF000u);
    // With both coordinates 0 the third argument comes back in r1 unchanged.
    r = gba::bios_arctan2(0, 0, 77);
    EXPECT_EQ(r.r0, 0u);
    EXPECT_EQ(r.r1, 77u);
    EXPECT_EQ(r.r3, 0x170u);
    EXPECT_EQ(r.cycles, 11u);
    EXPECT_EQ(gba::bios_arctan2(0, 3, 0).r0, 0x4000u);
    EXPECT_EQ(gba::bios_arctan2(0, -3, 0).r0, 0xC000u);
    EXPECT_EQ(gba::bios_arctan2(-3, 0, 0).r0, 0x8000u);
    EXPECT_EQ(gba::bios_arctan2(1, 1, 0).r0, 0x2000u);
}

// ---- Memory services ----

TEST_F(BiosServices, CpuFastSetRoundsUpToEightWords) {
    // Sixteen numbered words, twice what the service should copy, so that a copy running too far
    // would show as a 9 at offset 32.
    for (uint32_t i = 0; i < 16; ++i) g_mem.put(0x02000000 + 4 * i, {uint8_t(i + 1), 0, 0, 0});
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 0x03000000;
    // Three words round up to one block of eight: 8 * 2 + 10 = 26 cycles, and both pointers move
    // on by 0x20.
    g_cpu.R[2] = 3;
    EXPECT_EQ(swi(12), 8u * 2 + 10);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(g_mem.get(0x03000000 + 4 * i), i + 1);
    EXPECT_EQ(g_mem.get(0x03000000 + 32), 0);
    EXPECT_EQ(g_cpu.R[0], 0x02000020u);
    EXPECT_EQ(g_cpu.R[1], 0x03000020u);
    EXPECT_EQ(g_cpu.R[3], 2u);

    // A source that is not word aligned is turned down here, where CpuSet below rounds the address
    // instead.
    g_cpu.R[0] = 0x02000002;
    uint32_t cycles = 0;
    EXPECT_FALSE(gba::bios_hle_swi_on(12, kFlat, cycles));
}

TEST_F(BiosServices, CpuSetCopiesFillsAndAlignsToTheUnit) {
    g_mem.put(0x02000000, {1, 2, 3, 4, 5, 6, 7, 8});
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 0x03000000;
    g_cpu.R[2] = 0;
    EXPECT_EQ(swi(11), 10u);
    // Looks for the map entry and not its value, since an address written with 0 would read the
    // same as one never written.
    EXPECT_TRUE(g_mem.bytes.count(0x03000000) == 0);

    // R0 still holds 0x02000000, as the call with count 0 copied nothing. The charge is 10 + 2 * 3
    // = 16.
    g_cpu.R[2] = 3;  // three halfwords, unaligned destination is aligned down
    g_cpu.R[1] = 0x03000101;
    EXPECT_EQ(swi(11), 16u);
    EXPECT_EQ(g_mem.get(0x03000100, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    g_cpu.R[0] = 0x02000006;  // word fill from an unaligned source
    g_cpu.R[1] = 0x03000200;
    // Bit 26 selects words, bit 24 a fill, and the low bits the count. The source 0x02000006 drops
    // to 0x02000004, so the word 5, 6, 7, 8 is written twice.
    g_cpu.R[2] = (1u << 26) | (1u << 24) | 2;
    swi(11);
    EXPECT_EQ(g_mem.get(0x03000200, 8), (std::vector<uint8_t>{5, 6, 7, 8, 5, 6, 7, 8}));
}

TEST_F(BiosServices, ChecksumAndUnservedNumbers) {
    // The flat memory is empty here and a sum over it would be 0, so the checksum cannot come from
    // reading through kFlat.
    EXPECT_EQ(swi(13), 45u);
    EXPECT_EQ(g_cpu.R[0], 0xBAAE187Fu);
    EXPECT_EQ(g_cpu.R[1], 1u);
    EXPECT_EQ(g_cpu.R[3], 0x4000u);
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 26u, 30u, 32u, 255u}) {
        uint32_t cycles = 0;
        EXPECT_FALSE(gba::bios_hle_swi_on(n, kFlat, cycles)) << n;
    }
}

TEST_F(BiosServices, AffineSetsWriteTheRotationMatrix) {
    // ObjAffineSet: scale 1.0 (0x100), angle 0x4000 (90 degrees).
    g_mem.put(0x02000000, {0x00, 0x01, 0x00, 0x01, 0x00, 0x40});
    // R0 is the source, R1 the output, R2 the count and R3 the distance between output halfwords.
    // With 8, the four values land in the last halfword of four successive OAM entries: 0x06,
    // 0x0E, 0x16 and 0x1E.
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 0x07000006;
    g_cpu.R[2] = 1;
    g_cpu.R[3] = 8;
    EXPECT_EQ(swi(15), 50u);
    auto half = [](uint32_t a) { return int16_t(g_mem.get(a) | g_mem.get(a + 1) << 8); };
    EXPECT_NEAR(half(0x07000006), 0, 1);       // pa = cos
    EXPECT_EQ(half(0x0700000E), -256);         // pb = -sin
    EXPECT_EQ(half(0x07000016), 256);          // pc = sin
    EXPECT_NEAR(half(0x0700001E), 0, 1);       // pd = cos
    g_cpu.R[2] = 0;
    EXPECT_EQ(swi(14), 10u);
}

TEST_F(BiosServices, AffineSetsStopAtTheEndOfTheRegionsAndChargeTheirCount) {
    // Each service ends where its output or its entries leave the region
    // they start in; the charge is the BIOS's for the count asked, in 32-bit
    // arithmetic (60 or 40 per entry, plus 10).
    struct Case {
        uint32_t number, source, dest, stride, count;
        uint32_t entries;  // entries that fit before a region ends
    };
    // Output or source has 0x100 bytes left in the cases that get cut: 256 / 16 = 16 outputs, 256
    // / 20 = 12 whole entries, 256 / 8 = 32. The charge still follows the count: 60 * 0x7FFFFFFF +
    // 10 wraps to 0xFFFFFFCE.
    const Case cases[] = {
        {14, 0x02000000, 0x03FFFF00, 0, 0x7FFFFFFF, 16},        // BgAffineSet: 16-byte outputs
        {14, 0x08FFFF00, 0x02000000, 0, 0x7FFFFFFF, 12},        // BgAffineSet: 20-byte entries
        {14, 0x02000000, 0x03FFFF00, 0, 20, 16},
        {15, 0x02000000, 0x07FFFF00, 2, 0x7FFFFFFF, 32},        // ObjAffineSet: 4 halfwords 2 apart
        {15, 0x08FFFF00, 0x07000000, 0, 0x7FFFFFFF, 32},        // a stride of 0 never moves the output
        {15, 0x02000000, 0x07000000, 0x80000000, 3, 0},         // a stride that leaves at once
        {15, 0x02000000, 0x07000000, 8, 0x80000000, 0},         // a negative count writes nothing
    };
    for (const Case& c : cases) {
        SetUp();
        g_cpu.R[0] = c.source;
        g_cpu.R[1] = c.dest;
        g_cpu.R[2] = c.count;
        g_cpu.R[3] = c.stride;
        const uint32_t cycles = swi(c.number);
        const uint32_t per_entry = c.number == 14 ? 60 : 40;
        const uint32_t expected = int32_t(c.count) > 0 ? per_entry * c.count + 10 : 10;
        EXPECT_EQ(cycles, expected) << c.number << " " << std::hex << c.dest << " " << c.count;
        if (c.entries) {
            EXPECT_GE(g_mem.lowest_write, c.dest);
            EXPECT_EQ(g_mem.highest_write >> 24, c.dest >> 24);
            // Bytes from the start of an entry's first value to the end of its last. ObjAffineSet
            // writes four halfwords a stride apart: 3 * 2 + 2 = 8 for a stride of 2.
            const uint32_t output = c.number == 14 ? 16 : 3 * c.stride + 2;
            // The last ObjAffineSet entry starts 4 strides per earlier entry further on: 2 * 4 *
            // 31 + 8 = 256. With a stride of 0 all writes hit one halfword, so the range is 2
            // bytes.
            EXPECT_EQ(g_mem.highest_write - g_mem.lowest_write + 1,
                      c.number == 14 ? output * c.entries : (c.stride ? c.stride * 4 * (c.entries - 1) + output : 2));
        } else {
            EXPECT_EQ(g_mem.highest_write, 0u);
        }
    }
}

TEST_F(BiosServices, SoundBiasAndMidiKeyToFreq) {
    // A nonzero R0 brings the bias halfword to 0x200, seen below as the bytes 0x00 and 0x02.
    g_cpu.R[0] = 1;
    EXPECT_EQ(swi(25), 45u);
    EXPECT_EQ(g_mem.get(0x04000088), 0x00);
    EXPECT_EQ(g_mem.get(0x04000089), 0x02);
    // A key 180 with no fine pitch divides the wave's frequency by 2^0.
    g_mem.put(0x02000004, {0x00, 0x10, 0x00, 0x00});
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 180;
    g_cpu.R[2] = 0;
    EXPECT_EQ(swi(31), 45u);
    EXPECT_EQ(g_cpu.R[0], 0x1000u);
    // The result came back in R0, so the wave pointer has to be set again. Twelve keys down halve
    // 0x1000 to 0x800.
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 168;  // one octave lower
    swi(31);
    EXPECT_EQ(g_cpu.R[0], 0x800u);
}

// ---- Decompression: encoders of our own, then round trips ----

std::vector<uint8_t> header(uint8_t type, size_t n) {
    // The type byte, then the unpacked size in 24 bits, low byte first: 500 (0x1F4) becomes F4 01
    // 00.
    return {type, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)};
}

// Greedy LZ77 in the BIOS format; min_distance 2 keeps video RAM safe.
std::vector<uint8_t> lz77_encode(const std::vector<uint8_t>& in, size_t min_distance) {
    std::vector<uint8_t> out = header(0x10, in.size());
    size_t i = 0;
    while (i < in.size()) {
        // Kept as an index because the pushes below may move the buffer. The flag byte is filled
        // in as its eight blocks are chosen, highest bit first.
        size_t flag_at = out.size();
        out.push_back(0);
        for (int bit = 7; bit >= 0 && i < in.size(); --bit) {
            size_t best_len = 0, best_dist = 0;
            // The distance is stored less one in 12 bits, hence 4096 at most. It may be shorter
            // than the match: the decoder then repeats bytes it has just produced. Writing
            // halfwords, it may still be holding the last byte back, so distance 1 is not usable
            // for video RAM.
            for (size_t dist = min_distance; dist <= std::min<size_t>(i, 4096); ++dist) {
                size_t len = 0;
                while (len < 18 && i + len < in.size() && in[i + len - dist] == in[i + len]) ++len;
                if (len > best_len) { best_len = len; best_dist = dist; }
            }
            if (best_len >= 3) {
                out[flag_at] |= uint8_t(1 << bit);
                size_t disp = best_dist - 1;
                // Length less 3 in the high four bits, so 3 to 18 fit, then the 12-bit
                // displacement. Five bytes at distance 1 give 0x20 0x00.
                out.push_back(uint8_t(((best_len - 3) << 4) | (disp >> 8)));
                out.push_back(uint8_t(disp));
                i += best_len;
            } else {
                out.push_back(in[i++]);
            }
        }
    }
    return out;
}

std::vector<uint8_t> rl_encode(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out = header(0x30, in.size());
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (run < 130 && i + run < in.size() && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            // Runs of 3 to 130 fit the 7-bit count: five equal bytes give 0x82.
            out.push_back(uint8_t(0x80 | (run - 3)));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        size_t start = i, len = 0;
        while (len < 128 && i < in.size()) {
            // Looks for three equal bytes ahead and ends the literal there, so the outer loop
            // codes them as a run. The run check above has already ruled this out for the first
            // byte, so len is at least 1 and len - 1 cannot underflow.
            size_t r = 1;
            while (r < 3 && i + r < in.size() && in[i + r] == in[i]) ++r;
            if (r >= 3) break;
            ++i;
            ++len;
        }
        out.push_back(uint8_t(len - 1));
        out.insert(out.end(), in.begin() + long(start), in.begin() + long(start + len));
    }
    return out;
}

// Huffman over `bits`-wide symbols, tree laid out breadth first.
std::vector<uint8_t> huffman_encode(const std::vector<uint8_t>& in, int bits) {
    // The input must not be empty, since the tree needs a root. Symbols of 4 bits are taken low
    // half first: 0xAB gives 0xB, then 0xA.
    std::vector<uint32_t> symbols;
    for (uint8_t b : in) {
        if (bits == 8) symbols.push_back(b);
        else for (int k = 0; k < 8; k += bits) symbols.push_back((b >> k) & ((1u << bits) - 1));
    }
    struct Node { uint64_t weight; int symbol; int left, right; };
    std::vector<Node> nodes;
    std::map<uint32_t, uint64_t> freq;
    for (uint32_t s : symbols) ++freq[s];
    // A lone symbol would make the root a leaf with an empty code. A partner of weight 0 gives it
    // a one-bit code; flipping the lowest bit keeps the partner within the symbol width.
    if (freq.size() == 1) freq[freq.begin()->first ^ 1] = 0;
    std::vector<int> pool;
    for (auto [s, f] : freq) { nodes.push_back({f, int(s), -1, -1}); pool.push_back(int(nodes.size()) - 1); }
    while (pool.size() > 1) {
        // Heaviest first, so the two lightest subtrees come off the back in constant time.
        std::sort(pool.begin(), pool.end(), [&](int a, int b) { return nodes[a].weight > nodes[b].weight; });
        int a = pool.back(); pool.pop_back();
        int b = pool.back(); pool.pop_back();
        nodes.push_back({nodes[a].weight + nodes[b].weight, -1, a, b});
        pool.push_back(int(nodes.size()) - 1);
    }
    // Breadth-first: the root sits in pair 0 (after the size byte); each
    // internal node's children take the next free pair.
    std::vector<uint8_t> table(2, 0);
    std::map<int, std::vector<bool>> codes;
    struct Item { int node; size_t at; std::vector<bool> code; };
    std::vector<Item> queue{{pool[0], 1, {}}};
    size_t next_pair = 1;
    for (size_t q = 0; q < queue.size(); ++q) {
        // A copy, because the pushes at the end of the loop may move the queue's storage.
        Item it = queue[q];
        const Node& n = nodes[it.node];
        if (n.symbol >= 0) { table[it.at] = uint8_t(n.symbol); codes[n.symbol] = it.code; continue; }
        size_t pair = next_pair++;
        table.resize(2 * next_pair);
        // The decoder finds the children at pair at / 2 + 1 + offset. For the root at byte 1 the
        // first free pair is 1, so the offset is 0 and the children are bytes 2 and 3. Only six
        // bits are left for it, as the top two mark leaves.
        size_t offset = pair - it.at / 2 - 1;
        EXPECT_LT(offset, 64u);
        uint8_t v = uint8_t(offset);
        // Bit 7 says that the child taken on a 0 is a leaf, bit 6 the same for the child taken on
        // a 1.
        if (nodes[n.left].symbol >= 0) v |= 0x80;
        if (nodes[n.right].symbol >= 0) v |= 0x40;
        table[it.at] = v;
        auto lc = it.code; lc.push_back(false);
        auto rc = it.code; rc.push_back(true);
        queue.push_back({n.left, 2 * pair, lc});
        queue.push_back({n.right, 2 * pair + 1, rc});
    }
    std::vector<uint8_t> out = header(uint8_t(0x20 | bits), in.size());
    // The table's size in byte pairs, less one: a tree of two leaves takes 4 bytes and stores 1.
    table[0] = uint8_t(table.size() / 2 - 1);
    for (uint8_t b : table) out.push_back(b);
    std::vector<bool> stream;
    for (uint32_t s : symbols) for (bool b : codes[int(s)]) stream.push_back(b);
    while (stream.size() % 32) stream.push_back(false);
    for (size_t w = 0; w < stream.size(); w += 32) {
        uint32_t word = 0;
        // The first code bit goes to bit 31 of a word that is stored low byte first, so it ends up
        // in the fourth byte of the stream.
        for (int k = 0; k < 32; ++k) word |= uint32_t(stream[w + k]) << (31 - k);
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(word >> (8 * k)));
    }
    return out;
}

// Each unit is stored as its difference from the one before, the first against 0, wrapping at the
// unit's width: 1, 2, 3 becomes 1, 1, 1. The 16-bit form needs an even size, as it codes whole
// halfwords only.
std::vector<uint8_t> diff_encode(const std::vector<uint8_t>& in, int width) {
    std::vector<uint8_t> out = header(uint8_t(0x80 | (width == 8 ? 1 : 2)), in.size());
    if (width == 8) {
        uint8_t prev = 0;
        for (uint8_t b : in) { out.push_back(uint8_t(b - prev)); prev = b; }
    } else {
        uint16_t prev = 0;
        for (size_t i = 0; i + 1 < in.size(); i += 2) {
            uint16_t v = uint16_t(in[i] | in[i + 1] << 8);
            uint16_t d = uint16_t(v - prev);
            out.push_back(uint8_t(d));
            out.push_back(uint8_t(d >> 8));
            prev = v;
        }
    }
    return out;
}

std::vector<uint8_t> sample_data(size_t n, int alphabet) {
    // Seeded with the size, so a given size and alphabet produce the same bytes in every run.
    std::mt19937 rng(n);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        uint8_t b = uint8_t(rng() % alphabet);
        size_t repeat = rng() % 3 == 0 ? rng() % 12 : 1;
        for (size_t k = 0; k < repeat && v.size() < n; ++k) v.push_back(b);
        if (v.size() > 8 && rng() % 4 == 0) {  // repeat an earlier stretch, overlapping
            // At most 8 bytes back, which the size check above guarantees to exist. A length above
            // the distance reads bytes pushed in this same loop, giving the overlapping matches
            // LZ77 must handle.
            size_t back = 1 + rng() % 8, len = 3 + rng() % 10;
            for (size_t k = 0; k < len && v.size() < n; ++k) v.push_back(v[v.size() - back]);
        }
    }
    return v;
}

constexpr uint32_t kSrc = 0x08000100, kWram = 0x02000000, kVram = 0x06000000;

struct RoundTrip {
    const char* name;
    uint32_t swi;
    // A plain function pointer: the lambdas below capture nothing, so they convert to it, and
    // rl_encode fits as it is.
    std::vector<uint8_t> (*encode)(const std::vector<uint8_t>&);
    uint32_t dest;
    int alphabet;
};

const std::vector<RoundTrip>& round_trips() {
    static const std::vector<RoundTrip> cases = {
        {"LZ77 Wram", 17, [](const std::vector<uint8_t>& v) { return lz77_encode(v, 1); }, kWram, 256},
        {"LZ77 Vram", 18, [](const std::vector<uint8_t>& v) { return lz77_encode(v, 2); }, kVram, 256},
        {"Huffman 4-bit", 19, [](const std::vector<uint8_t>& v) { return huffman_encode(v, 4); }, kWram, 256},
        {"Huffman 8-bit", 19, [](const std::vector<uint8_t>& v) { return huffman_encode(v, 8); }, kWram, 12},
        {"RL Wram", 20, rl_encode, kWram, 8},
        {"RL Vram", 21, rl_encode, kVram, 8},
        {"Diff8 Wram", 22, [](const std::vector<uint8_t>& v) { return diff_encode(v, 8); }, kWram, 256},
        {"Diff8 Vram", 23, [](const std::vector<uint8_t>& v) { return diff_encode(v, 8); }, kVram, 256},
        {"Diff16", 24, [](const std::vector<uint8_t>& v) { return diff_encode(v, 16); }, kVram, 256},
    };
    return cases;
}

TEST_F(BiosServices, DecompressionRoundTrips) {
    const std::vector<RoundTrip>& cases = round_trips();
    for (const auto& c : cases) {
        // All sizes are even, so the 16-bit filter and the halfword writes to video RAM leave no
        // odd byte over.
        for (size_t n : {8u, 64u, 500u, 1024u}) {
            SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
            SetUp();
            const std::vector<uint8_t> data = sample_data(n, c.alphabet);
            g_mem.put(kSrc, c.encode(data));
            g_cpu.R[0] = kSrc;
            g_cpu.R[1] = c.dest;
            swi(c.swi);
            EXPECT_EQ(g_mem.get(c.dest, n), data);
            if (c.dest == kVram) {
                EXPECT_EQ(g_mem.byte_writes, 0) << "video RAM takes no byte writes";
            }
        }
    }
}

TEST_F(BiosServices, DecompressionCostGrowsWithTheOutput) {
    // A service's cycles follow the work it does, so a guest asking for
    // megabytes of output in a loop still lets frames come.
    for (const RoundTrip& c : round_trips()) {
        SCOPED_TRACE(c.name);
        uint32_t cycles[2] = {};
        for (size_t i = 0; i < 2; ++i) {
            SetUp();
            // 2048 bytes, then 4096. The size also seeds the data, so the two streams compress
            // differently and the ratio below asks for 1.7 instead of 2.
            const size_t n = 2048u << i;
            g_mem.put(kSrc, c.encode(sample_data(n, c.alphabet)));
            g_cpu.R[0] = kSrc;
            g_cpu.R[1] = c.dest;
            cycles[i] = swi(c.swi);
        }
        EXPECT_GE(cycles[0], 2048u * 4) << "at least four cycles a byte";
        EXPECT_GT(cycles[1], cycles[0] * 17 / 10) << "twice the output, about twice the cycles";
    }
}

TEST_F(BiosServices, Lz77CyclesAndRegisters) {
    g_mem.put(kSrc, header(0x10, 0));
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kWram;
    EXPECT_EQ(swi(17), 20u);
    EXPECT_EQ(g_cpu.R[0], kSrc + 4);

    SetUp();
    std::vector<uint8_t> c = header(0x10, 8);
    c.push_back(0x00);
    for (int i = 0; i < 8; ++i) c.push_back(uint8_t(i));
    g_mem.put(kSrc, c);
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kWram;
    // 20 to start, 14 for the flag byte and 32 for each of 8 literals: 290. The source pointer
    // passes 4 header bytes, 1 flag byte and 8 literals.
    EXPECT_EQ(swi(17), 290u);
    EXPECT_EQ(g_cpu.R[0], kSrc + 13);
    EXPECT_EQ(g_cpu.R[1], kWram + 8);

    SetUp();  // a literal, then t = 0x2000: the last byte five more times
    // In the flag byte 0x40 the first block is a literal and the second a copy: length 2 + 3 = 5
    // at displacement 0, which is one byte back. The copy accounts for the 82 cycles below.
    g_mem.put(kSrc, {0x10, 6, 0, 0, 0x40, 0xAB, 0x20, 0x00});
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kWram;
    EXPECT_EQ(swi(17), 20u + 14 + 32 + 82);
    EXPECT_EQ(g_mem.get(kWram, 6), std::vector<uint8_t>(6, 0xAB));

    SetUp();  // three literals to video RAM: one halfword, the third byte waits forever
    g_mem.put(kSrc, {0x10, 3, 0, 0, 0x00, 1, 2, 3});
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kVram;
    swi(18);
    EXPECT_EQ(g_mem.get(kVram, 3), (std::vector<uint8_t>{1, 2, 0}));
}

TEST_F(BiosServices, RunLengthPadding) {
    // 0x82 is a run of 5. The output is filled with zeros up to a multiple of 4, so bytes 5 to 7
    // lose their 0xEE and R1 ends at 8. Byte 8 lies outside the prepared area and reads 0 because
    // nothing wrote it.
    g_mem.put(kSrc, {0x30, 5, 0, 0, 0x82, 7});
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kWram;
    for (int i = 0; i < 8; ++i) g_mem.bytes[kWram + i] = 0xEE;
    swi(20);
    EXPECT_EQ(g_mem.get(kWram, 9), (std::vector<uint8_t>{7, 7, 7, 7, 7, 0, 0, 0, 0}));
    EXPECT_EQ(g_cpu.R[1], kWram + 8);

    SetUp();
    // 0x83 is a run of 6, filled up to 8 bytes. The last two bytes keep 0xEE, which shows where
    // the padding stops.
    g_mem.put(kSrc, {0x30, 6, 0, 0, 0x83, 9});
    for (int i = 0; i < 10; ++i) g_mem.bytes[kVram + i] = 0xEE;
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kVram;
    swi(21);
    EXPECT_EQ(g_mem.get(kVram, 10), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9, 0, 0, 0xEE, 0xEE}));
    EXPECT_EQ(g_cpu.R[1], kVram + 8);
}

TEST_F(BiosServices, BitUnPackAndInvalidWidths) {
    // 0x05 is taken from its lowest bit: 1, 0, 1 and five zeros, each widened to 4 bits and packed
    // low half first into 0x01, 0x01, 0, 0.
    g_mem.put(kSrc, {0x05});
    g_mem.put(0x02001000, {1, 0, 1, 4, 0, 0, 0, 0});  // length 1, 1-bit to 4-bit, offset 0
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kWram;
    g_cpu.R[2] = 0x02001000;
    EXPECT_EQ(swi(16), 8u * 14) << "eight source units";
    EXPECT_EQ(g_mem.get(kWram, 4), (std::vector<uint8_t>{0x01, 0x01, 0, 0}));
    EXPECT_EQ(g_cpu.R[0], kSrc + 1);
    EXPECT_EQ(g_cpu.R[1], kWram + 4);

    // An invalid width costs a flat 45 cycles and moves neither pointer.
    g_mem.put(0x02001000, {1, 0, 3, 4, 0, 0, 0, 0});  // source width 3 is invalid
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kWram + 0x100;
    EXPECT_EQ(swi(16), 45u);
    EXPECT_EQ(g_cpu.R[0], kSrc);
    EXPECT_EQ(g_cpu.R[1], kWram + 0x100);

    g_mem.put(kSrc, {0x23, 0, 0, 0});  // Huffman data width 3
    g_cpu.R[1] = kWram + 0x200;
    EXPECT_EQ(swi(19), 45u);
    EXPECT_EQ(g_cpu.R[1], kWram + 0x200);
}

TEST_F(BiosServices, DiffFiltersSmallCases) {
    g_mem.put(kSrc, {0x81, 3, 0, 0, 1, 1, 1});
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kWram;
    swi(22);
    EXPECT_EQ(g_mem.get(kWram, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(g_cpu.R[0], kSrc + 7);

    g_mem.put(kSrc, {0x82, 3, 0, 0, 1, 0, 1, 0});
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = kVram;
    swi(24);
    EXPECT_EQ(g_cpu.R[1], kVram + 4);  // two halfwords for a 3-byte size
    EXPECT_EQ(g_mem.get(kVram, 4), (std::vector<uint8_t>{1, 0, 2, 0}));
}

TEST_F(BiosServices, MalformedDataStaysInsideTheDestinationRegion) {
    // A 16 MiB size claim with runs of zeros: the output stops at the end of
    // the destination's region, and the service ends.
    std::vector<uint8_t> c = header(0x30, 0xFFFFFF);
    // Each pair unpacks to 130 bytes, over 500,000 in all, while only 0x100 bytes are left between
    // the destination and the end of its region.
    for (int i = 0; i < 4096; ++i) { c.push_back(0xFF); c.push_back(0x11); }
    g_mem.put(kSrc, c);
    g_cpu.R[0] = kSrc;
    g_cpu.R[1] = 0x02FFFF00;
    swi(20);
    EXPECT_GE(g_mem.lowest_write, 0x02FFFF00u);
    EXPECT_LE(g_mem.highest_write, 0x02FFFFFFu);

    // A Huffman tree without leaves never produces output: the service ends
    // when the stream leaves the source region.
    SetUp();
    // The root byte is 0 and the memory after it reads as 0, so no node on any path carries a leaf
    // mark.
    g_mem.put(0x08FFFF00, {0x28, 0x00, 0x01, 0x00, 0x00, 0x00});
    g_cpu.R[0] = 0x08FFFF00;
    g_cpu.R[1] = kWram;
    swi(19);
    EXPECT_EQ(g_mem.highest_write, 0u);
}

TEST_F(BiosServices, ModeNames) {
    EXPECT_STREQ(gba::bios_mode_name(0), "LLE (recompiled BIOS)");
    EXPECT_STREQ(gba::bios_mode_name(1), "HLE (with LLE fallback)");
    // A number without a mode of its own still yields printable text.
    EXPECT_STREQ(gba::bios_mode_name(2), "unknown");
    EXPECT_FALSE(gba::bios_hle_math_enabled());
}

} // namespace
