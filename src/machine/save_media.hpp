#pragma once
// Battery-backed cartridge memory: SRAM, Flash (64/128 KiB, command state
// machine) and the bit-serial EEPROM (512 B / 8 KiB). Exactly one medium is
// turned on per session; the others stay off.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/section_io.hpp"

namespace gba {

class GbaSaveMedia {
public:
    static constexpr uint64_t kEepromCapacity = 8192;
    static constexpr uint64_t kSramSmall = 32768;
    static constexpr uint64_t kSramLarge = 65536;
    static constexpr uint64_t kFlashBankSize = 65536;
    static constexpr uint64_t kFlashLarge = 131072;

    GbaSaveMedia();

    bool sram_enabled = false;
    uint64_t sram_size = 0;
    std::vector<uint8_t> sram;

    bool eeprom_enabled = false;
    bool dirty = false;          // shared by all three media
    uint64_t write_count = 0;    // effective guest writes and erases; never reset
    uint64_t eeprom_size = 0;
    uint32_t eeprom_address_bits = 0;
    uint32_t eeprom_max_block = 0;
    uint8_t eeprom[kEepromCapacity];
    std::vector<uint8_t> eeprom_bits;  // request bits (0/1) in arrival order
    bool eeprom_reading = false;
    uint32_t eeprom_read_offset = 0;
    uint32_t eeprom_read_position = 0;

    bool flash_enabled = false;
    uint64_t flash_size = 0;
    uint32_t flash_bank_count = 1;
    uint8_t flash_manufacturer_id = 0xC2;
    uint8_t flash_device_id = 0x09;
    uint8_t flash_state = 0;
    bool flash_id_mode = false;
    uint8_t flash_bank = 0;
    std::vector<uint8_t> flash;

    // SRAM (0x0E region when on).
    void configure_sram(uint64_t size);
    uint32_t sram_read8(uint32_t offset) const;
    void sram_write8(uint32_t offset, uint8_t value);
    bool load_sram(const uint8_t* data, uint64_t length);
    std::vector<uint8_t> sram_image() const;

    // Flash (0x0E region when SRAM is off).
    void configure_flash(uint64_t size);
    uint32_t flash_read8(uint32_t offset) const;
    void flash_write8(uint32_t offset, uint8_t value);
    bool load_flash(const uint8_t* data, uint64_t length);
    std::vector<uint8_t> flash_image() const;

    // EEPROM (0x0D region).
    void configure_eeprom(uint64_t size);
    // Follows the request length of a DMA into the 0x0D region; true when the size changed.
    bool eeprom_dma_request(uint32_t unit_count);
    void eeprom_write_bit(uint32_t value);
    uint32_t eeprom_read_bit();
    uint32_t eeprom_request_address() const;
    void eeprom_begin_read();
    void eeprom_commit_write();
    bool load_eeprom(const uint8_t* data, uint64_t length);
    std::vector<uint8_t> eeprom_image() const;

    // "SAV0" section.
    void save_state(std::vector<uint8_t>& out) const;
    bool check_state(tolvane::SectionReader in, std::string& error) const;
    void load_state(tolvane::SectionReader in);

private:
    void eeprom_clear_request();
};

} // namespace gba
