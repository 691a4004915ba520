// Real-time clock: the serial protocol through the GPIO port, BCD and hour
// encodings, setting the clock, the fixed epoch and the snapshot block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "machine/gpio_port.hpp"
#include "machine/rtc.hpp"

namespace {

using gba::GbaGpioPort;
using gba::GbaRtc;
using gba::RtcCivilTime;

// Bit positions of the clock, data and chip select lines in the port's data register at 0xC4; the
// same bits in 0xC6 select the direction, with 1 for output.
constexpr uint8_t kSck = 1, kSio = 2, kCs = 4;
// Commands in the standard order: fixed code 0110, register, read bit.
constexpr uint8_t kReset = 0x60, kWriteStatus = 0x62, kReadStatus = 0x63, kWriteDateTime = 0x64,
                  kReadDateTime = 0x65, kWriteTime = 0x66, kReadTime = 0x67;

// An offset that leaves no room for the eight characters yields a ROM without the text, which the
// negative cases rely on. The default offset is odd, so the search cannot depend on alignment.
std::vector<uint8_t> clock_rom(size_t size = 256, size_t at = 0x81) {
    std::vector<uint8_t> rom(size, 0);
    const char text[] = "SIIRTC_V";
    if (at + 8 <= size) std::copy(text, text + 8, rom.begin() + at);
    return rom;
}

// A clock built with the given environment, configured for a ROM with the
// clock library, and the game's side of the three-wire protocol.
class Clock {
public:
    // The variables are set just before the clock is constructed and removed right after, so the
    // constructor has to pick them up, and no later clock or test inherits them. A null epoch
    // removes the variable, which selects host time. The port is then made readable through 0xC8,
    // all three lines become outputs, and the bus is left idle with the clock line high and chip
    // select low.
    explicit Clock(const char* epoch, bool trace = false) {
        if (epoch) setenv("SARVIK_RTC_EPOCH", epoch, 1); else unsetenv("SARVIK_RTC_EPOCH");
        if (trace) setenv("SARVIK_TRACE_RTC", "", 1); else unsetenv("SARVIK_TRACE_RTC");
        rtc = std::make_unique<GbaRtc>();
        unsetenv("SARVIK_RTC_EPOCH");
        unsetenv("SARVIK_TRACE_RTC");
        const std::vector<uint8_t> rom = clock_rom();
        rtc->configure_for_rom(rom.data(), rom.size());
        port.attach(rtc.get());
        port.write(0xC8, 1);
        port.write(0xC6, kSck | kSio | kCs);
        port.write(0xC4, kSck);
    }

    void pins(uint8_t v) { port.write(0xC4, v); }
    // Makes the data line an output again, because read_bit leaves it as an input. Chip select
    // then rises while the clock line is high, which opens a transfer.
    void begin() {
        port.write(0xC6, kSck | kSio | kCs);
        pins(kSck);
        pins(kSck | kCs);
    }
    // Dropping chip select closes the transfer, or abandons it if the register is not complete.
    void end() { pins(kSck); }
    void send_bit(bool b) {
        const uint8_t sio = b ? kSio : 0;
        // The data level is set while the clock is low and held through the rising edge, on which
        // the chip takes the bit.
        pins(kCs | sio);
        pins(kCs | sio | kSck);
    }
    void send_byte(uint8_t v, bool msb_first) {
        for (int i = 0; i < 8; ++i) send_bit((v >> (msb_first ? 7 - i : i)) & 1);
    }
    bool read_bit() {
        port.write(0xC6, kSck | kCs);  // SIO becomes an input
        pins(kCs);
        pins(kCs | kSck);
        // The chip's level is read after the rising edge; the shift by one brings the data line,
        // bit 1, down to bit 0.
        return (port.read(0xC4) >> 1) & 1;
    }
    uint8_t read_byte(bool lsb_first) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i)
            if (read_bit()) v |= uint8_t(1u << (lsb_first ? i : 7 - i));
        return v;
    }
    // Command sent most significant bit first; register bytes then travel
    // least significant bit first.
    std::vector<uint8_t> read(uint8_t cmd, size_t count) {
        // One full transfer: command, count bytes, close. A count of 0 sends only the command,
        // which is enough for the reset.
        begin();
        send_byte(cmd, true);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) bytes.push_back(read_byte(true));
        end();
        return bytes;
    }
    // Declared before the port, which holds a pointer to it, so the port is destroyed first.
    std::unique_ptr<GbaRtc> rtc;
    GbaGpioPort port;
};

// Register bytes written least significant bit first (standard order).
void write_register(Clock& c, uint8_t cmd, const std::vector<uint8_t>& bytes) {
    // The value takes effect only when all of the register's bits have arrived, so callers pass as
    // many bytes as the register holds.
    c.begin();
    c.send_byte(cmd, true);
    for (uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) c.send_bit((b >> i) & 1);
    c.end();
}

TEST(Rtc, CivilConversionsOverErasAndNegativeTimes) {
    // Weekday 0 is Sunday. Times before 1970 need division that rounds down: -1 is day -1 at
    // second 86399, that is 23:59:59 on 31 December 1969. The year 2000 has a 29 February, and
    // 2100 does not. Each row is also converted back to its seconds.
    const struct { int64_t seconds; int32_t year; int month, day, weekday, hour, minute, second; } cases[] = {
        {0, 1970, 1, 1, 4, 0, 0, 0},           {-1, 1969, 12, 31, 3, 23, 59, 59},
        {951782400, 2000, 2, 29, 2, 0, 0, 0},  {4107542400, 2100, 3, 1, 1, 0, 0, 0},
        {-11676096000, 1600, 1, 1, 6, 0, 0, 0}, {1709287200, 2024, 3, 1, 5, 10, 0, 0},
        {1000079998, 2001, 9, 9, 0, 23, 59, 58}};
    for (const auto& c : cases) {
        const RtcCivilTime t = gba::civil_from_seconds(c.seconds);
        EXPECT_EQ(t.year, c.year) << c.seconds;
        EXPECT_EQ(t.month, c.month) << c.seconds;
        EXPECT_EQ(t.day, c.day) << c.seconds;
        EXPECT_EQ(t.weekday, c.weekday) << c.seconds;
        EXPECT_EQ(t.hour, c.hour) << c.seconds;
        EXPECT_EQ(t.minute, c.minute) << c.seconds;
        EXPECT_EQ(t.second, c.second) << c.seconds;
        EXPECT_EQ(gba::seconds_from_civil(t), c.seconds);
    }
    // Weekday 0 does not match the resulting Friday, and the conversion still comes out right, so
    // the weekday has no part in it.
    RtcCivilTime feb30{2024, 2, 30, 0, 10, 0, 0};  // rolls into March
    EXPECT_EQ(gba::seconds_from_civil(feb30), 1709287200);
}

TEST(Rtc, ClockNeedsItsLibraryInTheRom) {
    // Clears a setting inherited from the shell, which would make the enabled cases fail.
    unsetenv("SARVIK_RTC_OFF");
    const struct { std::vector<uint8_t> rom; bool enabled; } cases[] = {
        {clock_rom(256, 0x81), true},  // any byte offset
        {clock_rom(16, 8), true},      // ending at the last byte
        {clock_rom(8, 0), true},
        {clock_rom(7, 0), false},  // too short for the text
        {clock_rom(256, 1000), false},
    };
    for (const auto& c : cases) {
        GbaRtc rtc;
        rtc.configure_for_rom(c.rom.data(), c.rom.size());
        EXPECT_EQ(rtc.enabled, c.enabled) << c.rom.size();
        EXPECT_EQ(rtc.is_enabled(), c.enabled);
        EXPECT_EQ(rtc.seeded, c.enabled);
    }
    GbaRtc rtc;
    rtc.configure_for_rom(nullptr, 100);
    EXPECT_FALSE(rtc.enabled);

    setenv("SARVIK_RTC_OFF", "0", 1);  // any value turns the clock off
    const std::vector<uint8_t> rom = clock_rom();
    GbaRtc off;
    // The variable stays set through both construction and configuration, so the test holds
    // whichever of the two reads it.
    off.configure_for_rom(rom.data(), rom.size());
    unsetenv("SARVIK_RTC_OFF");
    EXPECT_FALSE(off.enabled);
}

TEST(Rtc, FixedEpochReadsStandStill) {
    Clock c("0");
    EXPECT_TRUE(c.rtc->fixed_epoch);
    // The order is year, month, day, weekday, hour, minute, second, in BCD. Of the year only the
    // last two digits are sent, so 1970 is 0x70, and weekday 4 is Thursday.
    const std::vector<uint8_t> expected{0x70, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00};  // 12-hour mode: midnight is 0x12
    EXPECT_EQ(c.read(kReadDateTime, 7), expected);
    EXPECT_EQ(c.read(kReadDateTime, 7), expected);
    EXPECT_EQ(c.read(kReadTime, 3), (std::vector<uint8_t>{0x12, 0x00, 0x00}));
    EXPECT_EQ(c.rtc->current_time(), 0);
}

TEST(Rtc, EpochTextMustStartWithADecimalNumber) {
    // Parsing stops at the first character that is not a decimal digit: "12abc" gives 12, and
    // "0x10" gives 0 but still fixes the clock. Text without a leading number leaves the clock on
    // host time.
    const struct { const char* text; bool fixed; int64_t seconds; } cases[] = {
        {"1709287200", true, 1709287200}, {"-86400", true, -86400}, {"12abc", true, 12},
        {"0x10", true, 0}, {"abc", false, 0}, {"", false, 0}};
    for (const auto& c : cases) {
        Clock clock(c.text);
        EXPECT_EQ(clock.rtc->fixed_epoch, c.fixed) << c.text;
        EXPECT_EQ(clock.rtc->epoch_seconds, c.seconds) << c.text;
    }
}

TEST(Rtc, HostLocalTimeWithoutEpoch) {
    Clock c(nullptr);
    ASSERT_FALSE(c.rtc->fixed_epoch);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int64_t expected = int64_t(now) + local.tm_gmtoff;  // local wall clock as clock seconds
    // The clock is sampled a little after now and may have passed a second boundary, hence the
    // tolerance.
    EXPECT_NEAR(double(c.rtc->current_time()), double(expected), 2.0);
    const RtcCivilTime host = c.rtc->host_civil_time();
    EXPECT_EQ(host.year, local.tm_year + 1900);
}

TEST(Rtc, CommandBitOrderDecidesTheByteOrder) {
    for (bool msb_first : {true, false}) {
        Clock c("1709287200", true);  // 2024-03-01 10:00:00, Friday
        testing::internal::CaptureStderr();
        c.begin();
        // The byte 0x65 is 01100101 in binary; sent from its low end it arrives as 10100110, or
        // 0xA6. The fixed code 0110 then sits in the low half, which tells the chip the order in
        // use.
        c.send_byte(kReadDateTime, msb_first);  // LSB first arrives as 0xA6
        std::vector<uint8_t> bytes;
        // The data bytes run opposite to the command: a command sent most significant bit first is
        // answered least significant bit first, and the other way round. That is why lsb_first
        // equals msb_first below.
        for (int i = 0; i < 7; ++i) bytes.push_back(c.read_byte(/*lsb_first=*/msb_first));
        c.end();
        const std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.rtc->lsb_first, msb_first);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{0x24, 0x03, 0x01, 0x05, 0x10, 0x00, 0x00})) << msb_first;
        EXPECT_EQ(trace, msb_first ? "rtc: cmd reg=2 read len=7 msb\n" : "rtc: cmd reg=2 read len=7 lsb\n");
    }
}

TEST(Rtc, HourEncodingFollowsTheStatusRegister) {
    // In 12-hour mode bit 7 marks the afternoon and the rest is a BCD hour from 1 to 12: 13:05
    // gives 0x80 | 0x01 = 0x81, and 12:30 gives 0x80 | 0x12 = 0x92. In 24-hour mode the mark is
    // absent and 13 is simply 0x13.
    const struct { const char* epoch; uint8_t hour12, hour24; } cases[] = {
        {"1800", 0x12, 0x00},   // 00:30
        {"45000", 0x92, 0x12},  // 12:30
        {"47100", 0x81, 0x13},  // 13:05
        {"86399", 0x91, 0x23},  // 23:59:59
        {"39600", 0x11, 0x11},  // 11:00
    };
    for (const auto& c : cases) {
        Clock clock(c.epoch);
        EXPECT_EQ(clock.read(kReadTime, 3)[0], c.hour12) << c.epoch;
        // Status 0x40 selects 24-hour mode. It changes only the encoding, so the same instant is
        // read before and after.
        write_register(clock, kWriteStatus, {0x40});
        EXPECT_EQ(clock.read(kReadStatus, 1), std::vector<uint8_t>{0x40});
        EXPECT_EQ(clock.read(kReadTime, 3)[0], c.hour24) << c.epoch;
        EXPECT_EQ(clock.read(kReadDateTime, 7)[4], c.hour24) << c.epoch;
    }
    Clock clock("47100");
    EXPECT_EQ(clock.read(kReadTime, 3), (std::vector<uint8_t>{0x81, 0x05, 0x00}));
}

TEST(Rtc, WritingTheDateSetsTheClockAndTracesIt) {
    Clock c("1000000000", true);
    // Written before the capture starts, so that this command's own trace line stays out of the
    // expected text.
    write_register(c, kWriteStatus, {0x40});
    testing::internal::CaptureStderr();
    // 2024-02-30 10:00:00 rolls into 1 March.
    write_register(c, kWriteDateTime, {0x24, 0x02, 0x30, 0x00, 0x10, 0x00, 0x00});
    const std::string trace = testing::internal::GetCapturedStderr();
    // Setting the clock stores the distance from the base time, here 709287200 seconds, and leaves
    // the base as it was.
    const int64_t offset = 1709287200 - 1000000000;
    // The trace shows the fields as written.
    EXPECT_EQ(trace, "rtc: cmd reg=2 write len=7 msb\nrtc: clock set to 2024-02-30 10:00:00 (offset " +
                         std::to_string(offset) + " s)\n");
    EXPECT_EQ(c.rtc->offset_seconds, offset);
    // With a fixed epoch the clock shows the written instant and stands.
    EXPECT_EQ(c.read(kReadDateTime, 7), (std::vector<uint8_t>{0x24, 0x03, 0x01, 0x05, 0x10, 0x00, 0x00}));
    EXPECT_EQ(c.rtc->current_time(), 1709287200);
}

TEST(Rtc, WrittenFieldsAreDecodedAndClamped) {
    // A written year always lands in 2000 to 2099. Fields out of range move to the nearest limit:
    // month 0x13 becomes 12, and minute 0x60 becomes 59. In 12-hour mode 0x81 is 1 + 12 = 13,
    // while hour 12 counts as 0 before the afternoon is added, so 0x92 is 12 and 0x12 is 0.
    const struct { uint8_t status; std::vector<uint8_t> bytes; RtcCivilTime expected; } cases[] = {
        {0x40, {0x99, 0x12, 0x31, 0x06, 0x23, 0x59, 0x59}, {2099, 12, 31, 0, 23, 59, 59}},
        {0x40, {0x00, 0x00, 0x00, 0x00, 0x3F, 0x60, 0x7A}, {2000, 1, 1, 0, 23, 59, 59}},   // clamped
        {0x40, {0x05, 0x13, 0x32, 0x00, 0x00, 0x00, 0x00}, {2005, 12, 31, 0, 0, 0, 0}},
        {0x00, {0x10, 0x06, 0x15, 0x00, 0x81, 0x05, 0x00}, {2010, 6, 15, 0, 13, 5, 0}},    // 1 PM
        {0x00, {0x10, 0x06, 0x15, 0x00, 0x92, 0x30, 0x00}, {2010, 6, 15, 0, 12, 30, 0}},   // noon
        {0x00, {0x10, 0x06, 0x15, 0x00, 0x12, 0x30, 0x00}, {2010, 6, 15, 0, 0, 30, 0}},    // midnight
    };
    for (const auto& c : cases) {
        Clock clock("0");
        write_register(clock, kWriteStatus, {c.status});
        write_register(clock, kWriteDateTime, c.bytes);
        // The fixed epoch keeps the clock still, so the seconds can be compared exactly.
        const RtcCivilTime t = clock.rtc->current_civil_time();
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hour, c.expected.hour) << int(c.bytes[4]);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_EQ(t.second, c.expected.second);
    }
}

TEST(Rtc, WritingTheTimeKeepsTheDate) {
    Clock c("1000000000");  // 2001-09-09 01:46:40
    write_register(c, kWriteStatus, {0x40});
    write_register(c, kWriteTime, {0x23, 0x59, 0x58});
    // 01:46:40 is 6400 seconds into the day, which therefore began at 999993600; adding 86398 for
    // 23:59:58 gives 1000079998.
    EXPECT_EQ(c.rtc->current_time(), 1000079998);
    EXPECT_EQ(c.read(kReadDateTime, 7), (std::vector<uint8_t>{0x01, 0x09, 0x09, 0x00, 0x23, 0x59, 0x58}));
}

TEST(Rtc, ResetCommandClearsStatusAndOffset) {
    Clock c("0");
    write_register(c, kWriteStatus, {0x40});
    write_register(c, kWriteDateTime, {0x24, 0x03, 0x01, 0x05, 0x10, 0x00, 0x00});
    // Makes sure there is an offset to clear, or the check after the reset would prove nothing.
    ASSERT_NE(c.rtc->offset_seconds, 0);
    c.begin();
    // The reset has no data bytes and acts once its eight command bits are in.
    c.send_byte(kReset, true);
    c.end();
    EXPECT_EQ(c.rtc->offset_seconds, 0);
    EXPECT_EQ(c.rtc->status, 0);
    EXPECT_EQ(c.read(kReadDateTime, 7), (std::vector<uint8_t>{0x70, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00}));
    // The read form of the reset command resets as well.
    write_register(c, kWriteStatus, {0x40});
    EXPECT_TRUE(c.read(kReset | 1, 0).empty());
    EXPECT_EQ(c.rtc->status, 0);
}

TEST(Rtc, ChipSelectFallingAbandonsTheCommand) {
    Clock c("0");
    c.begin();
    // Half a command. If these four bits survived the end of the transfer, the next command would
    // be decoded out of step.
    for (int i = 0; i < 4; ++i) c.send_bit(i & 1);
    c.end();
    EXPECT_EQ(c.rtc->state, 0u);
    EXPECT_EQ(c.read(kReadTime, 3), (std::vector<uint8_t>{0x12, 0x00, 0x00}));
    // Abandoning a write mid-way commits nothing.
    c.begin();
    c.send_byte(kWriteStatus, true);
    // Five of the eight bits, all ones: any early commit would show as a non-zero status.
    for (int i = 0; i < 5; ++i) c.send_bit(1);
    c.end();
    EXPECT_EQ(c.rtc->status, 0);
}

TEST(Rtc, ClocksPastTheRegisterChangeNothing) {
    Clock c("0");
    c.begin();
    c.send_byte(kReadStatus, true);
    EXPECT_EQ(c.read_byte(true), 0x00);
    const uint8_t after = c.rtc->sio_out;
    // The status register has one byte, so these 16 clocks find no more data and the output keeps
    // its last level.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.read_bit(), bool(after));
    c.end();
    // Registers 4 to 7 have no bytes.
    for (uint8_t cmd : {0x68, 0x6A, 0x6C, 0x6E}) {
        c.begin();
        // Bits 1 to 3 of the command hold the register number, so 0x68 is register 4 and 0x6E is
        // register 7.
        c.send_byte(uint8_t(cmd | 1), true);
        EXPECT_EQ(c.rtc->length, 0u);
        c.end();
        write_register(c, cmd, {0xFF});
        EXPECT_EQ(c.rtc->status, 0);
        EXPECT_EQ(c.rtc->offset_seconds, 0);
    }
}

TEST(Rtc, SnapshotBlockContinuesAReadInProgress) {
    Clock c("1709287200");
    c.begin();
    c.send_byte(kReadDateTime, true);
    EXPECT_EQ(c.read_byte(true), 0x24);
    EXPECT_EQ(c.read_byte(true), 0x03);
    // Stops inside the third byte, so the block has to carry the bit position as well as the byte
    // position.
    for (int i = 0; i < 3; ++i) c.read_bit();

    std::vector<uint8_t> block;
    tolvane::SectionWriter w(block);
    c.rtc->save_state(w);
    ASSERT_EQ(block.size(), GbaRtc::kStateSize);

    Clock restored("0");
    // Checking consumes the reader, so loading needs a fresh one over the same bytes.
    tolvane::SectionReader check(block.data(), block.size());
    std::string error;
    ASSERT_TRUE(restored.rtc->check_state(check, error)) << error;
    EXPECT_EQ(check.remaining(), 0u);
    tolvane::SectionReader in(block.data(), block.size());
    restored.rtc->load_state(in);
    EXPECT_EQ(in.remaining(), 0u);
    // This clock was built with epoch 0; the base time in the block replaces it.
    EXPECT_EQ(restored.rtc->base_seconds, 1709287200);
    EXPECT_EQ(restored.rtc->current_time(), 1709287200);

    // Both clocks deliver the same remaining bits.
    std::vector<bool> original, resumed;
    // 19 of the 56 bits were read before saving, which leaves 37. Clocking 45 also compares eight
    // bits past the end of the register.
    for (int i = 0; i < 5 * 8 + 5; ++i) original.push_back(c.read_bit());
    for (int i = 0; i < 5 * 8 + 5; ++i) resumed.push_back(restored.read_bit());
    EXPECT_EQ(original, resumed);

    // Saving the restored clock at once gives the same block.
    Clock again("0");
    tolvane::SectionReader in2(block.data(), block.size());
    again.rtc->load_state(in2);
    std::vector<uint8_t> block2;
    tolvane::SectionWriter w2(block2);
    again.rtc->save_state(w2);
    EXPECT_EQ(block2, block);
}

TEST(Rtc, CraftedSnapshotBlocksAreRefused) {
    Clock c("0");
    std::vector<uint8_t> good;
    tolvane::SectionWriter w(good);
    c.rtc->save_state(w);
    // Byte positions in the saved block. State may be 0 to 3, bit index and register 0 to 7, and a
    // pin level 0 or 1; most rows use the first value beyond the limit.
    const struct { size_t at; uint8_t value; const char* why; } cases[] = {
        {4, 4, "state above 3"}, {4, 0xFF, "state 255"}, {6, 8, "bit index 8"}, {6, 200, "bit index 200"},
        {30, 8, "register 8"}, {3, 2, "data pin level 2"}};
    for (const auto& k : cases) {
        std::vector<uint8_t> bad = good;
        bad[k.at] = k.value;
        tolvane::SectionReader in(bad.data(), bad.size());
        std::string error;
        EXPECT_FALSE(c.rtc->check_state(in, error)) << k.why;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // One byte short of a full block.
    tolvane::SectionReader cut(good.data(), good.size() - 1);
    EXPECT_FALSE(c.rtc->check_state(cut, error));

    // Register byte positions beyond the 7-byte buffer are limited on load.
    std::vector<uint8_t> far = good;
    for (size_t i = 7; i < 23; ++i) far.at(i) = 0xFF;  // byte_pos and length
    tolvane::SectionReader in(far.data(), far.size());
    ASSERT_TRUE(c.rtc->check_state(in, error));
    tolvane::SectionReader load(far.data(), far.size());
    c.rtc->load_state(load);
    EXPECT_EQ(c.rtc->byte_pos, 7u);
    EXPECT_EQ(c.rtc->length, 7u);
    // Set directly, since the block was saved with no transfer under way and a clock edge would
    // otherwise not reach the byte position.
    c.rtc->state = 2;
    c.rtc->write_pins(kCs);
    c.rtc->write_pins(kCs | kSck);  // clocking past the end changes nothing
    EXPECT_EQ(c.rtc->byte_pos, 7u);
}

TEST(Rtc, DeterministicModeRunsOnGuestCycles) {
    Clock c("0");
    c.rtc->enable_deterministic(100, 0);
    EXPECT_EQ(c.rtc->current_time(), 100);
    // 16777216 cycles make one second of guest time, so three times that moves the clock from 100
    // to 103.
    c.rtc->advance_cycles(16777216u * 3);
    EXPECT_EQ(c.rtc->current_time(), 103);
    // The override replaces the time derived from cycles altogether; it is not added to it.
    c.rtc->replay_override = true;
    c.rtc->override_seconds = 5000;
    EXPECT_EQ(c.rtc->current_time(), 5000);
}

} // namespace
