// Cartridge windows of the bus: ROM (0x08-0x0D) with the GPIO registers, the
// EEPROM window and the matrix mapper's registers, and the save window
// (0x0E-0x0F) with SRAM or Flash.
#include "machine/bus.hpp"
#include "machine/bus_access.hpp"
#include "runtime/interp_step.hpp"

namespace gba {
namespace {

// GPIO registers 0xC4-0xC9 that an access of `width` bytes at `offset` fits in.
bool in_gpio_window(uint32_t offset, uint32_t width) {
    return offset >= GbaGpioPort::kDataOffset && offset <= 0xC9 - (width - 1);
}

bool in_eeprom_window(uint32_t address) { return (address >> 24) == 0x0D; }

// What the cartridge bus returns past the ROM's end: the halfword index of
// the address, as the ROM's address lines leave it.
template <typename T> T open_rom_value(uint32_t offset) {
    uint32_t half = offset >> 1;
    if constexpr (sizeof(T) == 1) return T((half >> (8 * (offset & 1))) & 0xFF);
    else if constexpr (sizeof(T) == 2) return T(half & 0xFFFF);
    else return (half & 0xFFFF) | (((half + 1) & 0xFFFF) << 16);
}

template <typename T> T replicate_byte(uint32_t byte) {
    if constexpr (sizeof(T) == 1) return T(byte);
    else if constexpr (sizeof(T) == 2) return T(byte * 0x0101u);
    else return byte * 0x01010101u;
}

} // namespace

template <typename T> T GbaBus::read_cart(uint32_t address) {
    uint32_t offset = address & 0x1FFFFFF;
    if (in_gpio_window(offset, sizeof(T)) && gpio.readable && gpio.any_enabled()) [[unlikely]] {
        T value = 0;
        for (uint32_t i = 0; i < sizeof(T); ++i) value = T(value | ((gpio.read(offset + i) & 0xFF) << (8 * i)));
        return value;
    }
    if (in_eeprom_window(address) && save_media.eeprom_enabled) return T(save_media.eeprom_read_bit() & 0xFFFF);
    uint64_t physical = 0;
    if (rom_data && matrix_mapper_translate(matrix, offset, sizeof(T), &physical)) [[likely]] {
        T value = load_le<T>(rom_data + physical);
        if constexpr (sizeof(T) == 2) {
            uint16_t replacement = 0;
            if (g_bus_rom_half_hook && g_bus_rom_half_hook(address, value, &replacement, &physical))
                return replacement;
        } else if constexpr (sizeof(T) == 4) {
            uint32_t replacement = 0;
            if (g_bus_rom_word_hook && g_bus_rom_word_hook(address, value, &replacement, &physical))
                return replacement;
        }
        return value;
    }
    return open_rom_value<T>(offset);
}

template <typename T> void GbaBus::write_cart(uint32_t address, T value) {
    // GPIO control, the mapper and the EEPROM may change what ROM reads return.
    runtime_code_region_invalidate();
    uint32_t offset = address & 0x1FFFFFF;
    if (matrix.enabled && matrix_mapper_is_register(address)) {
        // The mapper's registers take halfwords and words only.
        if constexpr (sizeof(T) == 2) matrix_mapper_write16(matrix, address, value);
        else if constexpr (sizeof(T) == 4) matrix_mapper_write32(matrix, address, value);
        else on_unmapped(address, value, true, 1);
        return;
    }
    if (in_gpio_window(offset, sizeof(T)) && gpio.any_enabled()) {
        gpio.write(offset, value & 0xFF);
        return;
    }
    if (in_eeprom_window(address) && save_media.eeprom_enabled) {
        save_media.eeprom_write_bit(uint32_t(value) & 0xFFFF);
        return;
    }
    on_unmapped(address, value, true, sizeof(T));
}

template <typename T> T GbaBus::read_save(uint32_t address) {
    uint32_t offset = address - 0x0E000000u;
    if (save_media.sram_enabled) return replicate_byte<T>(save_media.sram_read8(offset) & 0xFF);
    if (save_media.flash_enabled) return replicate_byte<T>(save_media.flash_read8(offset) & 0xFF);
    on_unmapped(address, 0, false, sizeof(T));
    return 0;
}

template <typename T> void GbaBus::write_save(uint32_t address, T value) {
    uint32_t offset = address - 0x0E000000u;
    // The save chips have an 8-bit bus: only the low byte arrives.
    if (save_media.sram_enabled) save_media.sram_write8(offset, uint8_t(value));
    else if (save_media.flash_enabled) save_media.flash_write8(offset, uint8_t(value));
    else on_unmapped(address, value, true, sizeof(T));
}

template uint8_t GbaBus::read_cart<uint8_t>(uint32_t);
template uint16_t GbaBus::read_cart<uint16_t>(uint32_t);
template uint32_t GbaBus::read_cart<uint32_t>(uint32_t);
template void GbaBus::write_cart<uint8_t>(uint32_t, uint8_t);
template void GbaBus::write_cart<uint16_t>(uint32_t, uint16_t);
template void GbaBus::write_cart<uint32_t>(uint32_t, uint32_t);
template uint8_t GbaBus::read_save<uint8_t>(uint32_t);
template uint16_t GbaBus::read_save<uint16_t>(uint32_t);
template uint32_t GbaBus::read_save<uint32_t>(uint32_t);
template void GbaBus::write_save<uint8_t>(uint32_t, uint8_t);
template void GbaBus::write_save<uint16_t>(uint32_t, uint16_t);
template void GbaBus::write_save<uint32_t>(uint32_t, uint32_t);

} // namespace gba
