// The key-input trace reader: an accepted trace holds key states below 1024
// at frames that never go back; a refused one names its line.
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "session/instrumentation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const tolvane::KeyInputTrace trace = tolvane::read_key_input_trace(in, "trace.txt");
    if (!trace.error.empty()) {
        fuzz::require(trace.events.empty(), "a refused trace has no events");
        return 0;
    }
    fuzz::require(!trace.events.empty(), "an accepted trace has events");
    for (size_t i = 0; i < trace.events.size(); ++i) {
        fuzz::require(trace.events[i].keys < 1024, "key states fit the keypad");
        if (i) fuzz::require(trace.events[i - 1].frame <= trace.events[i].frame, "frames never go back");
    }
    // What the writer makes of the events reads back the same.
    std::string written;
    for (const auto& event : trace.events) written += tolvane::format_key_input_record(event.frame, event.keys);
    std::istringstream again(written);
    const tolvane::KeyInputTrace reread = tolvane::read_key_input_trace(again, "trace.txt");
    fuzz::require(reread.error.empty() && reread.events.size() == trace.events.size(), "written events read back");
    for (size_t i = 0; i < trace.events.size(); ++i)
        fuzz::require(reread.events[i].frame == trace.events[i].frame && reread.events[i].keys == trace.events[i].keys,
                      "written events read back unchanged");
    return 0;
}
