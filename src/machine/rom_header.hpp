#pragma once
// The 192-byte cartridge header at the start of a ROM image.

#include <cstdint>
#include <string>

namespace gba {

constexpr uint32_t kRomHeaderSize = 0xC0;

struct RomHeader {
    uint32_t entry_word = 0;
    uint32_t entry_point = 0;       // branch target when entry_is_branch
    bool entry_is_branch = false;   // always-executed B or BL
    std::string title;              // trailing NUL and space bytes removed
    std::string game_code;          // the 4 bytes at 0xAC
    std::string maker_code;         // the 2 bytes at 0xB0
    uint8_t fixed_value = 0;        // 0xB2, must be 0x96
    uint8_t unit_code = 0;          // 0xB3, must be 0
    uint8_t version = 0;
    uint8_t header_checksum = 0;    // 0xBD as stored
    uint8_t computed_checksum = 0;  // complement over 0xA0..0xBC
    bool checksum_ok = false;
    bool logo_present = false;
    int32_t save_type = 0;
    uint32_t save_signature_offset = 0;
    std::string save_signature;
    bool valid = false;
    std::string error;              // first failed check, empty when valid
};

// Never reads outside the first size bytes; rom may be null.
RomHeader parse_rom_header(const uint8_t* rom, uint64_t size);

} // namespace gba
