/*
 * Models a light sensor driven through three pins. configure resets it and reads the switches;
 * write_pins then counts clock edges and, while reset is high, latches a threshold from the
 * current light. An override level takes precedence over the fixed level, and that over the
 * provider callback.
 */
#include "machine/solar_sensor.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/switches.hpp"

namespace gba {

void GbaSolarSensor::configure(bool present) {
    enabled = present && !tolvane::switches().solar_off();
    counter = 0;
    threshold = 255;
    clock_was_low = false;
    driving = false;
    fixed = false;
    fixed_level = 0;
    if (const std::string& text = tolvane::switches().solar_fixed(); !text.empty()) {
        const char* v = text.c_str();
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. A number outside 0-255
        // leaves the level unpinned.
        long level = std::strtol(v, &end, 0);
        if (end != v && level >= 0 && level <= 255) {
            fixed = true;
            fixed_level = uint8_t(level);
        }
    }
    if (enabled) std::printf("solar_sensor=ENABLED%s\n", fixed ? " (SARVIK_SOLAR_FIXED pinned)" : "");
}

int32_t GbaSolarSensor::light_level() const {
    if (override_level >= 0) return override_level;
    if (fixed) return fixed_level;
    if (provider) return int32_t(provider(this, 0) & 0xFF);
    return -1;
}

// Without a light source the sensor sees darkness, level 0.
uint32_t GbaSolarSensor::inverted_light_level() const {
    const int32_t level = light_level();
    return ~uint32_t(level < 0 ? 0 : level);
}

void GbaSolarSensor::write_pins(uint8_t pins) {
    const bool clock = pins & 1;
    const bool reset = (pins >> 1) & 1;
    const bool select = (pins >> 2) & 1;
    // Chip select is active low; while it is high the sensor ignores the pins.
    driving = !select;
    // Returning here also keeps clock_was_low, so edge tracking resumes from the last selected
    // write.
    if (select) return;
    if (reset) {
        // With reset and clock high in one write, the edge test below still counts, leaving
        // counter at 1.
        clock_was_low = true;
        counter = 0;
        uint32_t level = 0;
        if (override_level >= 0) level = uint32_t(override_level);
        else if (fixed) level = fixed_level;
        else if (provider) level = provider(this, pins);
        // Brighter light gives a lower threshold: level 200 becomes 55, and no source gives 255.
        threshold = uint8_t(~level);
    }
    // A rising clock edge counts.
    if (clock && clock_was_low) counter = uint16_t((counter + 1) & 0xFFF);
    clock_was_low = !clock;
}

} // namespace gba
