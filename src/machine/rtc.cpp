/*
 * Emulates a serial real-time clock driven through three pins. write_pins finds the edges and
 * hands each data bit to clock_bit, which collects a command byte, lets decode_command pick a
 * register and direction, then shifts the register bytes out or in. No ticking time is stored:
 * current_time adds the guest's offset to a base taken from the host clock, a fixed epoch or a
 * cycle count. A guest write to the clock therefore changes only the offset. Snapshots store the
 * resulting instant together with the state of the serial transfer.
 */
#include "machine/rtc.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/switches.hpp"

namespace gba {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr uint8_t kStatus24Hour = 0x40;
// Data bytes per register number: 1 is the status byte, 2 the full date and time, 3 the time
// alone. A length of 0 means the data phase ignores its clocks.
constexpr uint64_t kRegisterLength[8] = {0, 1, 7, 3, 0, 0, 0, 0};

// The clock's sums may meet any 64-bit value from a snapshot or the
// environment: add with wrap-around instead of overflowing.
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

// Rounds towards minus infinity, where plain division rounds towards zero: -1 second falls on day
// -1, not day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01. Years are counted from March, so the leap day comes last and the month
// lengths follow one formula. For 2000-03-01, era is 5 and doe is 0, giving 5 * 146097 - 719468 =
// 11017.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The monotonic clock measures elapsed time only, so changing the host's wall clock does not move
// a seeded guest clock.
int64_t host_monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return ns / 1000000000;
}

RtcCivilTime host_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    RtcCivilTime t;
    t.year = tm.tm_year + 1900;
    t.month = uint8_t(tm.tm_mon + 1);
    t.day = uint8_t(tm.tm_mday);
    t.hour = uint8_t(tm.tm_hour);
    t.minute = uint8_t(tm.tm_min);
    t.second = uint8_t(std::min(tm.tm_sec, 59));  // a leap second shows as :59
    // Derived from the date with the same arithmetic the guest's reads use, so the two agree.
    t.weekday = civil_from_seconds(seconds_from_civil(t)).weekday;
    return t;
}

// Two decimal digits, one per nibble: 59 becomes 0x59. Hundreds are dropped.
uint8_t to_bcd(uint32_t v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
// Nibbles above 9 are not rejected: 0xFF gives 165. Callers have to limit the result where the
// range matters.
uint32_t from_bcd(uint8_t v) { return uint32_t(v >> 4) * 10 + (v & 0x0F); }

uint8_t reverse_bits(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = uint8_t((r << 1) | ((v >> i) & 1));
    return r;
}

} // namespace

int64_t seconds_from_civil(const RtcCivilTime& t) {
    const int64_t days = days_from_civil(t.year, t.month, t.day);
    return days * kSecondsPerDay + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second;
}

// Inverse of seconds_from_civil. Flooring keeps the time of day in 0 to 86399 before 1970 too: -1
// gives day -1 and 23:59:59.
RtcCivilTime civil_from_seconds(int64_t seconds) {
    const int64_t days = floor_div(seconds, kSecondsPerDay);
    const int64_t tod = seconds - days * kSecondsPerDay;
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of a
    // 400-year era: for doe 146096 the sum is 145999, giving year 399, where 146000 would give
    // 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March: 0 is March, 9 December, 10 January. January and February belong to
    // the next calendar year, hence the correction to the year below.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    RtcCivilTime t;
    t.year = int32_t(yoe + era * 400 + (month <= 2));
    t.month = uint8_t(month);
    t.day = uint8_t(doy - (153 * mp + 2) / 5 + 1);
    // Sunday is 0; day 0, 1970-01-01, gives 4, a Thursday. The second modulo keeps days before
    // 1970 in range.
    t.weekday = uint8_t(((days + 4) % 7 + 7) % 7);
    t.hour = uint8_t(tod / 3600);
    t.minute = uint8_t(tod / 60 % 60);
    t.second = uint8_t(tod % 60);
    return t;
}

GbaRtc::GbaRtc() {
    if (const std::string& text = tolvane::switches().rtc_epoch(); !text.empty()) {
        const char* v = text.c_str();
        char* end = nullptr;
        long long n = std::strtoll(v, &end, 10);
        // Leading digits are enough, so "12abc" counts as 12. Text without a number leaves the
        // host clock in use.
        if (end != v) {
            fixed_epoch = true;
            epoch_seconds = n;
        }
    }
    trace = tolvane::switches().trace_rtc();
}

void GbaRtc::configure_for_rom(const uint8_t* rom, size_t size) {
    enabled = false;
    if (tolvane::switches().rtc_off()) return;
    if (!rom || size <= 7) return;
    static constexpr char kSignature[] = "SIIRTC_V";
    // Searches for 8 bytes, leaving out the terminating NUL, because more text may follow the
    // signature in the ROM.
    if (!memmem(rom, size, kSignature, 8)) return;
    enabled = true;
    // Seeds only once, so a base set by enable_deterministic beforehand survives.
    if (!seeded) seed_clock();
}

void GbaRtc::seed_clock() {
    base_seconds = fixed_epoch ? epoch_seconds : seconds_from_civil(host_local_time());
    status = uint8_t(status & ~0x80u);
    offset_seconds = 0;
    seeded = true;
    // Pairs with base_seconds: time_base adds the monotonic seconds that have passed since this
    // reading.
    seed_steady_seconds = host_monotonic_seconds();
}

// The order of the tests sets the priority. Deterministic mode wins and counts 2^24 cycles as a
// second, so 33554432 cycles add 2. A seeded clock with a fixed epoch stands still at its base;
// otherwise the host's elapsed time is added.
int64_t GbaRtc::time_base() const {
    if (deterministic) return wrap_add(int64_t(cycles >> 24), base_seconds);
    if (seeded) {
        if (fixed_epoch) return base_seconds;
        return wrap_add(base_seconds, host_monotonic_seconds() - seed_steady_seconds);
    }
    return fixed_epoch ? epoch_seconds : seconds_from_civil(host_local_time());
}

int64_t GbaRtc::current_time() const {
    // The override replaces the base only; an offset set by the guest still applies.
    if (replay_override) return wrap_add(offset_seconds, override_seconds);
    return wrap_add(time_base(), offset_seconds);
}

RtcCivilTime GbaRtc::host_civil_time() const {
    return fixed_epoch ? civil_from_seconds(epoch_seconds) : host_local_time();
}

RtcCivilTime GbaRtc::current_civil_time() const { return civil_from_seconds(current_time()); }

void GbaRtc::enable_deterministic(int64_t base, uint64_t cycle_count) {
    deterministic = true;
    cycles = cycle_count;
    base_seconds = base;
    // Stops configure_for_rom from replacing the given base with the host's time.
    seeded = true;
    offset_seconds = 0;
}

void GbaRtc::advance_cycles(uint64_t n) {
    if (deterministic) cycles += n;
}

void GbaRtc::reset_registers() {
    status = 0;
    // Also discards any time the guest had set, so the clock falls back to its base.
    offset_seconds = 0;
}

uint32_t GbaRtc::current_bit_shift() const { return lsb_first ? bit_index : 7u - bit_index; }

// Pin bits are 0 for the clock, 1 for data and 2 for chip select. Edges are found by comparing
// with the levels of the previous call, so those are updated last.
void GbaRtc::write_pins(uint8_t pins) {
    const bool sck = pins & 1;
    const bool sio = (pins >> 1) & 1;
    const bool cs = (pins >> 2) & 1;
    if (last_cs || cs) {
        if (!last_cs && cs) {
            state = 1;
            command = 0;
            bit_index = 0;
        } else if (last_cs && !cs) {
            // Chip select low abandons whatever transfer was going on.
            state = 0;
        }
        // Only a rising clock edge moves a bit. As chip select is handled first, a call that
        // raises both lines already delivers the first command bit.
        if (cs && !last_sck && sck) clock_bit(sio);
    }
    last_sck = sck;
    last_cs = cs;
}

void GbaRtc::advance_write_bit(bool commit) {
    if (++bit_index >= 8) {
        bit_index = 0;
        ++byte_pos;
        // The write takes effect only when its last byte is complete, so a transfer abandoned
        // earlier leaves the clock unchanged. byte_pos then equals length, and further clocks do
        // nothing.
        if (commit && byte_pos >= length) commit_write();
    }
}

void GbaRtc::clock_bit(bool sio) {
    switch (state) {
    case 1:
        command = uint8_t((command << 1) | (sio ? 1 : 0));
        if (++bit_index >= 8) decode_command();
        break;
    case 2:
        // This test ends the transfer after the register's last byte and keeps the index inside
        // data.
        if (byte_pos < length) {
            sio_out = (data[byte_pos] >> current_bit_shift()) & 1;
            advance_write_bit(false);
        }
        break;
    case 3:
        if (byte_pos < length) {
            const uint8_t mask = uint8_t(1u << current_bit_shift());
            data[byte_pos] = sio ? uint8_t(data[byte_pos] | mask) : uint8_t(data[byte_pos] & ~mask);
            advance_write_bit(true);
        }
        break;
    default:
        break;
    }
}

void GbaRtc::decode_command() {
    // Commands start with the fixed code 0110; one that arrives with the
    // code in its low nibble was sent in the other bit order.
    uint8_t byte = command;
    // 0x65 has the code on top: register 2, read, data bytes low bit first. The same command sent
    // the other way arrives as 0xA6, is reversed to 0x65, and its data goes high bit first.
    lsb_first = (command >> 4) == 0x6;
    if (!lsb_first) byte = reverse_bits(command);
    reg = (byte >> 1) & 7;
    const bool read = byte & 1;
    std::memset(data, 0, sizeof data);
    bit_index = 0;
    byte_pos = 0;
    length = kRegisterLength[reg];
    // Selecting register 0 resets the clock whether the command reads or writes.
    if (reg == 0) reset_registers();
    if (read) {
        // The time is captured once for the whole transfer, so a second that passes between bytes
        // cannot mix two readings.
        fill_registers();
        state = 2;
    } else {
        state = 3;
    }
    if (trace)
        std::fprintf(stderr, "rtc: cmd reg=%u %s len=%zu %s\n", unsigned(reg), read ? "read" : "write",
                     size_t(length), lsb_first ? "msb" : "lsb");
}

namespace {

// In 12-hour mode bit 7 marks the afternoon and hour 0 shows as 12: midnight is 0x12, noon 0x92
// and 13:00 0x81.
uint8_t encode_hour(uint32_t hour, uint8_t status) {
    if (status & kStatus24Hour) return to_bcd(hour);
    const uint32_t shown = hour % 12 == 0 ? 12 : hour % 12;
    return uint8_t((hour >= 12 ? 0x80 : 0) | to_bcd(shown));
}

// Reverses encode_hour: 0x92 gives 12 % 12 + 12 = 12, and 0x12 gives 0. Only two bits of the tens
// digit count, so flag bits do not disturb the hour.
uint8_t decode_hour(uint8_t byte, uint8_t status) {
    const uint32_t h = (byte & 0x0F) + ((byte >> 4) & 3) * 10;
    if (status & kStatus24Hour) return uint8_t(std::min<uint32_t>(h, 23));
    return uint8_t(h % 12 + ((byte & 0x80) ? 12 : 0));
}

} // namespace

void GbaRtc::fill_registers() {
    const int64_t t = current_time();
    // Adding a day before the second modulo keeps the result positive for times before 1970.
    const int64_t tod = ((t % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    const uint8_t hour = encode_hour(uint32_t(tod / 3600), status);
    const uint8_t minute = to_bcd(uint32_t(tod / 60 % 60));
    const uint8_t second = to_bcd(uint32_t(tod % 60));
    switch (reg) {
    case 1:
        data[0] = status;
        break;
    case 2: {
        const RtcCivilTime date = civil_from_seconds(t);
        data[0] = to_bcd(uint32_t((date.year % 100 + 100) % 100));
        data[1] = to_bcd(date.month);
        data[2] = to_bcd(date.day);
        data[3] = date.weekday;
        data[4] = hour;
        data[5] = minute;
        data[6] = second;
        break;
    }
    case 3:
        data[0] = hour;
        data[1] = minute;
        data[2] = second;
        break;
    default:
        break;
    }
}

// Turns the received bytes into a full civil time, limiting month, day, minute and second to valid
// ranges. The weekday byte is not used, since reads derive it from the date. Hours are decoded
// under the current status, so the guest must choose 12-hour or 24-hour mode first.
void GbaRtc::commit_write() {
    RtcCivilTime t;
    switch (reg) {
    case 1:
        status = data[0];
        return;
    case 2:
        t.year = 2000 + int32_t(from_bcd(data[0]));
        t.month = uint8_t(std::clamp<uint32_t>(from_bcd(data[1]), 1, 12));
        t.day = uint8_t(std::clamp<uint32_t>(from_bcd(data[2]), 1, 31));
        t.hour = decode_hour(data[4], status);
        t.minute = uint8_t(std::min<uint32_t>(from_bcd(data[5]), 59));
        t.second = uint8_t(std::min<uint32_t>(from_bcd(data[6]), 59));
        break;
    case 3:
        // A time-only write keeps the current date.
        t = civil_from_seconds(current_time());
        t.hour = decode_hour(data[0], status);
        t.minute = uint8_t(std::min<uint32_t>(from_bcd(data[1]), 59));
        t.second = uint8_t(std::min<uint32_t>(from_bcd(data[2]), 59));
        break;
    default:
        return;
    }
    set_clock(t);
}

// Stores the difference from the running base, so the clock keeps advancing from the new time.
// With a base of 1000 and a requested 4600, the offset is 3600.
void GbaRtc::set_clock(const RtcCivilTime& t) {
    // A day past the month's end rolls into the next month through the arithmetic.
    offset_seconds = wrap_sub(seconds_from_civil(t), time_base());
    if (trace)
        std::fprintf(stderr, "rtc: clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n", int(t.year),
                     unsigned(t.month), unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second),
                     (long long)offset_seconds);
}

void GbaRtc::save_state(tolvane::SectionWriter& out) const {
    out.boolean(enabled);
    out.boolean(last_sck);
    out.boolean(last_cs);
    out.u8(sio_out);
    out.u8(uint8_t(state));
    out.u8(command);
    out.u8(bit_index);
    out.u64(byte_pos);
    out.u64(length);
    out.bytes(data, sizeof data);
    out.u8(reg);
    out.boolean(lsb_first);
    out.u8(status);
    // The offset is already included, which is why load_state clears it.
    out.i64(current_time());
    out.boolean(seeded);
}

namespace {

// Raw copy of the saved fields, so check_state can inspect a block without changing the clock.
struct RtcBlock {
    bool enabled, last_sck, last_cs;
    uint8_t sio_out, state, command, bit_index;
    uint64_t byte_pos, length;
    uint8_t data[7];
    uint8_t reg;
    bool lsb_first;
    uint8_t status;
    int64_t time;
    bool seeded;
};

// Must read the fields in the order and widths save_state writes them.
RtcBlock read_block(tolvane::SectionReader& in) {
    RtcBlock b{};
    b.enabled = in.boolean();
    b.last_sck = in.boolean();
    b.last_cs = in.boolean();
    b.sio_out = in.u8();
    b.state = in.u8();
    b.command = in.u8();
    b.bit_index = in.u8();
    b.byte_pos = in.u64();
    b.length = in.u64();
    in.bytes(b.data, sizeof b.data);
    b.reg = in.u8();
    b.lsb_first = in.boolean();
    b.status = in.u8();
    b.time = in.i64();
    b.seeded = in.boolean();
    return b;
}

} // namespace

bool GbaRtc::check_state(tolvane::SectionReader& in, std::string& error) const {
    if (in.remaining() < kStateSize) {
        in.skip(in.remaining());
        error = "clock block cut off";
        return false;
    }
    const RtcBlock b = read_block(in);
    // Bit positions, register numbers and protocol states a running clock
    // never holds would make later shifts and table lookups undefined.
    if (b.state > 3) { error = "clock serial state above 3"; return false; }
    if (b.bit_index > 7) { error = "clock bit index above 7"; return false; }
    if (b.reg > 7) { error = "clock register number above 7"; return false; }
    if (b.sio_out > 1) { error = "clock data pin level not 0 or 1"; return false; }
    return true;
}

void GbaRtc::load_state(tolvane::SectionReader& in) {
    const RtcBlock b = read_block(in);
    enabled = b.enabled;
    last_sck = b.last_sck;
    last_cs = b.last_cs;
    sio_out = b.sio_out & 1;
    state = b.state <= 3 ? b.state : 0;
    command = b.command;
    bit_index = b.bit_index & 7;
    // A register holds at most 7 bytes. check_state does not test these two fields, so they are
    // limited here to keep the data index in range.
    byte_pos = std::min<uint64_t>(b.byte_pos, 7);
    length = std::min<uint64_t>(b.length, 7);
    std::memcpy(data, b.data, sizeof data);
    reg = b.reg & 7;
    lsb_first = b.lsb_first;
    status = b.status;
    // The clock resumes at the saved instant and runs on from there.
    base_seconds = b.time;
    offset_seconds = 0;
    // A fresh reading, so time that passed between save and load is not added.
    seed_steady_seconds = host_monotonic_seconds();
    seeded = b.seeded;
}

} // namespace gba
