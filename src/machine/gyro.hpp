#pragma once
// Rotation-rate sensor on the cartridge GPIO port: a 12-bit sample loaded
// with pin 0 and shifted out on pin 2, most significant bit first, on the
// falling edges of the clock on pin 1.
#include <cstddef>
#include <cstdint>

#include "machine/gpio_port.hpp"

namespace gba {

class GbaGyro final : public GpioDevice {
public:
    static constexpr int32_t kRestValue = 1792;
    static constexpr int32_t kMinOffset = -1792;
    static constexpr int32_t kMaxOffset = 2303;

    bool enabled = false;
    bool last_clock = false;
    bool driving = false;
    uint8_t out_bit = 0;
    bool sweep = false;
    int32_t rate_offset = 0;
    uint16_t shift = 0;
    uint32_t sweep_counter = 0;

    // Enabled for the rotation-sensor cartridge's game codes; then reads
    // TOLVANE_GYRO_TEST ("sweep" or a fixed offset).
    void configure_for_rom(const uint8_t* rom, size_t size);
    void set_rate_offset(int32_t offset);
    uint16_t sample();

    bool is_enabled() const override { return enabled; }
    void write_pins(uint8_t pins) override;
    int32_t read_pin(int pin) const override { return pin == 2 && driving ? int32_t(out_bit & 1) : -1; }
};

} // namespace gba
