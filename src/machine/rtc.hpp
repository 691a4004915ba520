#pragma once
// Seiko S-3511 style real-time clock on the cartridge GPIO port: a
// three-wire serial protocol (SCK pin 0, SIO pin 1, CS pin 2) with the date
// and time in BCD, derived from the host's local time (or a fixed epoch)
// plus the offset the game sets by writing the clock.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/section_io.hpp"
#include "machine/gpio_port.hpp"

namespace gba {

struct RtcCivilTime {
    int32_t year = 1970;
    uint8_t month = 1;    // 1-12
    uint8_t day = 1;      // 1-31
    uint8_t weekday = 4;  // 0 Sunday - 6 Saturday
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

// Clock seconds: civil date and time as seconds since 1970-01-01 00:00:00,
// proleptic Gregorian, no time zone.
int64_t seconds_from_civil(const RtcCivilTime& time);
RtcCivilTime civil_from_seconds(int64_t seconds);

class GbaRtc final : public GpioDevice {
public:
    static constexpr size_t kStateSize = 42;

    // Reads SARVIK_RTC_EPOCH and SARVIK_TRACE_RTC.
    GbaRtc();

    bool deterministic = false;
    uint64_t cycles = 0;
    bool enabled = false;
    bool last_sck = false;
    bool last_cs = false;
    uint8_t sio_out = 0;
    uint32_t state = 0;       // 0 idle, 1 command, 2 sending, 3 receiving
    uint8_t command = 0;
    uint8_t bit_index = 0;
    uint64_t byte_pos = 0;
    uint64_t length = 0;
    uint8_t data[7] = {};
    uint8_t reg = 0;
    bool lsb_first = false;
    uint8_t status = 0;       // bit 6: 24-hour mode
    int64_t offset_seconds = 0;
    bool seeded = false;
    int64_t base_seconds = 0;
    int64_t seed_steady_seconds = 0;
    bool fixed_epoch = false;
    bool replay_override = false;
    int64_t override_seconds = 0;
    int64_t epoch_seconds = 0;
    bool trace = false;

    // Turns the clock on when the ROM holds the clock library's "SIIRTC_V"
    // (unless SARVIK_RTC_OFF is set) and seeds it.
    void configure_for_rom(const uint8_t* rom, size_t size);
    int64_t current_time() const;

    bool is_enabled() const override { return enabled; }
    void write_pins(uint8_t pins) override;
    int32_t read_pin(int pin) const override { return pin == 1 ? int32_t(sio_out & 1) : -1; }

    // The clock's 42-byte block inside the "BUS0" section.
    void save_state(tolvane::SectionWriter& out) const;
    // Validates the 42 bytes at the reader's position and advances past them.
    bool check_state(tolvane::SectionReader& in, std::string& error) const;
    void load_state(tolvane::SectionReader& in);

    void enable_deterministic(int64_t base, uint64_t cycle_count);
    void advance_cycles(uint64_t n);
    void reset_registers();
    void seed_clock();
    RtcCivilTime host_civil_time() const;
    RtcCivilTime current_civil_time() const;
    uint32_t current_bit_shift() const;
    void advance_write_bit(bool commit);

private:
    int64_t time_base() const;
    void clock_bit(bool sio);
    void decode_command();
    void fill_registers();
    void commit_write();
    void set_clock(const RtcCivilTime& time);
};

} // namespace gba
