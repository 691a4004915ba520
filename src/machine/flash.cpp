// Flash save chip: the 0x5555/0x2AAA unlock sequences, identification mode,
// byte program, sector and chip erase, and the 64 KiB bank select of the
// 128 KiB part.
#include "machine/save_media.hpp"

#include <algorithm>
#include <cstring>

namespace gba {
namespace {

// Progress through a command, moved by flash writes. Erasing needs the unlock pair twice: AA, 55,
// 80, AA, 55, then 10 or 30.
enum FlashState : uint8_t {
    kIdle = 0,
    kUnlocked = 1,   // AA at 0x5555 seen
    kCommand = 2,    // 55 at 0x2AAA seen
    kErasePrefix = 3,
    kEraseUnlocked = 4,
    kEraseCommand = 5,
    kProgram = 6,
    kBankSelect = 7,
};

constexpr uint32_t kSectorSize = 4096;

} // namespace

// Any size other than one 64 KiB bank selects the two-bank part. The device id is set with the
// size because identification mode reports it to the game.
void GbaSaveMedia::configure_flash(uint64_t size) {
    if (size == kFlashBankSize) {
        flash_size = kFlashBankSize;
        flash_bank_count = 1;
        flash_device_id = 0x1C;
    } else {
        flash_size = kFlashLarge;
        flash_bank_count = 2;
        flash_device_id = 0x09;
    }
    flash_manufacturer_id = 0xC2;
    flash_state = kIdle;
    flash_id_mode = false;
    flash_bank = 0;
    flash.assign(flash_size, 0xFF);
    flash_enabled = true;
    dirty = false;
}

// 0xFFFFFFFF means this chip has no byte to give, which differs from an erased cell's 0xFF.
uint32_t GbaSaveMedia::flash_read8(uint32_t offset) const {
    if (!flash_enabled) return 0xFFFFFFFFu;
    uint32_t a = offset & 0xFFFF;
    if (flash_id_mode) {
        if (a == 0) return flash_manufacturer_id;
        if (a == 1) return flash_device_id;
        return 0xFFFFFFFFu;
    }
    // Offsets cover one bank, so bank 1 with offset 0x1234 reads index 0x11234.
    uint64_t index = uint64_t(flash_bank) * kFlashBankSize + a;
    return index < flash.size() ? flash[index] : 0xFFFFFFFFu;
}

void GbaSaveMedia::flash_write8(uint32_t offset, uint8_t value) {
    if (!flash_enabled) return;
    const uint32_t a = offset & 0xFFFF;
    // F0 resets from every state except program, where it is data.
    if (value == 0xF0 && flash_state != kProgram) {
        flash_state = kIdle;
        flash_id_mode = false;
        return;
    }
    const uint64_t bank_base = uint64_t(flash_bank) * kFlashBankSize;
    switch (flash_state) {
    case kIdle:
        if (a == 0x5555 && value == 0xAA) flash_state = kUnlocked;
        break;
    case kUnlocked:
        flash_state = (a == 0x2AAA && value == 0x55) ? kCommand : kIdle;
        break;
    case kCommand:
        // Set first so that an unknown command, or one at another address, ends the sequence.
        // Identification mode is a separate flag: it outlasts the return to idle until F0, a load
        // or a new configuration clears it.
        flash_state = kIdle;
        if (a != 0x5555) break;
        if (value == 0x80) flash_state = kErasePrefix;
        else if (value == 0x90) flash_id_mode = true;
        else if (value == 0xA0) flash_state = kProgram;
        else if (value == 0xB0) flash_state = kBankSelect;
        break;
    case kErasePrefix:
        flash_state = (a == 0x5555 && value == 0xAA) ? kEraseUnlocked : kIdle;
        break;
    case kEraseUnlocked:
        flash_state = (a == 0x2AAA && value == 0x55) ? kEraseCommand : kIdle;
        break;
    case kEraseCommand:
        // Chip erase fills both banks, whichever is selected.
        if (a == 0x5555 && value == 0x10) {
            std::fill(flash.begin(), flash.end(), uint8_t(0xFF));
            ++write_count;
            dirty = true;
        } else if (value == 0x30) {
            // The sector is cut from the address within the selected bank: 30 written to 0x7123 in
            // bank 1 erases 0x17000-0x17FFF. Unlike a program, an erase marks the save dirty even
            // if the cells were already 0xFF.
            uint64_t start = bank_base + (a & 0xF000);
            if (start < flash.size()) {
                uint64_t stop = std::min<uint64_t>(start + kSectorSize, flash.size());
                std::fill(flash.begin() + start, flash.begin() + stop, uint8_t(0xFF));
            }
            ++write_count;
            dirty = true;
        }
        flash_state = kIdle;
        break;
    case kProgram: {
        // The byte is replaced, not ANDed into the cell.
        uint64_t index = bank_base + a;
        if (index < flash.size() && flash[index] != value) {
            flash[index] = value;
            ++write_count;
            dirty = true;
        }
        // One unlock sequence programs one byte; the next byte needs the sequence again.
        flash_state = kIdle;
        break;
    }
    case kBankSelect:
        // The mask works because the bank count is a power of two: with two banks a value of 3
        // selects bank 1. The one-bank part stays on bank 0.
        flash_bank = flash_bank_count > 1 ? uint8_t(value & (flash_bank_count - 1)) : 0;
        flash_state = kIdle;
        break;
    default:
        // Only F0 (handled above) leaves an unknown state.
        break;
    }
}

// On refusal nothing changes. A shorter image is padded with 0xFF, and any command in progress is
// dropped along with the bank selection.
bool GbaSaveMedia::load_flash(const uint8_t* data, uint64_t length) {
    if (!flash_enabled || (!data && length) || length > flash_size) return false;
    flash.assign(flash_size, 0xFF);
    if (length) std::memcpy(flash.data(), data, length);
    flash_state = kIdle;
    flash_id_mode = false;
    flash_bank = 0;
    dirty = false;
    return true;
}

std::vector<uint8_t> GbaSaveMedia::flash_image() const {
    return flash_enabled ? flash : std::vector<uint8_t>{};
}

} // namespace gba
