#include "machine/rom_header.hpp"

#include "machine/save_config.hpp"

namespace gba {

RomHeader parse_rom_header(const uint8_t* rom, uint64_t size) {
    RomHeader h;
    if (!rom || size < kRomHeaderSize) {
        h.error = "rom smaller than header (need at least 0xC0 bytes)";
        return h;
    }

    h.entry_word = rom[0] | rom[1] << 8 | rom[2] << 16 | uint32_t(rom[3]) << 24;
    // Condition AL (0xE) and bits 27-25 = 101: B, or BL with bit 24 set.
    if ((h.entry_word >> 28) == 0xE && ((h.entry_word >> 25) & 7) == 5) {
        int32_t offset = int32_t(h.entry_word << 8) >> 8;
        h.entry_point = 0x08000008u + uint32_t(offset) * 4u;
        h.entry_is_branch = true;
    }

    // The logo is not compared with the console's picture; only a blank area
    // (more than 140 of its 156 bytes 0x00 or 0xFF) counts as no logo.
    int zeros = 0, ones = 0;
    for (uint32_t i = 0x04; i < 0xA0; ++i) {
        zeros += rom[i] == 0x00;
        ones += rom[i] == 0xFF;
    }
    h.logo_present = zeros <= 140 && ones <= 140;

    size_t title_length = 12;
    while (title_length > 0 && (rom[0xA0 + title_length - 1] == 0x00 || rom[0xA0 + title_length - 1] == 0x20))
        --title_length;
    h.title.assign(reinterpret_cast<const char*>(rom + 0xA0), title_length);
    h.game_code.assign(reinterpret_cast<const char*>(rom + 0xAC), 4);
    h.maker_code.assign(reinterpret_cast<const char*>(rom + 0xB0), 2);

    h.fixed_value = rom[0xB2];
    h.unit_code = rom[0xB3];
    h.version = rom[0xBC];
    h.header_checksum = rom[0xBD];
    uint32_t sum = 0;
    for (uint32_t i = 0xA0; i <= 0xBC; ++i) sum += rom[i];
    h.computed_checksum = uint8_t(0u - sum - 0x19u);
    h.checksum_ok = h.computed_checksum == h.header_checksum;

    h.save_type = detect_save_type(rom, size, &h.save_signature_offset, &h.save_signature);

    if (!h.entry_is_branch) {
        h.error = "entry word is not an ARM B/BL";
    } else if (h.fixed_value != 0x96) {
        h.error = "fixed byte 0xB2 != 0x96";
    } else if (h.unit_code != 0) {
        h.error = "main unit code != 0";
    } else {
        h.valid = true;
    }
    return h;
}

} // namespace gba
