// MP2K driver detection (literal pool, then a code fingerprint) and the
// SoundInfo report.
#include "audio/mp2k_detect.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "armv4t/bus.hpp"
#include "common/crc32.hpp"

namespace gba {
namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t kFingerprintCrc = 0xD8158030u;
constexpr size_t kFingerprintBytes = 48;
constexpr size_t kFingerprintWord = 116;   // the routine's RAM address, after the code

// The driver's fingerprint is the CRC-32 register before its final inversion
// (tolvane::crc32's, reflected polynomial 0xEDB88320) of a 48-byte window.
// The register of every window along the image comes from the one before:
// the register is linear in the bytes, so the bytes that leave the window
// take away what they put in 48 bytes ago. The window moves two bytes at a
// time (the routine is Thumb code), each move four table look-ups.
class RollingFingerprint {
public:
    RollingFingerprint() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = add(0, uint8_t(b));
            for (size_t k = 0; k < kFingerprintBytes; ++k) c = add(c, 0);
            leaving_second_[b] = c;
            leaving_first_[b] = add(c, 0);
        }
        start_ = 0xFFFFFFFFu;
        for (size_t k = 0; k < kFingerprintBytes; ++k) start_ = add(start_, 0);
    }
    // The first even offset i with i + 54 <= size whose window [i, i + 48)
    // has the driver's register, or SIZE_MAX. The register is a local: the
    // image's bytes could alias a member.
    size_t find(const uint8_t* rom, size_t size) const {
        if (size < 54) return SIZE_MAX;
        const uint32_t wanted = kFingerprintCrc ^ start_;
        uint32_t c = 0;
        for (size_t k = 0; k < kFingerprintBytes; ++k) c = add(c, rom[k]);
        for (size_t i = 0;; i += 2) {
            if (c == wanted) return i;
            if (i + 2 + 54 > size) return SIZE_MAX;
            // From window [i, i + 48) to [i + 2, i + 50).
            const uint8_t* p = rom + i;
            const uint32_t x = c ^ (p[kFingerprintBytes] | uint32_t(p[kFingerprintBytes + 1]) << 8);
            c = second_[x & 0xFF] ^ table_[(x >> 8) & 0xFF] ^ (c >> 16) ^ leaving_first_[p[0]] ^
                leaving_second_[p[1]];
        }
    }

private:
    uint32_t add(uint32_t c, uint8_t b) const { return table_[(c ^ b) & 0xFF] ^ (c >> 8); }
    const std::array<uint32_t, 256>& table_ = tolvane::crc32_tables()[0];
    const std::array<uint32_t, 256>& second_ = tolvane::crc32_tables()[1];  // a byte's share after one more (zero) byte
    uint32_t leaving_first_[256];   // the share 50 bytes on of the first byte that leaves
    uint32_t leaving_second_[256];  // the share 49 bytes on of the second
    uint32_t start_ = 0;            // the initial value's share after 48 bytes
};

bool ram_top(uint32_t address) { return (address >> 24) == 2 || (address >> 24) == 3; }
bool wave_region(uint32_t address) {
    const uint32_t top = address >> 24;
    return top == 2 || top == 3 || (top >= 8 && top <= 13);
}

template <class... Args>
void append(std::string& out, const char* format, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    out += buffer;
}

} // namespace

std::vector<Mp2kSignature> mp2k_detect(const uint8_t* rom, size_t size) {
    std::vector<Mp2kSignature> found;
    if (!rom || size < 20) return found;
    // The driver's literal pool: SoundInfo pointer, ident, routine address,
    // VCOUNT and the routine's size.
    for (size_t off = 0; off + 20 <= size; off += 4) {
        const uint8_t* p = rom + off;
        if (le32(p) != kMp2kSoundInfoPointer || le32(p + 4) != 0x68736D53u || le32(p + 12) != 0x04000006u ||
            le32(p + 16) != 0x350u)
            continue;
        const uint32_t ram = le32(p + 8);
        const uint32_t low = ram & 3;
        if (!ram_top(ram) || !(low == 0 || low == 1 || low == 3)) continue;
        bool seen = false;
        for (const Mp2kSignature& s : found) seen |= s.sound_main_ram == ram;
        if (!seen && found.size() < 4) found.push_back({off, ram});
    }
    if (!found.empty() || size < 52) return found;
    const size_t i = RollingFingerprint().find(rom, size);
    if (i == SIZE_MAX || i + kFingerprintWord + 4 > size) return found;
    const uint32_t ram = le32(rom + i + kFingerprintWord);
    if (ram_top(ram)) found.push_back({i, ram});
    return found;
}

const uint8_t* mp2k_read_guest(const Mp2kGuestViews& v, uint32_t address, uint32_t length) {
    const uint8_t* base = nullptr;
    size_t size = 0, offset = 0;
    const uint32_t top = address >> 24;
    if (top == 0x03) {
        base = v.iwram, size = v.iwram_size, offset = address & 0x7FFF;
    } else if (top == 0x02) {
        base = v.ewram, size = v.ewram_size, offset = address & 0x3FFFF;
    } else if (top >= 0x08 && top <= 0x0D) {
        base = v.rom, size = v.rom_size, offset = address & 0x1FFFFFF;
    }
    if (!base || offset + length > size) return nullptr;
    return base + offset;
}

bool mp2k_read_guest_u8(const Mp2kGuestViews& v, uint32_t address, uint8_t& out) {
    const uint8_t* p = mp2k_read_guest(v, address, 1);
    if (!p) return false;
    out = *p;
    return true;
}

bool mp2k_read_guest_u32(const Mp2kGuestViews& v, uint32_t address, uint32_t& out) {
    const uint8_t* p = mp2k_read_guest(v, address, 4);
    if (!p) return false;
    out = le32(p);
    return true;
}

void mp2k_sound_info_json(armv4t::Bus& bus, std::string& out) {
    const uint32_t p = bus.read32(kMp2kSoundInfoPointer);
    if (!ram_top(p)) {
        append(out, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x%08x out of RAM\",\"sound_info\":%u}", p, p);
        return;
    }
    const uint32_t ident = bus.read32(p);
    uint32_t max_chans = bus.read8(p + 6);
    max_chans = max_chans == 0 ? 1 : max_chans > 12 ? 12 : max_chans;
    append(out,
           "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,\"reverb\":%u,"
           "\"max_chans\":%u,\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
           p, ident, ident == kMp2kIdentBusy ? "true" : "false", unsigned(bus.read8(p + 7) & 0x0F),
           unsigned(bus.read8(p + 5) & 0x7F), max_chans, bus.read32(p + 20), bus.read32(p + 16));
    bool any_corrupt = false;
    for (int c = 0; c < 12; ++c) {
        const uint32_t ch = p + 80 + 64 * uint32_t(c);
        const uint8_t status = bus.read8(ch);
        const uint8_t type = bus.read8(ch + 1);
        const uint32_t count = bus.read32(ch + 24);
        const uint32_t wave = bus.read32(ch + 36);
        const bool active = (status & 0xC7) != 0;
        const bool region_ok = wave_region(wave);
        bool header_ok = false, loop = false;
        uint32_t size = 0, loop_start = 0;
        if (region_ok) {
            const uint16_t flags = bus.read16(wave + 2);
            loop_start = bus.read32(wave + 8);
            size = bus.read32(wave + 12);
            header_ok = size - 1 < 0x1000000u && size >= loop_start;
            loop = flags >= 0x4000;
        }
        const bool corrupt = active && (type & 7) == 0 && (!region_ok || !header_ok || !wave_region(wave + count));
        any_corrupt |= corrupt;
        append(out,
               "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,"
               "\"count\":%u,\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,"
               "\"wav_loop\":%u,\"loop\":%s,\"corrupt\":%s}",
               c == 0 ? "" : ",", c, active ? "true" : "false", unsigned(status), unsigned(type),
               unsigned(bus.read8(ch + 2)), unsigned(bus.read8(ch + 3)), unsigned(bus.read8(ch + 9)), count,
               bus.read32(ch + 32), wave, region_ok ? "true" : "false", header_ok ? "true" : "false", size,
               loop_start, loop ? "true" : "false", corrupt ? "true" : "false");
    }
    append(out, "],\"any_corrupt\":%s}", any_corrupt ? "true" : "false");
}

} // namespace gba
