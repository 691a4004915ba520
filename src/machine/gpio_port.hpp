#pragma once
// Cartridge GPIO port: four pins whose data, direction and control registers
// sit at ROM offsets 0xC4, 0xC6 and 0xC8. The cartridge's extra chips (clock,
// gyro, solar sensor) hang on the pins as GpioDevice implementations.
#include <cstdint>

namespace gba {

// A chip on the GPIO port.
class GpioDevice {
public:
    virtual ~GpioDevice() = default;
    // The chip is present on this cartridge; a disabled chip is ignored by the port.
    virtual bool is_enabled() const = 0;
    // pins: the port's 4-bit data latch after a guest write of the data register.
    virtual void write_pins(uint8_t pins) = 0;
    // Level driven on pin 0-3: 0 or 1, or -1 when the chip does not drive it.
    virtual int32_t read_pin(int pin) const = 0;
};

class GbaGpioPort {
public:
    static constexpr uint32_t kDataOffset = 0xC4;
    static constexpr uint32_t kDirectionOffset = 0xC6;
    static constexpr uint32_t kControlOffset = 0xC8;
    static constexpr int kMaxDevices = 4;

    uint8_t data = 0;       // output latch, bits 0-3
    uint8_t inputs = 0;     // levels sampled from the devices; 0 for output pins
    uint8_t direction = 0;  // 1 = driven by the game (output)
    bool readable = false;  // control bit 0
    GpioDevice* devices[kMaxDevices] = {};  // not owned
    int32_t device_count = 0;

    // Ignores a null device, a fifth device and one already attached.
    void attach(GpioDevice* device);
    bool any_enabled() const;
    // Register access by ROM offset (0xC4-0xC9). Reads are 0 unless `readable`.
    uint32_t read(uint32_t offset) const;
    void write(uint32_t offset, uint32_t value);
    void sample_inputs();
    // The data-register value regardless of `readable` (diagnostics).
    uint32_t pin_levels() const;
};

} // namespace gba
