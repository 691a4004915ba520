#pragma once
// Solar (light) sensor on the cartridge GPIO port: the game clocks a 12-bit
// counter (pin 0, reset on pin 1, chip select pin 2 active low) until the
// comparator flag on pin 3 rises; brighter light raises it sooner.
#include <cstdint>

#include "machine/gpio_port.hpp"

namespace gba {

class GbaSolarSensor;
// Returns the light level 0-255 in its low byte.
using SolarLightProvider = uint32_t (*)(const GbaSolarSensor* sensor, uint8_t pins);

class GbaSolarSensor final : public GpioDevice {
public:
    bool enabled = false;
    SolarLightProvider provider = nullptr;
    uint16_t counter = 0;
    uint8_t threshold = 255;
    bool clock_was_low = false;
    bool driving = false;
    bool fixed = false;
    int32_t override_level = -1;
    uint8_t fixed_level = 0;

    // present: the game declares the sensor or TOLVANE_SOLAR is on.
    // SARVIK_SOLAR_OFF keeps it off; SARVIK_SOLAR_FIXED pins the level.
    void configure(bool present);
    int32_t light_level() const;
    uint32_t inverted_light_level() const;

    bool is_enabled() const override { return enabled; }
    void write_pins(uint8_t pins) override;
    int32_t read_pin(int pin) const override {
        if (pin != 3 || !driving) return -1;
        return counter >= threshold ? 1 : 0;
    }
};

} // namespace gba
