/*
 * Feeds a rotation sample to the cartridge port one bit at a time. Configuration resets the
 * sensor, enables it by game code and may choose a test source. A pin write with the load bit set
 * takes a new sample and presents its top bit; falling clock edges then move the following bits
 * into out_bit.
 */
#include "machine/gyro.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/switches.hpp"

namespace gba {
namespace {

// Game codes (ROM offset 0xAC) of the rotation-sensor cartridge in its three regions.
constexpr char kGyroGameCodes[][5] = {"RZWJ", "RZWE", "RZWP"};
constexpr uint32_t kGameCodeOffset = 0xAC;

constexpr uint32_t kSweepPeriod = 240;

int32_t sweep_value(uint32_t counter) {
    const uint32_t m = counter % kSweepPeriod;
    // A triangle wave: counter 0 gives -1280, 119 and 120 give 1280, and 239 is back at -1280.
    const int32_t t = int32_t(m < kSweepPeriod / 2 ? m : kSweepPeriod - 1 - m);
    return t * 2560 / 119 - 1280;
}

} // namespace

void GbaGyro::configure_for_rom(const uint8_t* rom, size_t size) {
    *this = GbaGyro{};
    // The four code bytes end at 0xAF, so the image must reach past it.
    if (!rom || size <= 0xAF) return;
    for (const char* code : kGyroGameCodes)
        if (std::memcmp(rom + kGameCodeOffset, code, 4) == 0) enabled = true;
    if (!enabled) return;
    const std::string& text = tolvane::switches().gyro_test();
    if (text.empty()) return;
    const char* test = text.c_str();
    if (std::strcmp(test, "sweep") == 0) {
        sweep = true;
        return;
    }
    // Text that is not a number reads as 0.
    set_rate_offset(int32_t(std::clamp<long>(std::strtol(test, nullptr, 0), kMinOffset, kMaxOffset)));
}

void GbaGyro::set_rate_offset(int32_t offset) { rate_offset = std::clamp(offset, kMinOffset, kMaxOffset); }

uint16_t GbaGyro::sample() {
    // The offset limits keep this within 12 bits: 1792 - 1792 = 0 and 1792 + 2303 = 4095.
    int32_t value = kRestValue + rate_offset;
    if (sweep) value = kRestValue + sweep_value(sweep_counter++);
    shift = uint16_t(value);
    return shift;
}

void GbaGyro::write_pins(uint8_t pins) {
    const bool load = pins & 1;
    const bool clock = (pins >> 1) & 1;
    if (load) {
        const uint16_t v = sample();
        out_bit = uint8_t(v >> 15);
        shift = uint16_t(v << 1);
        driving = true;
    } else if (last_clock && !clock) {
        // Falling clock edge: next bit, most significant first.
        out_bit = uint8_t(shift >> 15);
        shift = uint16_t(shift << 1);
        driving = true;
    }
    last_clock = clock;
}

} // namespace gba
