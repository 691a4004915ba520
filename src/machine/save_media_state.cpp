// "SAV0" snapshot section: the EEPROM part, then the Flash part, then the
// SRAM part, all three whatever their state. Older payloads may end after
// the EEPROM or the Flash part; the media not present keep their state.
#include <algorithm>
#include <cstring>

#include "machine/save_media.hpp"

namespace gba {
namespace {

using tolvane::SectionReader;
using tolvane::SectionWriter;

// 67 is the part of the longest request that does not depend on the address width. 14 + 67 = 81 is
// also the capacity the constructor reserves for eeprom_bits.
constexpr uint32_t kMaxEepromRequestBits = 14 + 67;
constexpr uint32_t kMaxEepromReadPosition = 67;
constexpr uint8_t kMaxFlashState = 7;

bool fail(std::string& error, const char* text) {
    error = text;
    return false;
}

// The header fields of one part, read before its variable-length data.
struct EepromFields {
    bool enabled, dirty;
    uint64_t size;
    uint32_t address_bits, max_block, bit_count;
};

struct FlashFields {
    bool enabled;
    uint64_t size;
    uint32_t bank_count;
    uint8_t manufacturer_id, device_id, state;
    bool id_mode;
    uint8_t bank;
    uint32_t length;
};

struct SramFields {
    bool enabled;
    uint64_t size;
    uint32_t length;
};

// Used by both check_state and load_state, so the two consume the Flash header in the same order.
// That order must match the writes in save_state.
void read_flash_fields(SectionReader& in, FlashFields& f) {
    f.enabled = in.boolean();
    f.size = in.u64();
    f.bank_count = in.u32();
    f.manufacturer_id = in.u8();
    f.device_id = in.u8();
    f.state = in.u8();
    f.id_mode = in.boolean();
    f.bank = in.u8();
    f.length = in.u32();
}

void read_sram_fields(SectionReader& in, SramFields& f) {
    f.enabled = in.boolean();
    f.size = in.u64();
    f.length = in.u32();
}

} // namespace

// The sequence of writes is the format: a field added or moved here needs the same change in
// check_state and load_state. write_count is not stored, so loading a snapshot leaves the running
// count alone.
void GbaSaveMedia::save_state(std::vector<uint8_t>& out) const {
    SectionWriter w(out);
    w.boolean(eeprom_enabled);
    w.boolean(dirty);
    w.u64(eeprom_size);
    w.u32(eeprom_address_bits);
    w.u32(eeprom_max_block);
    // The whole 8 KiB array is written whatever eeprom_size says, which gives this block a fixed
    // length that check_state can skip.
    w.bytes(eeprom, sizeof eeprom);
    w.u32(uint32_t(eeprom_bits.size()));
    w.bytes(eeprom_bits.data(), eeprom_bits.size());
    w.boolean(eeprom_reading);
    w.u32(eeprom_read_offset);
    w.u32(eeprom_read_position);

    w.boolean(flash_enabled);
    w.u64(flash_size);
    w.u32(flash_bank_count);
    w.u8(flash_manufacturer_id);
    w.u8(flash_device_id);
    w.u8(flash_state);
    w.boolean(flash_id_mode);
    w.u8(flash_bank);
    w.u32(uint32_t(flash.size()));
    w.bytes(flash.data(), flash.size());

    w.boolean(sram_enabled);
    w.u64(sram_size);
    w.u32(uint32_t(sram.size()));
    w.bytes(sram.data(), sram.size());
}

// Walks its own copy of the reader and changes no member, so a refused payload leaves the media as
// they were. It has to pass before load_state runs, because load_state uses the stored lengths
// without checking them.
bool GbaSaveMedia::check_state(SectionReader in, std::string& error) const {
    // Every value must be one the media can reach, so that no later access
    // leaves the 8 KiB EEPROM array or the Flash and SRAM vectors.
    EepromFields e{};
    e.enabled = in.boolean();
    e.dirty = in.boolean();
    e.size = in.u64();
    e.address_bits = in.u32();
    e.max_block = in.u32();
    if (in.remaining() < kEepromCapacity) return fail(error, "payload cut off in the EEPROM contents");
    in.skip(kEepromCapacity);
    e.bit_count = in.u32();
    if (!in.ok) return fail(error, "payload cut off in the EEPROM part");
    // An EEPROM that was never configured has size 0, and its derived fields must then be 0 as
    // well.
    if (e.size == 0) {
        if (e.enabled || e.address_bits != 0 || e.max_block != 0)
            return fail(error, "EEPROM size 0 on an EEPROM in use");
    } else {
        if (e.size > kEepromCapacity) return fail(error, "EEPROM size above 8192 bytes");
        // Width and last block follow from the size: 512 bytes gives 6 address bits and block 63,
        // 8192 bytes gives 14 bits and block 1023.
        if (e.address_bits != (e.size > 512 ? 14u : 6u)) return fail(error, "EEPROM address width does not match its size");
        if (e.max_block != uint32_t(e.size / 8 - 1)) return fail(error, "EEPROM block count does not match its size");
    }
    // The limit follows the address width: 6 + 67 = 73 bits on the small chip, 14 + 67 = 81 on the
    // large one.
    if (e.bit_count > std::min<uint32_t>(kMaxEepromRequestBits, e.address_bits + 67))
        return fail(error, "EEPROM request longer than any request");
    if (in.remaining() < e.bit_count) return fail(error, "payload cut off in the EEPROM request bits");
    // Each request bit is stored as a byte of its own, so this loop both checks the bits and moves
    // past them.
    for (uint32_t i = 0; i < e.bit_count; ++i)
        if (in.u8() > 1) return fail(error, "EEPROM request bit not 0 or 1");
    // Either value is acceptable; the read is needed to reach the offset that follows.
    in.boolean();  // eeprom_reading
    uint32_t read_offset = in.u32();
    uint32_t read_position = in.u32();
    if (!in.ok) return fail(error, "payload cut off in the EEPROM part");
    // Read offsets are block numbers times 8. With 8192 bytes the mask is 16383, 1023 & 16383
    // gives 1023, and the highest offset accepted is 8184, the last block of the array. With no
    // EEPROM the mask is 0 and only offset 0 passes.
    const uint32_t address_mask = e.address_bits ? (1u << e.address_bits) - 1 : 0;
    if (read_offset % 8 != 0 || read_offset / 8 > (e.max_block & address_mask))
        return fail(error, "EEPROM read offset outside the chip");
    if (read_position > kMaxEepromReadPosition) return fail(error, "EEPROM read position above 67");
    if (in.empty()) return true;

    FlashFields f{};
    read_flash_fields(in, f);
    if (!in.ok) return fail(error, "payload cut off in the Flash part");
    if (f.size != 0 && f.size != kFlashBankSize && f.size != kFlashLarge) return fail(error, "Flash size not 0, 65536 or 131072");
    if (f.enabled && f.size == 0) return fail(error, "Flash size 0 on a Flash in use");
    // Since the size is already limited to three values, this also bounds the length that
    // load_state later passes to resize.
    if (f.length != f.size) return fail(error, "Flash data length differs from its size");
    // A Flash of size 0 still counts one bank, matching the member's default, so bank 0 is then
    // the only one accepted.
    if (f.bank_count != (f.size == kFlashLarge ? 2u : 1u)) return fail(error, "Flash bank count does not match its size");
    if (f.bank >= f.bank_count) return fail(error, "Flash bank outside the chip");
    if (f.state > kMaxFlashState) return fail(error, "Flash command state above 7");
    if (in.remaining() < f.length) return fail(error, "payload cut off in the Flash data");
    in.skip(f.length);
    if (in.empty()) return true;

    SramFields s{};
    read_sram_fields(in, s);
    if (!in.ok) return fail(error, "payload cut off in the SRAM part");
    if (s.size != 0 && s.size != kSramSmall && s.size != kSramLarge) return fail(error, "SRAM size not 0, 32768 or 65536");
    if (s.enabled && s.size == 0) return fail(error, "SRAM size 0 on an SRAM in use");
    if (s.length != s.size) return fail(error, "SRAM data length differs from its size");
    // SRAM is the last part, so the remaining bytes must match exactly, where the earlier parts
    // only need enough of them.
    if (in.remaining() != s.length) return fail(error, in.remaining() < s.length ? "payload cut off in the SRAM data" : "bytes after the SRAM part");
    return true;
}

// Assigns fields as they are read, with no way to report failure or roll back, so the payload must
// have passed check_state.
void GbaSaveMedia::load_state(SectionReader in) {
    eeprom_enabled = in.boolean();
    // Restored rather than cleared, unlike in load_sram, so changes that were unsaved at the
    // snapshot are still marked unsaved.
    dirty = in.boolean();
    eeprom_size = in.u64();
    eeprom_address_bits = in.u32();
    eeprom_max_block = in.u32();
    in.bytes(eeprom, sizeof eeprom);
    // The stored count sets the vector's size first, because the next read fills exactly that many
    // bytes.
    eeprom_bits.resize(in.u32());
    in.bytes(eeprom_bits.data(), eeprom_bits.size());
    eeprom_reading = in.boolean();
    eeprom_read_offset = in.u32();
    eeprom_read_position = in.u32();
    if (in.empty()) return;

    FlashFields f{};
    read_flash_fields(in, f);
    flash_enabled = f.enabled;
    flash_size = f.size;
    flash_bank_count = f.bank_count;
    flash_manufacturer_id = f.manufacturer_id;
    flash_device_id = f.device_id;
    flash_state = f.state;
    flash_id_mode = f.id_mode;
    flash_bank = f.bank;
    flash.resize(f.length);
    in.bytes(flash.data(), flash.size());
    if (in.empty()) return;

    SramFields s{};
    read_sram_fields(in, s);
    sram_enabled = s.enabled;
    sram_size = s.size;
    sram.resize(s.length);
    in.bytes(sram.data(), sram.size());
}

} // namespace gba
