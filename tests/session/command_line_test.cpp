/*
 * Checks how launch arguments become a LaunchOptions, through two separate functions: the full
 * parser and a pre-scan that finds only the config path. Two small helpers put a program name in
 * front of the arguments and give each call fresh options, so no case sees the values of another.
 * Accepted and rejected inputs sit in tables that pair arguments with a check or with the exact
 * error text. The last two tests cover what survives a failed parse and which of several config
 * paths wins.
 */
#include "session/command_line.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace {

using tolvane::LaunchOptions;

// Keeps the options even when ok is false, so that a test can look at what was stored before the
// failure.
struct Parsed {
    bool ok;
    std::string error;
    LaunchOptions options;
};

// The arguments come by value, so putting the program name at index 0 leaves the caller's table as
// it was. Unlike a real argv, the array has no closing null pointer: the parser must stay within
// the count.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "Harrowfen");
    Parsed p;
    p.ok = tolvane::parse_command_line(int(args.size()), args.data(), p.options, &p.error);
    return p;
}

std::string scanned_config(std::vector<const char*> args) {
    args.insert(args.begin(), "Harrowfen");
    LaunchOptions o;
    tolvane::scan_config_path(int(args.size()), args.data(), o);
    return o.config_path;
}

// Entries are pinned by position: index 27 is the twenty-eighth. Each stored length must leave out
// the terminator, so "--config" has 8.
TEST(CommandLine, ValueTableHasTheTwentyEightOptions) {
    EXPECT_STREQ(tolvane::kCliValueFlags[0].text, "--config");
    EXPECT_STREQ(tolvane::kCliValueFlags[27].text, "--state-dir");
    for (const auto& f : tolvane::kCliValueFlags) EXPECT_EQ(f.length, std::string(f.text).size());
}

struct Accepted {
    std::vector<const char*> args;
    std::function<bool(const LaunchOptions&)> check;
    const char* what;
};

// Widescreen adds its value on both sides of 240, so 120 gives 240 + 2 * 120 = 480. Out-of-range
// numbers are not treated alike: fullscreen 7 becomes 2 and an oversized frame count becomes
// INT32_MAX, while an unreadable crc is accepted as 0.
TEST(CommandLine, AcceptedValues) {
    const Accepted cases[] = {
        {{"--fullscreen"}, [](auto& o) { return o.fullscreen == 1; }, "fullscreen flag"},
        {{"--fullscreen=0"}, [](auto& o) { return o.fullscreen == 0; }, "fullscreen=0"},
        {{"--fullscreen=7"}, [](auto& o) { return o.fullscreen == 2; }, "fullscreen clamps high"},
        {{"--fullscreen=-3"}, [](auto& o) { return o.fullscreen == 0; }, "fullscreen clamps low"},
        {{"--widescreen", "0"}, [](auto& o) { return o.view_width == 240; }, "widescreen 0"},
        {{"--widescreen", "120"}, [](auto& o) { return o.view_width == 480; }, "widescreen 120"},
        {{"--view-width", "0x100"}, [](auto& o) { return o.view_width == 256; }, "hex view width"},
        {{"--linear-filter", "5"}, [](auto& o) { return o.linear_filter; }, "linear any integer"},
        {{"--gyro-sensitivity", "0.25"}, [](auto& o) { return o.gyro_sensitivity == 0.25f; }, "gyro low end"},
        {{"--gyro-sensitivity", "4"}, [](auto& o) { return o.gyro_sensitivity == 4.0f; }, "gyro high end"},
        {{"--volume", "0"}, [](auto& o) { return o.volume == 0; }, "volume 0"},
        {{"--tcp", "0"}, [](auto& o) { return o.tcp_port == 0 && o.quiet; }, "tcp 0 stays off"},
        {{"--rom-sha1", "ABCDEF"}, [](auto& o) { return o.rom_sha1 == "abcdef"; }, "sha1 lower-cased"},
        {{"--rom-crc32", "zz"}, [](auto& o) { return o.rom_crc32 == 0; }, "unreadable crc is 0"},
        {{"--rom-crc32", "0x1A2B"}, [](auto& o) { return o.rom_crc32 == 0x1A2B; }, "hex crc"},
        {{"--window"}, [](auto& o) { return o.window && o.window_set && o.quiet; }, "window sets quiet"},
        {{"--no-window"}, [](auto& o) { return !o.window && o.window_set && !o.quiet; }, "no-window keeps quiet"},
        {{"--steps", "5", "--steps", "9"}, [](auto& o) { return o.steps == 9 && o.steps_set; }, "later wins"},
        {{"other.toml"}, [](auto& o) { return o.config_path == "game.toml"; }, "positional ignored by parser"},
        {{"--internal-resolution", "128"}, [](auto& o) { return o.internal_resolution == 128 && o.internal_resolution_set; }, "resolution 128"},
        {{"--bios-hle", "--no-bios-skip-intro"}, [](auto& o) { return o.bios_hle && o.bios_skip_intro == 0; }, "bios flags"},
        {{"--frames", "99999999999"}, [](auto& o) { return o.frames == INT32_MAX; }, "integer clamps"},
        {{"-h", "--help"}, [](auto&) { return true; }, "help ignored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = parse(c.args);
        // On a failure the parser's own message is printed, beside the case name from the trace.
        EXPECT_TRUE(p.ok) << p.error;
        EXPECT_TRUE(c.check(p.options));
    }
}

struct Rejected {
    std::vector<const char*> args;
    const char* error;
};

// The widescreen value 1073741704 is the first to overflow: 240 + 2 * 1073741704 is 2147483648,
// one above INT32_MAX. An option takes the next argument as its value even if that begins with
// dashes, so "--view-width --scale" gives the range error; "missing value" needs the list to end.
// The nan case matters because NaN compares false with both limits, so a test for "too low or too
// high" alone would let it through.
TEST(CommandLine, RejectedValuesGiveTheirTexts) {
    const Rejected cases[] = {
        {{"--fullscreen="}, "invalid --fullscreen value (expected 0..2)"},
        {{"--fullscreen=a"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--widescreen", "-1"}, "invalid --widescreen value (expected >= 0)"},
        {{"--widescreen", "1073741704"}, "invalid --widescreen value (expected >= 0)"},
        {{"--view-width", "239"}, "invalid --view-width value (expected >= 240)"},
        {{"--view-width", "--scale"}, "invalid --view-width value (expected >= 240)"},
        {{"--sharp-filter", "5"}, "invalid --sharp-filter value (expected 0 or 1)"},
        {{"--affine-filter", "2"}, "invalid --affine-filter value (expected 0 or 1)"},
        {{"--linear-filter", "x"}, "invalid --linear-filter value (expected 0 or 1)"},
        {{"--gyro-sensitivity", "0.2499"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "4.01"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "nan"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "inf"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "1x"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--volume", "-1"}, "invalid --volume value (expected 0..100)"},
        {{"--volume", "101"}, "invalid --volume value (expected 0..100)"},
        {{"--tcp-observe", "0"}, "invalid --tcp-observe port"},
        {{"--tcp-observe", "65536"}, "invalid --tcp-observe port"},
        {{"--internal-resolution", "0"}, "--internal-resolution must be from 1 through 128"},
        {{"--steps"}, "missing value for --steps"},
        {{"--config"}, "missing value for --config"},
        {{"--steps", "ten"}, "invalid --steps value"},
        {{"--frames", ""}, "invalid --frames value"},
        {{"--scale", "3x"}, "invalid --scale value"},
        {{"--tcp", "port"}, "invalid --tcp value"},
        {{"--tcp", "70000"}, "invalid --tcp value"},
        {{"--tcp", "-1"}, "invalid --tcp value"},
        {{""}, "unknown argument "},
        {{"-x"}, "unknown argument -x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok);
        // The whole text is compared, so an empty argument must leave the message ending in its
        // space.
        EXPECT_EQ(p.error, c.error);
    }
}

// The parser writes straight into the options, so the 7 is already stored when "x" fails, and the
// failure must not overwrite it.
TEST(CommandLine, RejectedIntegerKeepsThePreviousValue) {
    Parsed p = parse({"--steps", "7", "--steps", "x"});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.options.steps, 7);
}

// Here a positional argument counts as a config path, though the full parser ignores it. The value
// of another option does not: x.gba belongs to --rom. A closing --config without a value leaves
// the default.
TEST(CommandLine, ConfigPathPreScanTakesTheLastHit) {
    EXPECT_EQ(scanned_config({}), "game.toml");
    EXPECT_EQ(scanned_config({"other.toml"}), "other.toml");
    EXPECT_EQ(scanned_config({"A", "B"}), "B");
    EXPECT_EQ(scanned_config({"--config", "A", "B"}), "B");
    EXPECT_EQ(scanned_config({"B", "--config", "A"}), "A");
    EXPECT_EQ(scanned_config({"--rom", "x.gba"}), "game.toml");
    EXPECT_EQ(scanned_config({"--quiet", "--config"}), "game.toml");
}

} // namespace
