/*
 * Initializes the save memory object and implements its SRAM, a byte vector that starts as 0xFF
 * and is addressed modulo its size. SRAM has to be enabled first: until then reads return
 * 0xFFFFFFFF, writes are dropped and loads are refused. Configuring or loading clears the dirty
 * flag shared with the other media.
 */
#include "machine/save_media.hpp"

#include <algorithm>
#include <cstring>

namespace gba {

GbaSaveMedia::GbaSaveMedia() {
    std::memset(eeprom, 0xFF, sizeof eeprom);
    // The longest request (write, 14 address bits) is 81 bits; keep bit
    // reception free of allocation.
    eeprom_bits.reserve(81);
}

void GbaSaveMedia::configure_sram(uint64_t size) {
    sram_size = (size == kSramSmall || size == kSramLarge) ? size : kSramSmall;
    sram.assign(sram_size, 0xFF);
    sram_enabled = true;
    dirty = false;
}

uint32_t GbaSaveMedia::sram_read8(uint32_t offset) const {
    if (!sram_enabled || sram.empty()) return 0xFFFFFFFFu;
    // Offsets beyond the chip mirror it.
    return sram[offset % sram.size()];
}

void GbaSaveMedia::sram_write8(uint32_t offset, uint8_t value) {
    if (!sram_enabled || sram.empty()) return;
    uint8_t& cell = sram[offset % sram.size()];
    // Storing the value already present neither counts as a write nor marks the save dirty.
    if (cell == value) return;
    cell = value;
    ++write_count;
    dirty = true;
}

bool GbaSaveMedia::load_sram(const uint8_t* data, uint64_t length) {
    if (!sram_enabled || (!data && length) || length > sram_size) return false;
    // A shorter image is accepted, and the bytes past its end read as 0xFF.
    sram.assign(sram_size, 0xFF);
    if (length) std::memcpy(sram.data(), data, length);
    dirty = false;
    return true;
}

std::vector<uint8_t> GbaSaveMedia::sram_image() const {
    return sram_enabled ? sram : std::vector<uint8_t>{};
}

} // namespace gba
