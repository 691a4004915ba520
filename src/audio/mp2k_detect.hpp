#pragma once
// Finding the MP2K sound driver in a ROM image and reading its live state
// (the SoundInfo record in guest RAM). Read-only: nothing is written to the
// guest. The guest views give the shadow mixer bounded access to guest
// memory without going through the bus.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace armv4t {
class Bus;
}

namespace gba {

// The word at this guest address points at the driver's SoundInfo.
constexpr uint32_t kMp2kSoundInfoPointer = 0x03007FF0;
// SoundInfo ident while the driver is mixing.
constexpr uint32_t kMp2kIdentBusy = 0x68736D54;

struct Mp2kSignature {
    uint64_t sound_main_off = 0;   // byte offset in the ROM image of the match
    uint64_t sound_main_ram = 0;   // guest address of the RAM mixing routine (bit 0: Thumb)
};

struct Mp2kGuestViews {
    const uint8_t* rom = nullptr;
    size_t rom_size = 0;
    const uint8_t* ewram = nullptr;
    size_t ewram_size = 0;   // 262,144
    const uint8_t* iwram = nullptr;
    size_t iwram_size = 0;   // 32,768
};

// At most 4 results, possibly none.
std::vector<Mp2kSignature> mp2k_detect(const uint8_t* rom, size_t size);

// The bytes of [address, address + length) when the whole span lies in one
// view, else null.
const uint8_t* mp2k_read_guest(const Mp2kGuestViews& views, uint32_t address, uint32_t length);
bool mp2k_read_guest_u8(const Mp2kGuestViews& views, uint32_t address, uint8_t& out);
bool mp2k_read_guest_u32(const Mp2kGuestViews& views, uint32_t address, uint32_t& out);

// Appends the driver state as one JSON object, read through the bus.
void mp2k_sound_info_json(armv4t::Bus& bus, std::string& out);

} // namespace gba
