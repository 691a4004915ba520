/*
 * Turns guest writes to a block of four registers into a table of sixteen 512-byte pages, which
 * matrix_mapper_translate looks up for reads in the remapped window. Source, target and length
 * writes only store values; writing the command register does the mapping, so it has to come last.
 * matrix_mapper_reset must run before a state is loaded, because the load compares the stored ROM
 * size with the current one. Save, check and load depend on the same field order.
 */
#include "machine/matrix_mapper.hpp"

#include <algorithm>

namespace gba {
namespace {

constexpr uint32_t kCommandRegister = 0x0;
constexpr uint32_t kSourceRegister = 0x4;
constexpr uint32_t kTargetRegister = 0x8;
constexpr uint32_t kLengthRegister = 0xC;
constexpr uint32_t kSourceMask = 0x3FFFFFF;
constexpr uint32_t kTargetMask = 0x7FFFFF;

void clear_registers(GbaMatrixMapper& m) {
    m.command = m.source = m.target = 0;
    m.length = 0x1000;
    m.map_count = m.high_water = 0;
    std::fill(std::begin(m.pages), std::end(m.pages), 0u);
}

// Maps `length` bytes from physical `source` to window offset `target`.
// Returns false (and changes nothing) when the mapping leaves the window.
bool map_pages(GbaMatrixMapper& m) {
    // The mask leaves out bits 9 to 12, so a target passes only as a multiple of 512 no higher
    // than 0x1E00.
    if (m.target & ~0x1E00u) return false;
    if (m.length == 0 || (m.length & ~0x1E00u)) return false;
    // Start and length can each pass and still overrun together: 0x1E00 + 0x400 - 1 is 0x21FF,
    // past the last window byte 0x1FFF.
    if ((m.target + m.length - 1) & ~0x1FFFu) return false;
    uint32_t first = m.target / GbaMatrixMapper::kPageSize;
    uint32_t last = (m.target + m.length) / GbaMatrixMapper::kPageSize;
    for (uint32_t i = first; i < last; ++i)
        m.pages[i & 15] = m.source + GbaMatrixMapper::kPageSize * (i - first);
    uint64_t end = uint64_t(m.source) + m.length;
    // high_water only rises here: a later mapping that ends lower leaves it alone.
    m.high_water = uint32_t(std::min<uint64_t>(std::max<uint64_t>(m.high_water, end), 0xFFFFFFFFu));
    return true;
}

void run_command(GbaMatrixMapper& m) {
    // Commands 0x01 and 0x11 map; every other command is ignored.
    if ((m.command & ~0x10u) == 1 && map_pages(m)) ++m.map_count;
}

} // namespace

void matrix_mapper_reset_pages(GbaMatrixMapper& m) {
    clear_registers(m);
    if (!m.enabled) return;
    // The cartridge powers up as if 0x1000 bytes from 0x200 had been mapped
    // to 0x1000 on top of an identity map.
    for (uint32_t i = 0; i < GbaMatrixMapper::kPageCount; ++i) m.pages[i] = i * GbaMatrixMapper::kPageSize;
    m.source = 0x200;
    m.target = 0x1000;
    m.length = 0x1000;
    // Pages 8 to 15 now hold 0x200 to 0x1000, and high_water is 0x1200. Calling map_pages directly
    // keeps map_count at 0.
    map_pages(m);
}

void matrix_mapper_reset(GbaMatrixMapper& m, const uint8_t* rom, uint64_t rom_size) {
    m.rom_size = rom_size;
    // The size test comes before the read of byte 0xAC, so a short image is not indexed.
    m.enabled = rom && rom_size > 0x2000000 && rom[0xAC] == 'M';
    matrix_mapper_reset_pages(m);
}

void matrix_mapper_write_register(GbaMatrixMapper& m, uint32_t reg, uint32_t value, bool halfword) {
    // The 16-bit and 32-bit entry points pass the full address; the mask keeps bits 2 to 5, so
    // 0x800108 selects the target register.
    switch (reg & 0x3C) {
    case kCommandRegister:
        m.command = halfword ? (m.command & 0xFFFF0000u) | (value & 0xFFFF) : value;
        run_command(m);
        break;
    case kSourceRegister:
        // Both forms keep the value within 26 bits, the range matrix_mapper_check insists on.
        m.source = halfword ? (m.source & 0x3FF0000u) | (value & 0xFFFF) : value & kSourceMask;
        break;
    case kTargetRegister:
        m.target = halfword ? (m.target & 0x7F0000u) | (value & 0xFFFF) : value & kTargetMask;
        break;
    case kLengthRegister: {
        // The guest writes the length in 512-byte units; zero is ignored.
        uint32_t units = halfword ? (m.length & 0xFFFF0000u) | (value & 0xFFFF) : value;
        if (units) m.length = units << 9;
        break;
    }
    default:
        break;
    }
}

void matrix_mapper_write16(GbaMatrixMapper& m, uint32_t address, uint16_t value) {
    if (!m.enabled || !matrix_mapper_is_register(address)) return;
    matrix_mapper_write_register(m, address, value, true);
}

void matrix_mapper_write32(GbaMatrixMapper& m, uint32_t address, uint32_t value) {
    if (!m.enabled || !matrix_mapper_is_register(address)) return;
    matrix_mapper_write_register(m, address, value, false);
}

void matrix_mapper_remap(GbaMatrixMapper& m) {
    // A rejected mapping leaves the table as it was. After a reset the command is 0, so nothing
    // runs.
    if ((m.command & ~0x10u) == 1) map_pages(m);
}

void matrix_mapper_save(const GbaMatrixMapper& m, tolvane::SectionWriter& out) {
    out.boolean(m.enabled);
    out.u64(m.rom_size);
    out.u32(m.command);
    out.u32(m.source);
    out.u32(m.target);
    out.u32(m.length);
    out.u32(m.map_count);
    out.u32(m.high_water);
    for (uint32_t page : m.pages) out.u32(page);
}

bool matrix_mapper_check(tolvane::SectionReader& in, std::string& error) {
    if (in.remaining() < GbaMatrixMapper::kStateSize) {
        error = "matrix mapper block is truncated";
        return false;
    }
    uint8_t enabled = in.u8();
    in.u64();
    in.u32();
    uint32_t source = in.u32();
    uint32_t target = in.u32();
    // 21 bytes have been read (1 + 8 + 3 * 4); skipping the other 76 leaves the reader just past
    // the block. The page table goes unchecked because matrix_mapper_translate tests the resulting
    // offset against the ROM size.
    in.skip(GbaMatrixMapper::kStateSize - 21);
    if (enabled > 1 || (source & ~kSourceMask) || (target & ~kTargetMask)) {
        error = "matrix mapper block holds out-of-range registers";
        return false;
    }
    return true;
}

void matrix_mapper_load(GbaMatrixMapper& m, tolvane::SectionReader& in) {
    bool enabled = in.boolean();
    uint64_t stored_size = in.u64();
    m.command = in.u32();
    m.source = in.u32();
    m.target = in.u32();
    m.length = in.u32();
    m.map_count = in.u32();
    m.high_water = in.u32();
    for (uint32_t& page : m.pages) page = in.u32();
    // A mapper state belongs to one ROM image: keep it only for the same size.
    m.enabled = enabled && stored_size == m.rom_size && m.rom_size > 0x2000000;
    // The whole block has been consumed by now, so the reader stands past it even when the state
    // is dropped.
    if (!m.enabled) clear_registers(m);
}

} // namespace gba
