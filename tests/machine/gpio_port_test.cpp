// GPIO registers and the routing of device pins.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/gpio_port.hpp"

namespace {

using gba::GbaGpioPort;

// A chip that drives fixed levels and records the latches it was given.
class FakeDevice final : public gba::GpioDevice {
public:
    // One level per pin, 0 to 3: 0 or 1 is driven, -1 leaves the pin to other devices.
    explicit FakeDevice(std::array<int32_t, 4> levels, bool enabled = true) : levels_(levels), enabled_(enabled) {}
    bool is_enabled() const override { return enabled_; }
    void write_pins(uint8_t pins) override { writes.push_back(pins); }
    int32_t read_pin(int pin) const override {
        // Counted so that a test can tell a fresh sample from a value the port kept; mutable
        // because read_pin is const.
        ++reads;
        return levels_[pin];
    }
    void set_level(int pin, int32_t level) { levels_[pin] = level; }

    std::vector<uint8_t> writes;
    mutable int reads = 0;

private:
    std::array<int32_t, 4> levels_;
    bool enabled_;
};

TEST(GpioPort, RegistersReadZeroUntilMadeReadable) {
    GbaGpioPort port;
    FakeDevice device({1, 1, 1, 1});
    port.attach(&device);
    port.write(0xC6, 0x3);
    port.write(0xC4, 0x3);
    EXPECT_EQ(port.read(0xC4), 0u);
    EXPECT_EQ(port.read(0xC6), 0u);
    EXPECT_EQ(port.read(0xC8), 0u);
    port.write(0xC8, 0x1);
    EXPECT_TRUE(port.readable);
    // The earlier writes took effect while reads were still hidden. Pins 0 and 1 are outputs
    // latched high (0x3), and the device drives inputs 2 and 3 high (0xC), which together make
    // 0xF.
    EXPECT_EQ(port.read(0xC4), 0xFu);
    EXPECT_EQ(port.read(0xC6), 0x3u);
    EXPECT_EQ(port.read(0xC8), 1u);
    for (uint32_t other : {0xC5u, 0xC7u, 0xC9u, 0xC3u, 0xCAu}) EXPECT_EQ(port.read(other), 0u) << other;
    port.write(0xC8, 0x2);  // only bit 0 counts
    EXPECT_FALSE(port.readable);
    EXPECT_EQ(port.pin_levels(), 0xFu);  // diagnostics ignore the flag
}

TEST(GpioPort, OutputPinsReadTheLatchAndInputsTheDevice) {
    GbaGpioPort port;
    FakeDevice device({-1, 1, -1, 0});  // drives pin 1 high and pin 3 low
    port.attach(&device);
    port.write(0xC8, 1);
    port.write(0xC6, 0x5);  // pins 0 and 2 are outputs
    port.write(0xC4, 0xF);
    // Outputs give 0xF & 0x5 = 0x5 and the device adds pin 1 (0x2), making 0x7. Pin 3 is latched
    // high but reads low, because it is an input.
    EXPECT_EQ(port.read(0xC4), 0x7u);
    EXPECT_EQ(port.inputs, 0x2);
    // The latch keeps the bits of input pins too, although reads don't show them.
    EXPECT_EQ(port.data, 0xF);
}

TEST(GpioPort, DataWriteKeepsFourBitsAndReachesEveryEnabledDevice) {
    GbaGpioPort port;
    FakeDevice first({-1, -1, -1, -1});
    FakeDevice off({-1, -1, -1, -1}, false);
    FakeDevice last({-1, -1, -1, -1});
    port.attach(&first);
    port.attach(&off);
    port.attach(&last);
    port.write(0xC6, 0x1);  // devices get the whole latch, input pins included
    // 0x15 & 0xF = 0x5: bit 4 is dropped before the value is stored or passed on.
    port.write(0xC4, 0x15);
    EXPECT_EQ(port.data, 0x5);
    EXPECT_EQ(first.writes, std::vector<uint8_t>{0x5});
    EXPECT_EQ(last.writes, std::vector<uint8_t>{0x5});
    EXPECT_TRUE(off.writes.empty());
    port.write(0xC6, 0x0);
    port.write(0xC8, 1);
    // The odd addresses are not registers: if they were taken for their even neighbours, data and
    // direction would both become 0xF.
    port.write(0xC5, 0xFF);
    port.write(0xC7, 0xFF);
    EXPECT_EQ(first.writes.size(), 1u);  // only the data register reaches devices
    EXPECT_EQ(port.direction, 0);
    EXPECT_EQ(port.data, 0x5);
}

TEST(GpioPort, InputsAreSampledOnDataAndDirectionWritesOnly) {
    GbaGpioPort port;
    FakeDevice device({1, 0, 0, 0});
    port.attach(&device);
    port.write(0xC8, 1);
    // All pins are inputs here, so this write samples the device's pin 0 as 0x1.
    port.write(0xC4, 0);
    EXPECT_EQ(port.read(0xC4), 0x1u);
    // From here the device would give 0x4, while the port keeps 0x1 until its next sample.
    device.set_level(0, 0);
    device.set_level(2, 1);
    port.write(0xC8, 1);  // control: no resampling
    EXPECT_EQ(port.read(0xC4), 0x1u);
    const int reads = device.reads;
    (void)port.read(0xC4);
    EXPECT_EQ(device.reads, reads);  // reads never sample
    port.write(0xC6, 0);  // direction: resamples
    EXPECT_EQ(port.read(0xC4), 0x4u);
    // Pin 2 is the one pin the device drives high, so making it an output leaves no input bit set.
    port.write(0xC6, 0x4);  // an output pin reads 0 in `inputs`
    EXPECT_EQ(port.inputs, 0);
}

TEST(GpioPort, AttachKeepsOneEntryPerDeviceAndAtMostFour) {
    GbaGpioPort port;
    FakeDevice devices[5] = {FakeDevice({-1, -1, -1, -1}), FakeDevice({-1, -1, -1, -1}), FakeDevice({-1, -1, -1, -1}),
                             FakeDevice({-1, -1, -1, -1}), FakeDevice({-1, -1, -1, -1})};
    // A null pointer and a repeated device take no entry, so the count is 1 after three calls.
    port.attach(nullptr);
    port.attach(&devices[0]);
    port.attach(&devices[0]);
    EXPECT_EQ(port.device_count, 1);
    // The first device is already attached, so devices 1 to 3 fill the table and the fifth is
    // turned away without an error.
    for (auto& d : devices) port.attach(&d);
    EXPECT_EQ(port.device_count, 4);
    EXPECT_EQ(port.devices[3], &devices[3]);
    port.write(0xC4, 1);
    // A device that was turned away gets no latch writes either.
    EXPECT_TRUE(devices[4].writes.empty());
}

TEST(GpioPort, FirstEnabledDriverWins) {
    GbaGpioPort port;
    // Attached first and driving every pin low, so pins 0 and 1 would read 0 if disabled devices
    // were asked.
    FakeDevice disabled({0, 0, 0, 0}, false);
    FakeDevice first({1, -1, 0, -1});
    FakeDevice second({0, 1, 1, -1});
    port.attach(&disabled);
    port.attach(&first);
    port.attach(&second);
    port.write(0xC4, 0);
    // pin 0: first (1) over second; pin 1: first passes, second drives 1;
    // pin 2: first drives 0; pin 3: nobody drives, reads 0.
    EXPECT_EQ(port.inputs, 0x3);
}

// Being attached is not enough, and the enabled device comes second, so the answer can't rest on
// the first entry alone.
TEST(GpioPort, AnyEnabledAsksTheDevices) {
    GbaGpioPort port;
    EXPECT_FALSE(port.any_enabled());
    FakeDevice off({-1, -1, -1, -1}, false);
    port.attach(&off);
    EXPECT_FALSE(port.any_enabled());
    FakeDevice on({-1, -1, -1, -1});
    port.attach(&on);
    EXPECT_TRUE(port.any_enabled());
}

} // namespace
