// Serial port: forwarded to an attached GbaSerialDevice, or, with none, an
// internal model in which internally clocked transfers complete after the
// transfer time with every bit received as 1.
#include <stdexcept>

#include "machine/io.hpp"

namespace gba {
namespace {

constexpr uint16_t kInternalClock = 1u << 0;
constexpr uint16_t kFastClock = 1u << 1;   // 2 MHz instead of 256 KHz
constexpr uint16_t kStart = 1u << 7;
constexpr uint16_t kWord = 1u << 12;       // 32-bit transfer
constexpr uint16_t kIrqEnable = 1u << 14;

// Cycles are bits times CPU cycles per bit, 64 at 256 KHz and 8 at 2 MHz. An 8-bit slow transfer
// takes 8 * 64 = 512, a 32-bit fast one 32 * 8 = 256.
uint32_t transfer_cycles(uint16_t siocnt) {
    static constexpr uint32_t kCycles[2][2] = {{512, 64}, {2048, 256}};
    return kCycles[(siocnt & kWord) ? 1 : 0][(siocnt & kFastClock) ? 1 : 0];
}

} // namespace

// Clears the owner's pointer and transfer state so that GbaIo does not go on calling a destroyed
// device.
GbaSerialDevice::~GbaSerialDevice() {
    if (!owner) return;
    owner->serial = nullptr;
    owner->serial_active = false;
    owner->serial_countdown = 0;
    owner->serial_clocked_ = false;
    owner = nullptr;
}

void GbaSerialDevice::request_irq() {
    if (owner) owner->raise_irq(irq::SERIAL);
}

void GbaIo::attach_serial(GbaSerialDevice* device) {
    if (device == serial) return;
    // Thrown before anything changes, so the current attachment survives the error.
    if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
    if (GbaSerialDevice* old = serial) {
        // Both links are cut before the old device is notified, so its callback already finds
        // itself detached.
        serial = nullptr;
        old->owner = nullptr;
        old->attachment_changed();
    }
    serial_active = false;
    serial_countdown = 0;
    serial_clocked_ = device != nullptr;
    chunk_end_note.held = false;
    if (device) {
        serial = device;
        device->owner = this;
        device->attachment_changed();
    }
}

void GbaIo::write_serial_control(uint16_t value) {
    uint16_t old = reg16(io_reg::SIOCNT);
    store16(io_reg::SIOCNT, value);
    // Only a 0 to 1 change of the start bit begins a transfer; rewriting the register with the bit
    // still set does not restart the countdown.
    if (!(old & kStart) && (value & kStart) && (value & kInternalClock) && !serial_active) {
        serial_active = true;
        serial_countdown = transfer_cycles(value);
        serial_clocked_ = true;
    }
}

void GbaIo::step_serial(uint32_t cycles) {
    if (serial) {
        serial->advance(cycles);
        return;
    }
    if (!serial_active) return;
    // Reaching the countdown exactly completes the transfer: from 512, a step of 500 leaves 12 and
    // a further 12 finishes it.
    if (cycles < serial_countdown) {
        serial_countdown -= cycles;
        return;
    }
    // No partner answers: every bit shifted in is 1.
    serial_active = false;
    serial_countdown = 0;
    serial_clocked_ = false;
    store32(io_reg::SIODATA32, 0xFFFFFFFFu);
    // The start bit is cleared before the interrupt is raised, so the register already shows the
    // transfer as finished.
    uint16_t siocnt = uint16_t(reg16(io_reg::SIOCNT) & ~kStart);
    store16(io_reg::SIOCNT, siocnt);
    if (siocnt & kIrqEnable) raise_irq(irq::SERIAL);
}

uint32_t GbaIo::serial_event_distance() const {
    if (serial) return serial->cycles_to_event();
    if (!serial_active) return 0xFFFFFFFFu;
    // An active transfer reports at least one cycle, and 0xFFFFFFFF stands for no event.
    return serial_countdown ? serial_countdown : 1;
}

} // namespace gba
