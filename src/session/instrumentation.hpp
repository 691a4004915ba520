#pragma once
// Reading the session's optional instrumentation from its texts: launch-time
// cheats (TOLVANE_CHEATS), the key-input trace file, the assist script
// (TOLVANE_ASSIST_SCRIPT) and the rewind history size. Nothing here prints:
// each result carries the lines the session writes to standard error, without
// their line end.
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A guest RAM write the frame-start hook repeats every frame, lowest byte
// first. The address lies wholly inside EWRAM or IWRAM with its count bytes.
struct LaunchCheat {
    uint32_t address;
    uint32_t count;  // 1, 2 or 4
    uint32_t value;
};

struct LaunchCheats {
    std::vector<LaunchCheat> cheats;
    std::vector<std::string> messages;
};

// Entries "address:width:value" (hexadecimal, decimal bits, hexadecimal)
// separated by ";". An empty text gives nothing and no messages.
LaunchCheats parse_launch_cheats(std::string_view text);

// Key-input trace: two header lines, then "frame,0xKEYS" per change of the
// active-low key state (10 bits).
constexpr const char* kKeyInputTraceHeader = "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n";

struct KeyInputEvent {
    uint64_t frame;
    uint16_t keys;
};

struct KeyInputTrace {
    std::vector<KeyInputEvent> events;  // frames never decrease
    std::string error;                  // empty when the trace is usable
};

// Creates (truncates) the trace file and writes and flushes its header; null
// when the file cannot be created or written.
std::FILE* create_key_input_trace(const std::string& path);
// One record line, "\n" included.
std::string format_key_input_record(uint64_t frame, uint32_t keys);
// Reads a whole trace; path names it in the error texts.
KeyInputTrace read_key_input_trace(std::istream& in, const std::string& path);
KeyInputTrace read_key_input_trace_file(const std::string& path);

enum : int32_t {
    kAssistFastForwardOn = 0,
    kAssistFastForwardOff = 1,
    kAssistSaveSlot = 2,
    kAssistLoadSlot = 3,
    kAssistRewind = 4,
};

struct AssistEvent {
    uint64_t frame;    // counted in host-services pump calls
    int32_t kind;
    int32_t slot;      // 1..10 for save and load, else 0
    std::string text;  // the action as written
};

struct AssistScript {
    std::vector<AssistEvent> events;  // in script order
    std::string error;                // empty when the script is usable
};

// Entries "frame:action" separated by ";" (a trailing ";" ends the list);
// actions fast_on, fast_off, rewind, save1..save10, load1..load10.
AssistScript parse_assist_script(std::string_view text);

struct RewindParameters {
    uint64_t interval;  // frames between captures
    uint64_t limit;     // captures kept; 0 when rewind is off
};

// From the descriptor's rewind_interval (0 counting as 1) and rewind_seconds.
RewindParameters rewind_parameters(uint32_t rewind_interval, uint32_t rewind_seconds);

} // namespace tolvane
