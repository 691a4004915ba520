// Gyro sensor: samples shifted out on the GPIO pins, offsets, clamping and
// the test sweep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/gpio_port.hpp"
#include "machine/gyro.hpp"

namespace {

using gba::GbaGyro;

// Builds a zero-filled image with the four code characters at 0xAC, where a GBA cartridge header
// keeps its game code. An image shorter than 0xB0 gets no code, which keeps the copy inside the
// vector; a size of 0xAF is the largest that misses it.
std::vector<uint8_t> rom_with_code(const char* code, size_t size = 0x200) {
    std::vector<uint8_t> rom(size, 0);
    if (size >= 0xB0) std::memcpy(rom.data() + 0xAC, code, 4);
    return rom;
}

// The variable has to be set before configure_for_rom and is cleared again afterwards, so one
// test's setting can't reach the next. A null test_value also removes a value inherited from the
// shell.
GbaGyro configured(const char* test_value, const char* code = "RZWE") {
    if (test_value) setenv("TOLVANE_GYRO_TEST", test_value, 1); else unsetenv("TOLVANE_GYRO_TEST");
    GbaGyro gyro;
    const std::vector<uint8_t> rom = rom_with_code(code);
    gyro.configure_for_rom(rom.data(), rom.size());
    unsetenv("TOLVANE_GYRO_TEST");
    return gyro;
}

// The game's side: pin 0 high then low loads a sample; pin 2 is read
// before and after each of 15 falling edges of the clock on pin 1.
uint16_t read_sample(gba::GbaGpioPort& port) {
    // Direction 0x3 makes pins 0 and 1 outputs and leaves pin 2 as the input that carries the
    // data.
    port.write(0xC6, 0x3);
    port.write(0xC4, 0x1);
    port.write(0xC4, 0x0);
    // The first bit is taken before any clock pulse, so 15 pulses give 16 bits, highest first. A
    // 12-bit sample therefore arrives with four zeros on top, as in 0x0700.
    uint16_t value = uint16_t((port.read(0xC4) >> 2) & 1);
    for (int i = 0; i < 15; ++i) {
        port.write(0xC4, 0x2);
        port.write(0xC4, 0x0);
        value = uint16_t(value << 1 | ((port.read(0xC4) >> 2) & 1));
    }
    return value;
}

TEST(Gyro, EnabledOnlyForItsCartridge) {
    for (const char* code : {"RZWE", "RZWJ", "RZWP"}) EXPECT_TRUE(configured(nullptr, code).enabled) << code;
    for (const char* code : {"AXVE", "RZWX", "    "}) EXPECT_FALSE(configured(nullptr, code).enabled) << code;
    GbaGyro gyro;
    // Starting from true shows that a ROM too short to hold the code, or a null one, actively
    // clears the flag.
    gyro.enabled = true;
    const std::vector<uint8_t> short_rom = rom_with_code("RZWE", 0xAF);
    gyro.configure_for_rom(short_rom.data(), short_rom.size());
    EXPECT_FALSE(gyro.enabled);
    gyro.configure_for_rom(nullptr, 0x1000);
    EXPECT_FALSE(gyro.enabled);
    EXPECT_FALSE(gyro.driving);
    EXPECT_EQ(gyro.read_pin(2), -1);  // nothing driven before a sample is loaded
}

TEST(Gyro, AtRestTheWireCarries1792) {
    GbaGyro gyro = configured(nullptr);
    gba::GbaGpioPort port;
    port.attach(&gyro);
    port.write(0xC8, 1);
    EXPECT_EQ(read_sample(port), 0x0700);
    EXPECT_EQ(read_sample(port), 0x0700);
    for (int pin : {0, 1, 3}) EXPECT_EQ(gyro.read_pin(pin), -1);
}

TEST(Gyro, RateOffsetIsClampedToTwelveBits) {
    // The wire value is 1792 plus the offset, held to 0..4095. An offset of 2303 just reaches
    // 4095, while 5000 would give 6792 and is cut to 4095.
    const struct { int32_t offset; uint16_t wire; } cases[] = {
        {0, 1792}, {256, 2048}, {-1792, 0}, {2303, 4095}, {5000, 4095}, {-5000, 0}, {-1, 1791}};
    for (const auto& c : cases) {
        GbaGyro gyro = configured(nullptr);
        gba::GbaGpioPort port;
        port.attach(&gyro);
        port.write(0xC8, 1);
        gyro.set_rate_offset(c.offset);
        EXPECT_EQ(read_sample(port), c.wire) << c.offset;
    }
}

TEST(Gyro, TestSwitchSetsAnOffsetOnItsCartridgeOnly) {
    // The number's prefix picks its base, so "010" is octal 8. The offset itself is stored already
    // limited to -1792..2303, and text that is no number gives 0.
    const struct { const char* value; int32_t offset; } cases[] = {
        {"0x100", 256}, {"256", 256}, {"010", 8}, {"-100", -100}, {"9999", 2303}, {"-9999", -1792}, {"abc", 0}};
    for (const auto& c : cases) {
        GbaGyro gyro = configured(c.value);
        EXPECT_EQ(gyro.rate_offset, c.offset) << c.value;
        EXPECT_FALSE(gyro.sweep);
    }
    EXPECT_EQ(configured("0x100").sample(), 2048);
    GbaGyro other = configured("0x100", "AXVE");
    EXPECT_EQ(other.rate_offset, 0);
    EXPECT_FALSE(configured("sweep", "AXVE").sweep);
}

TEST(Gyro, SweepRunsATriangleOver240Samples) {
    GbaGyro gyro = configured("sweep");
    ASSERT_TRUE(gyro.sweep);
    std::vector<uint16_t> samples;
    // Two samples beyond the period of 240 show the wrap: both the peak and the low value appear
    // twice in a row at the turns.
    for (int i = 0; i < 242; ++i) samples.push_back(gyro.sample());
    EXPECT_EQ(samples[0], 512);
    EXPECT_EQ(samples[119], 3072);  // 120th
    EXPECT_EQ(samples[120], 3072);  // 121st
    EXPECT_EQ(samples[239], 512);   // 240th
    EXPECT_EQ(samples[240], 512);   // 241st
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 3072);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 512);
}

TEST(Gyro, EachLoadTakesANewSample) {
    GbaGyro gyro = configured("sweep");
    gyro.write_pins(0x1);
    gyro.write_pins(0x1);  // pin 0 held high reloads
    // The counter moves once per sample taken, so it tells a load from a shift.
    EXPECT_EQ(gyro.sweep_counter, 2u);
    gyro.write_pins(0x3);  // clock rising while loading: still a load
    EXPECT_EQ(gyro.sweep_counter, 3u);
    gyro.write_pins(0x0);  // falling clock shifts
    EXPECT_EQ(gyro.sweep_counter, 3u);
}

} // namespace
