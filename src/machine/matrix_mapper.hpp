#pragma once
// Matrix ROM mapper: cartridges larger than 32 MiB page parts of the image
// into the first 8 KiB of the ROM window through a register block at
// ROM offset 0x800100.
#include <cstdint>
#include <string>
#include <vector>

#include "common/section_io.hpp"

namespace gba {

struct GbaMatrixMapper {
    static constexpr uint32_t kPageSize = 512;
    static constexpr uint32_t kPageCount = 16;
    static constexpr uint32_t kWindowSize = kPageSize * kPageCount; // ROM offsets 0x0000-0x1FFF
    static constexpr size_t kStateSize = 97;

    bool enabled = false;
    uint64_t rom_size = 0;
    uint32_t command = 0;
    uint32_t source = 0;   // 26 bits
    uint32_t target = 0;   // 23 bits
    uint32_t length = 0;   // bytes
    uint32_t map_count = 0;
    uint32_t high_water = 0;
    uint32_t pages[kPageCount] = {};
};

void matrix_mapper_reset(GbaMatrixMapper& mapper, const uint8_t* rom, uint64_t rom_size);
// Clears the registers and the page table (identity map when enabled)
// without changing `enabled` or `rom_size`.
void matrix_mapper_reset_pages(GbaMatrixMapper& mapper);

// Physical offset in the ROM image of `width` bytes at ROM offset `offset`.
inline bool matrix_mapper_translate(const GbaMatrixMapper& mapper, uint32_t offset, uint32_t width,
                                    uint64_t* out) {
    if (!out || width == 0) return false;
    uint64_t physical = offset;
    if (mapper.enabled && offset < GbaMatrixMapper::kWindowSize)
        physical = uint64_t(offset & (GbaMatrixMapper::kPageSize - 1)) +
                   mapper.pages[offset / GbaMatrixMapper::kPageSize];
    if (physical > mapper.rom_size || mapper.rom_size - physical < width) return false;
    *out = physical;
    return true;
}

inline bool matrix_mapper_is_register(uint32_t address) {
    return (address & 0x1FFFF00u) == 0x800100u;
}

void matrix_mapper_write16(GbaMatrixMapper& mapper, uint32_t address, uint16_t value);
void matrix_mapper_write32(GbaMatrixMapper& mapper, uint32_t address, uint32_t value);
// Register write by register offset (0x0, 0x4, 0x8, 0xC), without the
// address and enable checks.
void matrix_mapper_write_register(GbaMatrixMapper& mapper, uint32_t reg, uint32_t value, bool halfword);
// Runs the mapping step from the current registers without counting it.
void matrix_mapper_remap(GbaMatrixMapper& mapper);

void matrix_mapper_save(const GbaMatrixMapper& mapper, tolvane::SectionWriter& out);
// Validates a 97-byte block; no side effects.
bool matrix_mapper_check(tolvane::SectionReader& in, std::string& error);
void matrix_mapper_load(GbaMatrixMapper& mapper, tolvane::SectionReader& in);

} // namespace gba
