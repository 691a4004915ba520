/*
 * Carries the game's register accesses to the chips on the port and their pin levels back. A data
 * write updates the latch, passes it to the enabled devices and then samples their outputs again,
 * while a direction write only samples. Reads combine the latch with the stored samples and call
 * no device.
 */
#include "machine/gpio_port.hpp"

namespace gba {

void GbaGpioPort::attach(GpioDevice* device) {
    if (!device || device_count >= kMaxDevices) return;
    for (int32_t i = 0; i < device_count; ++i)
        if (devices[i] == device) return;
    devices[device_count++] = device;
}

bool GbaGpioPort::any_enabled() const {
    for (int32_t i = 0; i < device_count; ++i)
        if (devices[i]->is_enabled()) return true;
    return false;
}

uint32_t GbaGpioPort::pin_levels() const {
    // Output pins show the latch, input pins the sampled levels: data 1001, direction 0011 and
    // inputs 0100 give 0101.
    return ((data & direction) | (inputs & ~direction)) & 0xFu;
}

uint32_t GbaGpioPort::read(uint32_t offset) const {
    if (!readable) return 0;
    switch (offset) {
    case kDataOffset: return pin_levels();
    case kDirectionOffset: return direction;
    case kControlOffset: return 1;
    default: return 0;
    }
}

void GbaGpioPort::write(uint32_t offset, uint32_t value) {
    switch (offset) {
    case kDataOffset:
        data = uint8_t(value & 0xF);
        // Devices see the whole latch, input pins included.
        for (int32_t i = 0; i < device_count; ++i)
            if (devices[i]->is_enabled()) devices[i]->write_pins(data);
        sample_inputs();
        break;
    case kDirectionOffset:
        direction = uint8_t(value & 0xF);
        sample_inputs();
        break;
    case kControlOffset:
        readable = (value & 1) != 0;
        break;
    default:
        break;
    }
}

void GbaGpioPort::sample_inputs() {
    // Devices change their outputs only in write_pins, so sampling after
    // each data or direction write keeps `inputs` current for reads.
    uint8_t levels = 0;
    for (int pin = 0; pin < 4; ++pin) {
        if (direction & (1u << pin)) continue;
        for (int32_t i = 0; i < device_count; ++i) {
            if (!devices[i]->is_enabled()) continue;
            int32_t level = devices[i]->read_pin(pin);
            // The first enabled device, in attach order, that drives the pin decides its level. A
            // pin nobody drives stays 0.
            if (level < 0) continue;
            levels |= uint8_t((level & 1) << pin);
            break;
        }
    }
    inputs = levels;
}

} // namespace gba
