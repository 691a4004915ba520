// Decompression and unfiltering services (SWIs 16-24) in the BIOS's formats.
// The Wram variants write bytes; the Vram variants only halfwords, since video
// RAM takes no byte writes.
#include "machine/bios_services.hpp"

#include <algorithm>
#include <cstdint>

#include "runtime/cpu_state.hpp"

namespace gba {
namespace {

// Guest memory with the source stream kept inside the 16 MiB region it starts
// in and the output inside the destination's region: malformed data stops
// the service instead of running across the memory map (or forever).
struct Stream {
    const BiosMemory& m;
    // A region is the top address byte: 0x02000000 to 0x02FFFFFF share region 2.
    uint32_t src_region;
    uint32_t dst_region;
    // Cleared by the first access outside its region and never set again; the service loops test
    // it to stop.
    bool ok = true;

    Stream(const BiosMemory& memory, uint32_t src, uint32_t dst)
        : m(memory), src_region(src >> 24), dst_region(dst >> 24) {}

    uint32_t src8(uint32_t a) {
        if ((a >> 24) != src_region) { ok = false; return 0; }
        return m.read8(a) & 0xFF;
    }
    uint32_t src16(uint32_t a) {
        if ((a >> 24) != src_region) { ok = false; return 0; }
        return m.read16(a) & 0xFFFF;
    }
    uint32_t src32(uint32_t a) {
        if ((a >> 24) != src_region) { ok = false; return 0; }
        return m.read32(a);
    }
    // Returns ok, not just this address's result, so a failed source read also blocks the write
    // that would have stored its placeholder 0.
    bool dst_ok(uint32_t a) {
        if ((a >> 24) != dst_region) ok = false;
        return ok;
    }
    void out8(uint32_t a, uint32_t v) { if (dst_ok(a)) m.write8(a, v & 0xFF); }
    void out16(uint32_t a, uint32_t v) { if (dst_ok(a)) m.write16(a, v & 0xFFFF); }
    void out32(uint32_t a, uint32_t v) { if (dst_ok(a)) m.write32(a, v); }
};

// Header word read byte by byte at the address as given.
uint32_t header_at(const BiosMemory& m, uint32_t a) {
    return (m.read8(a) & 0xFF) | (m.read8(a + 1) & 0xFF) << 8 | (m.read8(a + 2) & 0xFF) << 16 |
           (m.read8(a + 3) & 0xFF) << 24;
}

// Bytes for video RAM: an even-address byte waits until its odd partner
// arrives, then the pair is written as one halfword.
struct HalfwordAssembler {
    Stream& io;
    uint32_t pending = 0;
    // 0x12 at an even address, then 0x34 at the next, writes the halfword 0x3412. An output that
    // starts at an odd address pairs its first byte with the initial pending 0.
    void put(uint32_t address, uint32_t byte) {
        if ((address & 1) == 0) pending = byte & 0xFF;
        else io.out16(address & ~1u, ((byte & 0xFF) << 8) | pending);
    }
};

struct ByteSink {
    Stream& io;
    bool vram;
    HalfwordAssembler assembler{io};
    void put(uint32_t address, uint32_t byte) {
        if (vram) assembler.put(address, byte);
        else io.out8(address, byte);
    }
};

void set_r0_r1(uint32_t r0, uint32_t r1) {
    g_cpu.R[0] = r0;
    g_cpu.R[1] = r1;
}

// The BIOS's loops take cycles for every unit they handle, so a call asking
// for megabytes of output costs the guest that time too: at least the flat
// 45 cycles of a service call, and the loop's cycles when they are more.
constexpr uint64_t kServiceCycles = 45;
constexpr uint64_t kBitUnPackUnitCycles = 14;  // per source unit
constexpr uint64_t kHuffmanBitCycles = 8;      // per bit of the stream walked
constexpr uint64_t kRunLengthFlagCycles = 14;  // per flag byte (as LZ77's)
constexpr uint64_t kRunLengthByteCycles = 10;  // per byte produced
constexpr uint64_t kDiff8ByteCycles = 10;
constexpr uint64_t kDiff16HalfwordCycles = 12;

// Clamped at the top, so a huge 64-bit count cannot wrap round to a small cost.
uint32_t service_cycles(uint64_t loop_cycles) {
    return uint32_t(std::min<uint64_t>(std::max(kServiceCycles, loop_cycles), UINT32_MAX));
}

} // namespace

// Widens or narrows packed units. R2 points at a record: a halfword with the source length in
// bytes, a byte for each unit width, and a word whose low 31 bits are added to units. Its bit 31
// extends that addition to units of zero. A rejected width or zero length leaves R0 and R1 as they
// were.
uint32_t bios_hle_bit_unpack(const BiosMemory& m) {
    const uint32_t record = g_cpu.R[2];
    uint32_t length = m.read16(record) & 0xFFFF;
    const uint32_t src_width = m.read8(record + 2) & 0xFF;
    const uint32_t dst_width = m.read8(record + 3) & 0xFF;
    const uint32_t offset_word = m.read32(record + 4);
    // A power of two up to the maximum, so source units fill a byte exactly and output units fill
    // a word exactly.
    auto valid = [](uint32_t w, uint32_t max) { return w != 0 && (w & (w - 1)) == 0 && w <= max; };
    if (!valid(src_width, 8) || !valid(dst_width, 32)) return 45;
    const bool zero_flag = offset_word >> 31;
    const uint32_t offset = offset_word & 0x7FFFFFFF;
    if (length == 0) return 45;

    uint32_t s = g_cpu.R[0], d = g_cpu.R[1];
    Stream io(m, s, d);
    const uint32_t mask = (1u << src_width) - 1;
    uint32_t out = 0, position = 0, bits = 0, current = 0;
    uint64_t units = 0;
    for (;; ++units) {
        if (bits == 0) {
            current = io.src8(s++);
            --length;
            bits = 8;
        }
        const uint32_t u = current & mask;
        // With widths 1 and 4 and offset 0, source byte 0x05 yields units 1, 0, 1, 0 and so on,
        // lowest bit first, which gives the word 0x00000101.
        if (u != 0 || zero_flag) out |= (u + offset) << position;
        position += dst_width;
        bits -= src_width;
        // Output leaves only as full words; bits still gathered when the source ends are not
        // written.
        if (position >= 32) {
            io.out32(d, out);
            d += 4;
            out = 0;
            position = 0;
        }
        // Leaving here skips the loop's increment, hence units + 1 in the cycle count.
        if ((bits == 0 && length == 0) || !io.ok) break;
        current >>= src_width;
    }
    set_r0_r1(s, d);
    return service_cycles((units + 1) * kBitUnPackUnitCycles);
}

uint32_t bios_hle_lz77(const BiosMemory& m, int mode) {
    const bool vram = mode == 2;
    uint32_t s = g_cpu.R[0], d = g_cpu.R[1];
    // The upper 24 bits of the header are the output size in bytes. Reading it bytewise lets the
    // source start at any alignment.
    int64_t n = header_at(m, s) >> 8;
    g_cpu.R[3] = 0;
    if (n == 0) {
        set_r0_r1(s + 4, d);
        return 20;
    }
    Stream io(m, s, d);
    ByteSink sink{io, vram};
    uint32_t p = s + 4, cycles = 20;
    while (n > 0 && io.ok) {
        const uint32_t flags = io.src8(p++);
        cycles += 14;
        // Flags are used from bit 7 down: a clear bit copies one literal byte, a set bit takes a
        // two-byte back reference.
        for (int bit = 7; bit >= 0 && n > 0 && io.ok; --bit) {
            if (((flags >> bit) & 1) == 0) {
                sink.put(d++, io.src8(p++));
                --n;
                cycles += 32;
                continue;
            }
            // The first byte is the high one. The top 4 bits hold the length less 3 and the low 12
            // the distance less 1: 0x2003 copies 5 bytes from 4 bytes back.
            const uint32_t t = io.src8(p) << 8 | io.src8(p + 1);
            p += 2;
            const uint32_t length = (t >> 12) + 3;
            const uint32_t from = d - (t & 0xFFF) - 1;
            // Copying forward a byte at a time lets a reference overlap its own output, repeating
            // a short pattern. The run is not cut when n reaches 0, so the last one may pass the
            // declared size.
            for (uint32_t i = 0; i < length && io.ok; ++i) {
                const uint32_t a = from + i;
                // In Vram mode a byte waiting in the assembler is not in memory yet: at an odd d,
                // a reference one byte back reads the old content there.
                uint32_t byte = vram ? (m.read16(a & ~1u) >> ((a & 1) * 8)) & 0xFF : m.read8(a) & 0xFF;
                sink.put(d + i, byte);
                if (n > 0) --n;
            }
            d += length;
            cycles += vram ? 14 * (t >> 12) + 74 : 10 * (t >> 12) + 62;
        }
    }
    set_r0_r1(p, d);
    return cycles;
}

uint32_t bios_hle_huffman(const BiosMemory& m) {
    const uint32_t s = g_cpu.R[0] & ~3u;
    uint32_t d = g_cpu.R[1];
    const uint32_t header = m.read32(s);
    uint32_t width = header & 0xF;
    if (width == 0) width = 8;
    if (width != 2 && width != 4 && width != 8) return 45;
    int64_t n = header >> 8;
    // The tree starts with its size byte at s + 4 and takes 2 * (size + 1) bytes; the bit stream
    // follows. A size byte of 3 puts the stream at s + 12.
    uint32_t stream = s + 2 * (m.read8(s + 4) & 0xFF) + 6;
    const uint32_t root = s + 5;
    uint64_t bits_walked = 0;
    if (n > 0) {
        Stream io(m, s, d);
        const uint32_t root_value = io.src8(root);
        // a is the current node's address and v its value; both return to the root after each
        // decoded symbol.
        uint32_t a = root, v = root_value, out = 0, position = 0;
        bool done = false;
        while (!done && n > 0 && io.ok) {
            const uint32_t word = io.src32(stream);
            stream += 4;
            for (int bit = 31; bit >= 0 && io.ok; --bit) {
                ++bits_walked;
                const uint32_t b = (word >> bit) & 1;
                // The low 6 bits of a node give the distance to its pair of children, and the
                // stream bit picks one. A root value of 0 at s + 5 leads to s + 6 or s + 7.
                const uint32_t child = (a & ~1u) + (v & 0x3F) * 2 + 2 + b;
                // Bit 7 marks child 0 as data, bit 6 marks child 1.
                const bool end = b == 0 ? (v & 0x80) : (v & 0x40);
                if (end) {
                    out |= (io.src8(child) & ((1u << width) - 1)) << position;
                    position += width;
                    a = root;
                    v = root_value;
                    // Widths 2, 4 and 8 divide 32, so position lands on it exactly. Only whole
                    // words are written, which rounds a size that is not a multiple of 4 up.
                    if (position == 32) {
                        io.out32(d, out);
                        d += 4;
                        n -= 4;
                        out = 0;
                        position = 0;
                    }
                } else {
                    a = child;
                    v = io.src8(child);
                }
                // Once the output is complete, the rest of the word is ignored; stream has already
                // moved past it.
                if (bit > 0 && n <= 0) { done = true; break; }
            }
        }
    }
    set_r0_r1(stream, d);
    return service_cycles(bits_walked * kHuffmanBitCycles);
}

uint32_t bios_hle_rl(const BiosMemory& m, int mode) {
    const bool vram = mode == 2;
    uint32_t p = g_cpu.R[0], d = g_cpu.R[1];
    int64_t n = m.read32(p & ~3u) >> 8;
    // Bytes needed to reach a multiple of 4: a size of 5 gives 3.
    int64_t pad = (-n) & 3;
    p += 4;
    Stream io(m, p, d);
    ByteSink sink{io, vram};
    const uint32_t d_start = d;
    uint64_t flags = 0;
    while (n > 0 && io.ok) {
        ++flags;
        const uint32_t f = io.src8(p++);
        // 0x82 repeats the next byte 5 times, while 0x02 copies 3 literal bytes. Either is cut
        // short when n runs out.
        if (f & 0x80) {
            const uint32_t byte = io.src8(p++);
            for (uint32_t i = (f & 0x7F) + 3; i > 0 && n > 0; --i, --n) sink.put(d++, byte);
        } else {
            for (uint32_t i = (f & 0x7F) + 1; i > 0 && n > 0 && io.ok; --i, --n) sink.put(d++, io.src8(p++));
        }
    }
    if (!vram) {
        for (; pad > 0; --pad) io.out8(d++, 0);
    } else {
        if (d & 1) {  // the pending byte has no partner: dropped
            ++d;
            --pad;
        }
        // For 5 bytes from an even address, pad was 3; the odd step took one, and a single zero
        // halfword covers the other two.
        for (int64_t written = 0; written < pad; written += 2, d += 2) io.out16(d, 0);
    }
    set_r0_r1(p, d);
    return service_cycles(flags * kRunLengthFlagCycles + uint64_t(d - d_start) * kRunLengthByteCycles);
}

uint32_t bios_hle_diff8(const BiosMemory& m, int mode) {
    const uint32_t s = g_cpu.R[0] & ~3u;
    uint32_t d = g_cpu.R[1];
    int64_t n = m.read32(s) >> 8;
    uint32_t p = s + 4;
    Stream io(m, p, d);
    const uint32_t p_start = p;
    // Each source byte is a difference added modulo 256: 10, 5, 255 decode to 10, 15, 14.
    uint32_t sum = 0;
    if (n > 0 && mode != 2) {
        for (int64_t i = 0; i < n && io.ok; ++i, ++p, ++d) {
            sum = (sum + io.src8(p)) & 0xFF;
            io.out8(d, sum);
        }
    } else if (n > 0) {
        uint32_t previous = 0;
        while (io.ok) {
            sum = (sum + io.src8(p)) & 0xFF;
            // Pairing follows the source address, which starts word-aligned, so the first byte is
            // always a low half. An odd size is rounded up: 3 reads four bytes and writes two
            // halfwords.
            const bool odd = p & 1;
            ++p;
            if (odd) {
                io.out16(d, (sum << 8) | previous);
                d += 2;
                n -= 2;
                if (n <= 0) break;
            }
            previous = sum;
        }
    }
    set_r0_r1(p, d);
    return service_cycles(uint64_t(p - p_start) * kDiff8ByteCycles);
}

uint32_t bios_hle_diff16(const BiosMemory& m) {
    const uint32_t s = g_cpu.R[0] & ~3u;
    uint32_t d = g_cpu.R[1];
    const int64_t n = m.read32(s) >> 8;
    uint32_t p = s + 4;
    uint64_t halfwords = 0;
    if (n > 0) {
        Stream io(m, p, d);
        uint32_t sum = 0;
        // Halfwords, rounded up: a size of 4 gives 2, a size of 5 gives 3.
        for (int64_t count = ((n - 1) & ~int64_t(1)) / 2 + 1; count > 0 && io.ok; --count, p += 2, d += 2) {
            sum = (sum + io.src16(p)) & 0xFFFF;
            io.out16(d, sum);
            ++halfwords;
        }
    }
    set_r0_r1(p, d);
    return service_cycles(halfwords * kDiff16HalfwordCycles);
}

} // namespace gba
