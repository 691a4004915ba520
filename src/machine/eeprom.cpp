// Serial EEPROM save chip: the game sends requests one bit per access of the
// 0x0D region (2 command bits, 6 or 14 address bits, 64 data bits for a
// write, one stop bit) and reads a reply of 4 dummy bits and 64 data bits.
#include "machine/save_media.hpp"

#include <algorithm>
#include <cstring>

namespace gba {
namespace {

constexpr uint32_t kReplyBits = 68;
constexpr uint32_t kDummyBits = 4;

} // namespace

void GbaSaveMedia::eeprom_clear_request() {
    eeprom_bits.clear();
    eeprom_reading = false;
    eeprom_read_offset = 0;
    eeprom_read_position = 0;
}

// A size of 0 or above the capacity selects the large part. Otherwise 512 bytes give 6 address
// bits and blocks 0-63, since 512 / 8 - 1 = 63. The contents start erased (0xFF) and not dirty.
void GbaSaveMedia::configure_eeprom(uint64_t size) {
    if (size == 0 || size > kEepromCapacity) {
        eeprom_size = kEepromCapacity;
        eeprom_address_bits = 14;
        eeprom_max_block = 1023;
    } else {
        eeprom_size = size;
        eeprom_max_block = uint32_t(size / 8 - 1);
        eeprom_address_bits = size > 512 ? 14 : 6;
    }
    std::memset(eeprom, 0xFF, sizeof eeprom);
    eeprom_clear_request();
    eeprom_enabled = true;
    dirty = false;
}

// Returns true only when the request length changes the address width; a length that fits the
// current part, or is no request at all, changes nothing.
bool GbaSaveMedia::eeprom_dma_request(uint32_t unit_count) {
    if (!eeprom_enabled) return false;
    // A write request is 64 units longer than the read request of the same chip.
    const uint32_t c = unit_count & ~0x40u;
    if (c == 9) {
        if (eeprom_address_bits == 6) return false;
        // The first 512 bytes survive the change to the small part; all beyond them goes back to
        // 0xFF.
        uint64_t from = std::min<uint64_t>(eeprom_size, 512);
        std::memset(eeprom + from, 0xFF, kEepromCapacity - from);
        eeprom_size = 512;
        eeprom_address_bits = 6;
        eeprom_max_block = 63;
    } else if (c == 17) {
        if (eeprom_address_bits == 14) return false;
        if (eeprom_size < kEepromCapacity)
            std::memset(eeprom + eeprom_size, 0xFF, kEepromCapacity - eeprom_size);
        eeprom_size = kEepromCapacity;
        eeprom_address_bits = 14;
        eeprom_max_block = 1023;
    } else {
        return false;
    }
    eeprom_clear_request();
    return true;
}

uint32_t GbaSaveMedia::eeprom_request_address() const {
    uint32_t address = 0;
    for (uint32_t i = 0; i < eeprom_address_bits && 2 + i < eeprom_bits.size(); ++i)
        address = (address << 1) | (eeprom_bits[2 + i] & 1u);
    // The mask keeps the block inside the part. With 14 address bits and a highest block of 1023,
    // address 0x0401 selects block 1.
    return address & eeprom_max_block;
}

void GbaSaveMedia::eeprom_begin_read() {
    // The address has to be taken before eeprom_bits is cleared below.
    eeprom_read_offset = eeprom_request_address() * 8;
    eeprom_reading = true;
    eeprom_read_position = 0;
    eeprom_bits.clear();
}

void GbaSaveMedia::eeprom_commit_write() {
    const uint64_t base = uint64_t(eeprom_request_address()) * 8;
    const uint32_t w = eeprom_address_bits;
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t byte = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            // Data follows the command and address bits, most significant first. With 6 address
            // bits, byte 0 is bits 8-15, byte 7 is bits 64-71, and bit 72 is the stop bit.
            size_t i = w + 2 + 8 * k + b;
            byte = uint8_t((byte << 1) | (i < eeprom_bits.size() ? (eeprom_bits[i] & 1u) : 0u));
        }
        uint64_t j = base + k;
        if (j >= eeprom_size || j >= kEepromCapacity) continue;
        // Only changed bytes count, so rewriting the same block does not mark the save dirty.
        if (eeprom[j] != byte) {
            ++write_count;
            dirty = true;
        }
        eeprom[j] = byte;
    }
    eeprom_clear_request();
}

// Collects bits until their number completes a request: w + 3 for a read (command 3), w + 67 for a
// write (command 2). With w = 6 that is 9 and 73.
void GbaSaveMedia::eeprom_write_bit(uint32_t value) {
    if (!eeprom_enabled) return;
    eeprom_bits.push_back(uint8_t(value & 1));
    const size_t n = eeprom_bits.size();
    if (n < 2) return;
    const uint32_t w = eeprom_address_bits;
    const uint32_t c = uint32_t(eeprom_bits[0]) * 2 + eeprom_bits[1];
    if (c == 3) {
        if (n == w + 3) { eeprom_begin_read(); return; }
        if (n <= w + 67) return;
    } else if (c == 2) {
        if (n == w + 67) { eeprom_commit_write(); return; }
        if (n < w + 67) return;
    }
    // Commands 0 and 1, and over-long streams, are dropped; a read in
    // progress is cancelled.
    eeprom_bits.clear();
    eeprom_reading = false;
    eeprom_read_position = 0;
}

uint32_t GbaSaveMedia::eeprom_read_bit() {
    // Idle reads give 1: the ready signal polled after a write.
    if (!eeprom_enabled || !eeprom_reading) return 1;
    const uint32_t p = eeprom_read_position;
    uint32_t bit = 0;
    if (p >= kDummyBits && p < kReplyBits) {
        // Position 4 gives bit 7 of the first byte; position 13 gives bit 6 of the second.
        uint64_t index = uint64_t(eeprom_read_offset) + (p - kDummyBits) / 8;
        if (index < eeprom_size && index < kEepromCapacity)
            bit = (eeprom[index] >> (7 - (p - kDummyBits) % 8)) & 1u;
    }
    // After 68 bits the reply is over and reads return to the idle 1.
    if (++eeprom_read_position >= kReplyBits) {
        eeprom_reading = false;
        eeprom_read_position = 0;
    }
    return bit;
}

// A shorter image leaves the rest at 0xFF; a longer one is refused with the contents untouched.
bool GbaSaveMedia::load_eeprom(const uint8_t* data, uint64_t length) {
    if (!eeprom_enabled || (!data && length) || length > eeprom_size) return false;
    std::memset(eeprom, 0xFF, sizeof eeprom);
    if (length) std::memcpy(eeprom, data, length);
    eeprom_clear_request();
    dirty = false;
    return true;
}

std::vector<uint8_t> GbaSaveMedia::eeprom_image() const {
    if (!eeprom_enabled) return {};
    return std::vector<uint8_t>(eeprom, eeprom + std::min<uint64_t>(eeprom_size, kEepromCapacity));
}

}  // namespace gba
