/*
 * Drives the serial registers of GbaIo in two modes. Without a device, a 16-bit write to 0x128
 * starts an internal transfer, advance_serial counts it down, and completion fills the data with
 * ones and may raise the interrupt flag. Once attach_serial has been given a device, register
 * accesses, time and the next event all go to that device. The port and the device point at each
 * other, so attaching, detaching and destroying must keep both sides in step.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "machine/io.hpp"

namespace {

using gba::GbaIo;

TEST(SerialPort, InternalTransfersCompleteAfterTransferTime) {
    // Bit 12 selects 32 bits over 8, and bit 1 selects 8 cycles per bit over 64: 0x0081 takes 8 *
    // 64 = 512 cycles and 0x1083 takes 32 * 8 = 256. Bit 14 asks for the interrupt.
    struct Case { uint16_t siocnt; uint32_t cycles; bool irq; } cases[] = {
        {0x0081, 512, false}, {0x4081, 512, true}, {0x0083, 64, false}, {0x1081, 2048, false}, {0x1083, 256, false},
    };
    for (const auto& c : cases) {
        GbaIo io;
        io.write16(0x128, c.siocnt);
        EXPECT_TRUE(io.serial_active);
        EXPECT_EQ(io.cycles_to_serial_event(), c.cycles);
        // Stops one cycle short to show that the start bit stays set until the very last cycle.
        io.advance_serial(c.cycles - 1);
        EXPECT_EQ(io.cycles_to_serial_event(), 1u);
        EXPECT_NE(io.read16(0x128) & 0x80, 0);
        io.advance_serial(1);
        EXPECT_FALSE(io.serial_active);
        EXPECT_EQ(io.read32(0x120), 0xFFFFFFFFu) << std::hex << c.siocnt;
        EXPECT_EQ(io.read16(0x128), c.siocnt & ~0x80) << std::hex << c.siocnt;
        EXPECT_EQ(io.if_flags(), c.irq ? 0x0080 : 0) << std::hex << c.siocnt;
        // The largest value stands for no event at all.
        EXPECT_EQ(io.cycles_to_serial_event(), 0xFFFFFFFFu);
    }
}

TEST(SerialPort, TransfersThatDoNotStart) {
    GbaIo external;
    external.write16(0x128, 0x0080);  // external clock: no partner ever clocks it
    external.advance_serial(100000);
    EXPECT_FALSE(external.serial_active);
    EXPECT_NE(external.read16(0x128) & 0x80, 0);

    GbaIo byte;
    byte.write8(0x128, 0x81);
    EXPECT_EQ(byte.read16(0x128), 0x0081);
    EXPECT_FALSE(byte.serial_active) << "byte writes only store";

    GbaIo busy;
    busy.write16(0x128, 0x0081);
    busy.advance_serial(500);
    busy.write16(0x128, 0x0083);  // start bit still set: no restart
    // 512 - 500 = 12 cycles are left. A restart with the faster clock would show 64.
    EXPECT_EQ(busy.serial_countdown, 12u);
}

struct LoopbackDevice : gba::GbaSerialDevice {
    uint16_t last_value = 0, last_mask = 0;
    uint32_t advanced = 0, changes = 0;
    // Returns the low byte of the offset so a test can see which register was asked for: 0x12A
    // gives 0xAB2A. The 0x100 of the offset disappears because 0xAB already has that bit set.
    uint16_t read16(uint32_t offset) override { return uint16_t(0xAB00 | offset); }
    void write16(uint32_t, uint16_t value, uint16_t mask) override { last_value = value; last_mask = mask; }
    void advance(uint32_t cycles) override { advanced += cycles; }
    uint32_t cycles_to_event() override { return 77; }
    void attachment_changed() override { ++changes; }
};

TEST(SerialPort, AttachedDeviceOwnsSerialRegisters) {
    GbaIo io;
    io.write16(0x128, 0x0081);
    LoopbackDevice device;
    io.attach_serial(&device);
    EXPECT_FALSE(io.serial_active) << "attaching cancels an internal transfer";
    EXPECT_EQ(device.owner, &io);
    EXPECT_EQ(device.changes, 1u);
    io.attach_serial(&device);
    EXPECT_EQ(device.changes, 1u) << "attaching the same device again does nothing";

    EXPECT_EQ(io.read16(0x12A), 0xAB2A);
    EXPECT_EQ(io.read8(0x135), 0xAB);
    io.write8(0x121, 0x5A);
    // A byte write to an odd address reaches the device as the upper half of a 16-bit register,
    // with the mask marking the half that is valid.
    EXPECT_EQ(device.last_value, 0x5A00);
    EXPECT_EQ(device.last_mask, 0xFF00);
    io.write16(0x134, 0x8000);
    EXPECT_EQ(device.last_mask, 0xFFFF);
    EXPECT_EQ(io.regs[0x134], 0) << "nothing is stored while a device is attached";
    io.advance_serial(10);
    EXPECT_EQ(device.advanced, 10u);
    EXPECT_EQ(io.cycles_to_serial_event(), 77u);
    device.request_irq();
    EXPECT_EQ(io.if_flags(), 0x0080);

    GbaIo other;
    EXPECT_THROW(
        {
            try {
                other.attach_serial(&device);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "serial device already belongs to a GBA");
                // Rethrown so that EXPECT_THROW still sees the exception after its text was
                // compared.
                throw;
            }
        },
        std::logic_error);
    // A refused attachment must leave both ports as they were: the new one empty, the first still
    // holding the device.
    EXPECT_EQ(other.serial, nullptr);
    EXPECT_EQ(io.serial, &device);

    io.attach_serial(nullptr);
    EXPECT_EQ(device.owner, nullptr);
    EXPECT_EQ(device.changes, 2u);

    // With no transfer of the port's own, the device alone sets the pace.
    GbaIo idle;
    idle.attach_serial(&device);
    idle.advance_serial(5);
    // The device keeps its total across ports: 10 cycles from the first and 5 from this one.
    EXPECT_EQ(device.advanced, 15u);
    EXPECT_EQ(idle.cycles_to_serial_event(), 77u);
    idle.attach_serial(nullptr);
    EXPECT_EQ(idle.cycles_to_serial_event(), 0xFFFFFFFFu);
}

TEST(SerialPort, DestroyedDeviceDetachesItself) {
    GbaIo io;
    {
        LoopbackDevice device;
        io.attach_serial(&device);
    }
    // Without the detachment the port would keep a pointer to a dead object, and the write below
    // would go through it.
    EXPECT_EQ(io.serial, nullptr);
    io.write16(0x128, 0x0081);
    EXPECT_TRUE(io.serial_active);
}

} // namespace
