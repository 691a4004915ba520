/*
 * Checks the parsers behind the launch-time instrumentation: cheats, key input traces, Assist
 * scripts and the rewind history size. They differ in how they take bad input. The cheat parser
 * drops the bad entry, reports it and keeps the others, while the trace and script parsers stop
 * with an error and return no events. The trace tests also go through real files, from creation
 * and record writing to reading back.
 */
#include "session/instrumentation.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvane {

// Stands in tolvane itself, not in the unnamed namespace below, because the comparison of two
// vectors runs inside std and finds this operator only through the namespace of LaunchCheat.
bool operator==(const LaunchCheat& a, const LaunchCheat& b) {
    return a.address == b.address && a.count == b.count && a.value == b.value;
}

namespace {

namespace fs = std::filesystem;

TEST(LaunchCheats, KeepsRamWritesAndReportsTheRest) {
    // Addresses are hexadecimal without a prefix, and the width in bits becomes a count in bytes,
    // 16 to 2. The empty entry between the semicolons is skipped without a message. The last one
    // starts on the final IWRAM byte, so its second byte would fall outside.
    LaunchCheats r = parse_launch_cheats("2000000:16:1;;3007FFF:16:1");
    EXPECT_EQ(std::vector<LaunchCheat>({{0x02000000, 2, 1}}), r.cheats);
    EXPECT_EQ(std::vector<std::string>({"[tolvane:runtime] cheat outside RAM ignored: 3007FFF:16:1",
                                        "[tolvane:runtime] cheats=ENABLED count=1 (validation only)"}),
              r.messages);

    // An empty list gives no summary line either, unlike a list whose entries were all rejected.
    EXPECT_TRUE(parse_launch_cheats("").messages.empty());
}

// The whole write must fit, not just its first byte: 203FFFC plus 4 bytes ends exactly at 2040000,
// the end of EWRAM, while 203FFFD plus 4 runs one byte over.
TEST(LaunchCheats, EntryTable) {
    struct Case {
        const char* entry;
        const char* rejected;  // null: kept
        LaunchCheat kept;
    } cases[] = {
        {"203FFFC:32:DEADBEEF", nullptr, {0x0203FFFC, 4, 0xDEADBEEF}},  // last EWRAM word
        {"3007FFF:8:7f", nullptr, {0x03007FFF, 1, 0x7F}},              // last IWRAM byte
        {"0x2000010:8:0x12", nullptr, {0x02000010, 1, 0x12}},
        {"203FFFD:32:1", "outside RAM", {}},
        {"1FFFFFF:8:1", "outside RAM", {}},
        {"2040000:8:1", "outside RAM", {}},
        {"3008000:8:1", "outside RAM", {}},
        {"6000000:16:1", "outside RAM", {}},
        // address + count would wrap past zero
        {"FFFFFFFF:32:1", "outside RAM", {}},
        {"FFFFFFFFFFFFFFFF:8:1", "outside RAM", {}},
        {"2000000:12:1", "invalid", {}},
        {"2000000:0:1", "invalid", {}},
        {"2000000:16", "invalid", {}},
        {"cheat", "invalid", {}},
        {":16:1", "invalid", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        LaunchCheats r = parse_launch_cheats(c.entry);
        // The summary line is present in both cases; a rejected entry puts its reason before it.
        ASSERT_EQ(c.rejected ? 2u : 1u, r.messages.size());
        if (c.rejected) {
            EXPECT_TRUE(r.cheats.empty());
            // The std::string makes this a comparison of text; two plain pointers would compare
            // addresses.
            const std::string expected = std::string("invalid") == c.rejected
                                             ? "[tolvane:runtime] invalid cheat ignored: "
                                             : "[tolvane:runtime] cheat outside RAM ignored: ";
            EXPECT_EQ(expected + c.entry, r.messages[0]);
            EXPECT_EQ("[tolvane:runtime] cheats=ENABLED count=0 (validation only)", r.messages[1]);
        } else {
            EXPECT_EQ(std::vector<LaunchCheat>{c.kept}, r.cheats);
        }
    }
}

TEST(KeyInputTrace, HeaderAndRecordsReadBack) {
    // The process id keeps test runs going on at the same time from sharing the file.
    const fs::path path = fs::path(HARROWFEN_TEST_BINARY_DIR) / ("keyinput_" + std::to_string(::getpid()) + ".txt");
    std::FILE* file = create_key_input_trace(path.string());
    ASSERT_NE(nullptr, file);
    std::fputs(format_key_input_record(0, 0x3FF).c_str(), file);
    // Keys are active low: 0x3FF is nothing pressed, and 0x3FE has bit 0 low, the A button. The
    // frame is the largest 64-bit value, which must survive both writing and reading.
    std::fputs(format_key_input_record(18446744073709551615ull, 0x3FE).c_str(), file);
    // Closing flushes the records; the reads below would otherwise miss them.
    std::fclose(file);

    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("# tolvane-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n18446744073709551615,0x03FE\n", text);

    KeyInputTrace trace = read_key_input_trace_file(path.string());
    EXPECT_EQ("", trace.error);
    ASSERT_EQ(2u, trace.events.size());
    EXPECT_EQ(18446744073709551615ull, trace.events[1].frame);
    EXPECT_EQ(0x3FE, trace.events[1].keys);
    fs::remove(path);

    // The file was just removed, so the same path now serves as the missing one, and below it as a
    // parent folder that does not exist.
    EXPECT_EQ("[tolvane:runtime] could not open input trace " + path.string(),
              read_key_input_trace_file(path.string()).error);
    EXPECT_EQ(nullptr, create_key_input_trace((path / "sub").string()));

    // A FIFO (which would wait for a writer) and a device that never ends
    // are refused unread.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (const std::string& special : {path.string(), std::string("/dev/zero")})
        EXPECT_EQ("[tolvane:runtime] input trace is not a regular file: " + special,
                  read_key_input_trace_file(special).error);
    fs::remove(path);
}

// Frames may repeat but not go back, and keys need the 0x prefix and must fit ten bits, so 0x400
// is refused. One bad line also discards the good ones before it: "5,0x3FF" followed by an
// oversized frame leaves 0 events. The name "t.txt" appears only in the error for a trace without
// events.
TEST(KeyInputTrace, LinesTable) {
    struct Case {
        const char* text;
        std::string error;  // empty: accepted
        size_t events;
    } cases[] = {
        {"200,0x3FF\n200,0x3FE\n", "", 2},  // equal frames
        {"# comment\n\n10,0x3ff\r\n\r\n# more\n12,0x0\n", "", 2},
        {"10,0x3FF", "", 1},  // no final line end
        {"200,0x3FF\n100,0x3FE\n", "[tolvane:runtime] invalid input trace line: 100,0x3FE", 0},
        {"10,0x400\n", "[tolvane:runtime] invalid input trace line: 10,0x400", 0},
        {"10,3FF\n", "[tolvane:runtime] invalid input trace line: 10,3FF", 0},
        {" # not a comment\n", "[tolvane:runtime] invalid input trace line:  # not a comment", 0},
        {"frame,keys\n", "[tolvane:runtime] invalid input trace line: frame,keys", 0},
        // Frames are decimal numbers that fit 64 bits; no sign, no wrap-around.
        {"18446744073709551615,0x3FF\n", "", 1},
        {"-1,0x3FF\n", "[tolvane:runtime] invalid input trace line: -1,0x3FF", 0},
        {"-18446744073709551615,0x3FF\n", "[tolvane:runtime] invalid input trace line: -18446744073709551615,0x3FF", 0},
        {"18446744073709551616,0x3FF\n", "[tolvane:runtime] invalid input trace line: 18446744073709551616,0x3FF", 0},
        {"5,0x3FF\n99999999999999999999999,0x3FF\n",
         "[tolvane:runtime] invalid input trace line: 99999999999999999999999,0x3FF", 0},
        {"+5,0x3FF\n", "[tolvane:runtime] invalid input trace line: +5,0x3FF", 0},
        {"# tolvane-keyinput-v1\n# frame,keyinput_active_low\n", "[tolvane:runtime] input trace has no events: t.txt",
         0},
        {"", "[tolvane:runtime] input trace has no events: t.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        KeyInputTrace trace = read_key_input_trace(in, "t.txt");
        EXPECT_EQ(c.error, trace.error);
        EXPECT_EQ(c.events, trace.events.size());
    }
}

TEST(AssistScript, ReadsEventsInOrder) {
    // One semicolon after the last event is allowed, and two events on frame 60 keep their written
    // order. Events that take no slot report slot 0.
    AssistScript s = parse_assist_script("1:fast_on;60:save10;60:load1;90:rewind;120:fast_off;");
    EXPECT_EQ("", s.error);
    ASSERT_EQ(5u, s.events.size());
    struct Expected {
        uint64_t frame;
        int32_t kind, slot;
        const char* text;
    } expected[] = {{1, kAssistFastForwardOn, 0, "fast_on"}, {60, kAssistSaveSlot, 10, "save10"},
                    {60, kAssistLoadSlot, 1, "load1"},       {90, kAssistRewind, 0, "rewind"},
                    {120, kAssistFastForwardOff, 0, "fast_off"}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[i].frame, s.events[i].frame);
        EXPECT_EQ(expected[i].kind, s.events[i].kind);
        EXPECT_EQ(expected[i].slot, s.events[i].slot);
        EXPECT_EQ(expected[i].text, s.events[i].text);
    }
}

// Frames start at 1 and may not go back, and slots run from 1 to 10. The error quotes the
// offending event alone, so "90:fast_on;60:fast_off" reports the second. An empty event is an
// error too, even at the end: "10:fast_on;;" fails with nothing after the colon.
TEST(AssistScript, RejectsTheFirstBadEvent) {
    struct Case {
        const char* script;
        const char* bad;
    } cases[] = {
        {"0:fast_on", "0:fast_on"},
        {"60:save11", "60:save11"},
        {"60:save", "60:save"},
        {"60:save0", "60:save0"},
        {"60:load 3", "60:load 3"},
        {"60:save3x", "60:save3x"},
        {"60:pause", "60:pause"},
        {"60 :fast_on", "60 :fast_on"},
        {"+60:fast_on", "+60:fast_on"},
        {"-1:fast_on", "-1:fast_on"},
        {":fast_on", ":fast_on"},
        {"fast_on", "fast_on"},
        {"99999999999999999999:fast_on", "99999999999999999999:fast_on"},
        {"90:fast_on;60:fast_off", "60:fast_off"},
        {"10:fast_on;;20:fast_off", ""},
        {"10:fast_on;;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        AssistScript s = parse_assist_script(c.script);
        EXPECT_EQ(std::string("[tolvane:runtime] invalid Assist script event: ") + c.bad, s.error);
        EXPECT_TRUE(s.events.empty());
    }
}

// The limits are seconds times 60 frames, divided by the interval and rounded up, plus one
// capture. For interval 7 and 1 second, 60 / 7 rounds up to 9 and the limit is 10. An interval of
// 0 is taken as 1, and 0 seconds gives a limit of 0, without the extra capture.
TEST(Rewind, HistoryHoldsTheSecondsInCaptures) {
    struct Case {
        uint32_t interval, seconds;
        uint64_t expect_interval, expect_limit;
    } cases[] = {
        {0, 0, 1, 0}, {4, 0, 4, 0}, {0, 10, 1, 601}, {1, 10, 1, 601}, {4, 10, 4, 151}, {7, 1, 7, 10}, {255, 255, 255, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " " << c.seconds);
        RewindParameters p = rewind_parameters(c.interval, c.seconds);
        EXPECT_EQ(c.expect_interval, p.interval);
        EXPECT_EQ(c.expect_limit, p.limit);
    }
}

} // namespace
} // namespace tolvane
