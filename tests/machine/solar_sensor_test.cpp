// Solar sensor: counter, threshold from the light level, chip select and
// the SARVIK_SOLAR_FIXED / SARVIK_SOLAR_OFF switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/solar_sensor.hpp"

namespace {

using gba::GbaSolarSensor;

// write_pins takes the state of all pins at once, so a pin left out of the value is driven low.
constexpr uint8_t kClock = 1, kReset = 2, kSelect = 4;

// Configures a sensor and returns what it printed.
std::string configure(GbaSolarSensor& sensor, bool present, const char* fixed, bool off = false) {
    // The switches are read from the environment, so both are set or removed on every call. A
    // value left by the surrounding shell or an earlier case would otherwise change the result.
    if (fixed) setenv("SARVIK_SOLAR_FIXED", fixed, 1); else unsetenv("SARVIK_SOLAR_FIXED");
    if (off) setenv("SARVIK_SOLAR_OFF", "", 1); else unsetenv("SARVIK_SOLAR_OFF");
    testing::internal::CaptureStdout();
    sensor.configure(present);
    // Pushes out text still held in the stdio buffer, so that it lands in the capture.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    unsetenv("SARVIK_SOLAR_FIXED");
    unsetenv("SARVIK_SOLAR_OFF");
    return out;
}

// Besides clearing the counter, a reset takes the threshold from the light level of that moment.
// Tests that change the level pulse reset again before they look at the threshold.
void reset_pulse(GbaSolarSensor& s) {
    s.write_pins(kReset);
    s.write_pins(0);
}

// Rising clock edges until the flag on pin 3 rises (at most 5,000).
int pulses_until_flag(GbaSolarSensor& s) {
    // The flag is read before each clock pulse, so a sensor whose threshold is 0 returns 0. The
    // limit of 5,000 lies above the 4,096 steps of the counter; -1 means the flag never rose.
    for (int n = 0; n < 5000; ++n) {
        if (s.read_pin(3) == 1) return n;
        s.write_pins(kClock);
        s.write_pins(0);
    }
    return -1;
}

TEST(SolarSensor, ConfigureReportsAndPinsTheLevel) {
    // A pinned level may be decimal or hexadecimal but must lie within 0 to 255. 300, -1 and abc
    // are ignored and leave the sensor on with no level. The last two rows show that the pin is
    // still taken when the sensor is absent or switched off; only the printed line and the enabled
    // flag go away.
    const struct { bool present; const char* fixed; bool off; const char* printed; bool enabled, pinned; int level; } cases[] = {
        {true, nullptr, false, "solar_sensor=ENABLED\n", true, false, -1},
        {true, "255", false, "solar_sensor=ENABLED (SARVIK_SOLAR_FIXED pinned)\n", true, true, 255},
        {true, "0x40", false, "solar_sensor=ENABLED (SARVIK_SOLAR_FIXED pinned)\n", true, true, 64},
        {true, "300", false, "solar_sensor=ENABLED\n", true, false, -1},
        {true, "abc", false, "solar_sensor=ENABLED\n", true, false, -1},
        {true, "-1", false, "solar_sensor=ENABLED\n", true, false, -1},
        {true, "", false, "solar_sensor=ENABLED\n", true, false, -1},
        {true, "10", true, "", false, true, 10},
        {false, "10", false, "", false, true, 10},
    };
    for (const auto& c : cases) {
        GbaSolarSensor sensor;
        EXPECT_EQ(configure(sensor, c.present, c.fixed, c.off), c.printed) << (c.fixed ? c.fixed : "-");
        EXPECT_EQ(sensor.enabled, c.enabled);
        EXPECT_EQ(sensor.is_enabled(), c.enabled);
        EXPECT_EQ(sensor.fixed, c.pinned);
        EXPECT_EQ(sensor.light_level(), c.level);
    }
}

TEST(SolarSensor, FlagRisesAfter255MinusLevelPulses) {
    const struct { const char* fixed; int pulses; } cases[] = {{"255", 0}, {"0", 255}, {"95", 160}, {"254", 1}};
    for (const auto& c : cases) {
        GbaSolarSensor sensor;
        configure(sensor, true, c.fixed);
        reset_pulse(sensor);
        // A brighter level means fewer pulses: level 95 gives threshold 160, so the flag rises
        // after 160 clock edges.
        EXPECT_EQ(sensor.threshold, 255 - std::atoi(c.fixed));
        EXPECT_EQ(pulses_until_flag(sensor), c.pulses) << c.fixed;
    }
    GbaSolarSensor dark;  // no light source at all
    configure(dark, true, nullptr);
    reset_pulse(dark);
    // With no source the level is -1, but the threshold is worked out as if it were 0, giving 255
    // rather than 256.
    EXPECT_EQ(pulses_until_flag(dark), 255);
}

TEST(SolarSensor, LevelSourcesInOrder) {
    GbaSolarSensor sensor;
    configure(sensor, true, "100");
    sensor.provider = [](const GbaSolarSensor*, uint8_t) -> uint32_t { return 0x1C8; };  // low byte 0xC8
    EXPECT_EQ(sensor.light_level(), 100);  // pinned beats the provider
    // The complement covers all 32 bits, so it is 0xFFFFFF9B and not the byte 0x9B.
    EXPECT_EQ(sensor.inverted_light_level(), ~100u);
    sensor.override_level = 31;
    EXPECT_EQ(sensor.light_level(), 31);  // replay beats both
    reset_pulse(sensor);
    EXPECT_EQ(sensor.threshold, 255 - 31);
    // -1 means there is no replay level. The pin has to be cleared as well before the provider is
    // asked.
    sensor.override_level = -1;
    sensor.fixed = false;
    EXPECT_EQ(sensor.light_level(), 0xC8);
    reset_pulse(sensor);
    EXPECT_EQ(sensor.threshold, 255 - 0xC8);
    sensor.provider = nullptr;
    EXPECT_EQ(sensor.light_level(), -1);
    // No source reads as darkness: the complement of level 0.
    EXPECT_EQ(sensor.inverted_light_level(), 0xFFFFFFFFu);
    // configure keeps the replay level and the provider.
    sensor.override_level = 8;
    configure(sensor, true, nullptr);
    EXPECT_EQ(sensor.override_level, 8);
}

TEST(SolarSensor, ChipSelectHighIgnoresThePins) {
    GbaSolarSensor sensor;
    configure(sensor, true, "0");
    reset_pulse(sensor);
    sensor.write_pins(kClock);
    sensor.write_pins(0);
    EXPECT_EQ(sensor.counter, 1);
    sensor.write_pins(kSelect);
    EXPECT_EQ(sensor.read_pin(3), -1);
    for (int i = 0; i < 10; ++i) {
        // Each pass is a clean rising clock edge that would count if the chip were selected, so a
        // counter still at 1 shows that select alone blocks it.
        sensor.write_pins(kSelect | kClock);
        sensor.write_pins(kSelect);
    }
    // Reset is blocked too; otherwise the counter would drop to 0 here.
    sensor.write_pins(kSelect | kReset);
    EXPECT_EQ(sensor.counter, 1);
    for (int pin : {0, 1, 2}) EXPECT_EQ(sensor.read_pin(pin), -1);
}

TEST(SolarSensor, ResetWithClockHighCountsAtOnce) {
    GbaSolarSensor sensor;
    configure(sensor, true, "0");
    // Both pins rise in one write. The reset is applied first and the clock edge then counts,
    // which gives 1 and not 0.
    sensor.write_pins(kReset | kClock);
    EXPECT_EQ(sensor.counter, 1);
    sensor.write_pins(kClock);  // clock held high: no new edge
    EXPECT_EQ(sensor.counter, 1);
}

TEST(SolarSensor, CounterWrapsAtTwelveBits) {
    GbaSolarSensor sensor;
    configure(sensor, true, "0");
    reset_pulse(sensor);
    // Level 0 puts the threshold at 255, so the counter runs far past it and goes on counting to
    // its largest value, 4095.
    for (int i = 0; i < 4095; ++i) {
        sensor.write_pins(kClock);
        sensor.write_pins(0);
    }
    EXPECT_EQ(sensor.counter, 4095);
    sensor.write_pins(kClock);
    EXPECT_EQ(sensor.counter, 0);
    // The flag follows the current count and is not held: after the wrap, 0 is below the threshold
    // of 255 again.
    EXPECT_EQ(sensor.read_pin(3), 0);
}

} // namespace
