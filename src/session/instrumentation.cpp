/*
 * Turns the optional instrumentation texts of a session into plain values and holds no state
 * between calls. Cheats and assist scripts share one splitter at ";", and assist numbers go
 * through a strict decimal reader, while trace lines are read one by one from a stream. The
 * parsers differ in how they take bad input: a bad cheat entry is dropped with a message and the
 * rest stay, but one bad trace line or script entry empties the whole result and sets its error.
 * Callers therefore look at the error before using events.
 */
#include "session/instrumentation.hpp"

#include <charconv>
#include <optional>
#include <sstream>

#include "common/file_io.hpp"

namespace tolvane {

namespace {

// Guest RAM a launch-time cheat may write: EWRAM and IWRAM.
struct RamRange {
    // The end is exclusive: a write may finish exactly at it.
    uint64_t base, end;
};
constexpr RamRange kCheatRam[] = {{0x02000000, 0x02040000}, {0x03000000, 0x03008000}};

// Pieces between ";" separators, empty ones included.
std::vector<std::string_view> split_entries(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // "a;;b" gives "a", "" and "b", and an empty text gives one empty piece. The pieces are views
    // into the caller's text, which has to outlive them.
    for (;;) {
        size_t end = text.find(';', start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// A decimal number made of digits only, filling the whole text.
std::optional<uint64_t> whole_decimal(std::string_view text) {
    uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Overflow past 64 bits comes back in ec; the end check refuses "12x", where reading stops at
    // the "x". Leading zeros pass, so "007" is 7.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Relies on count being 1, 2 or 4, so ram.end - count cannot go below the base. At 0x0203FFFE two
// bytes fit, since the last allowed start is 0x0203FFFE, but four do not, since it is then
// 0x0203FFFC.
bool inside_cheat_ram(uint64_t address, uint32_t count) {
    // Compared without forming address + count, which could wrap past zero.
    for (const RamRange& ram : kCheatRam)
        if (address >= ram.base && address <= ram.end - count) return true;
    return false;
}

// The action of an assist event; false for anything else.
bool parse_assist_action(std::string_view action, AssistEvent& event) {
    static constexpr struct {
        std::string_view name;
        int32_t kind;
    } kPlain[] = {{"fast_on", kAssistFastForwardOn}, {"fast_off", kAssistFastForwardOff}, {"rewind", kAssistRewind}};
    for (const auto& plain : kPlain) {
        if (action == plain.name) {
            event.kind = plain.kind;
            event.slot = 0;
            return true;
        }
    }
    static constexpr struct {
        std::string_view prefix;
        int32_t kind;
    } kSlotted[] = {{"save", kAssistSaveSlot}, {"load", kAssistLoadSlot}};
    for (const auto& slotted : kSlotted) {
        // substr shortens itself to the text, so an action shorter than the prefix just fails to
        // match.
        if (action.substr(0, slotted.prefix.size()) != slotted.prefix) continue;
        std::optional<uint64_t> slot = whole_decimal(action.substr(slotted.prefix.size()));
        // "save10" leaves "10" and passes; "save", "save0" and "save11" end here. The event is
        // written only after this check, so a refused action leaves it untouched.
        if (!slot || *slot < 1 || *slot > 10) return false;
        event.kind = slotted.kind;
        event.slot = int32_t(*slot);
        return true;
    }
    return false;
}

} // namespace

LaunchCheats parse_launch_cheats(std::string_view text) {
    LaunchCheats result;
    if (text.empty()) return result;
    for (std::string_view piece : split_entries(text)) {
        if (piece.empty()) continue;
        // sscanf needs a terminated string, which a view into the middle of the text is not.
        const std::string entry(piece);
        unsigned long address = 0, width = 0, value = 0;
        if (std::sscanf(entry.c_str(), "%lx:%lu:%lx", &address, &width, &value) < 3 ||
            (width != 8 && width != 16 && width != 32)) {
            result.messages.push_back("[tolvane:runtime] invalid cheat ignored: " + entry);
            continue;
        }
        // "02000000:16:1234" arrives here with width 16, giving count 2 for address 0x02000000 and
        // value 0x1234.
        const uint32_t count = uint32_t(width / 8);
        if (!inside_cheat_ram(address, count)) {
            result.messages.push_back("[tolvane:runtime] cheat outside RAM ignored: " + entry);
            continue;
        }
        // The range check has already put the address below 0x03008000, so narrowing it loses
        // nothing.
        result.cheats.push_back({uint32_t(address), count, uint32_t(value)});
    }
    // Comes after the messages about single entries, and also appears with count=0 when no entry
    // of a non-empty text was accepted.
    result.messages.push_back("[tolvane:runtime] cheats=ENABLED count=" + std::to_string(result.cheats.size()) +
                              " (validation only)");
    return result;
}

std::FILE* create_key_input_trace(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return nullptr;
    // The header may sit in the stdio buffer after fputs, so the flush is what brings a write
    // error to light here. On success the open file passes to the caller, who has to close it.
    if (std::fputs(kKeyInputTraceHeader, file) < 0 || std::fflush(file) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

std::string format_key_input_record(uint64_t frame, uint32_t keys) {
    // The longest record takes 33 bytes with its terminator: 20 digits, ",0x", 8 hex digits and
    // the line end.
    char line[64];
    std::snprintf(line, sizeof line, "%llu,0x%04X\n", static_cast<unsigned long long>(frame), keys);
    return line;
}

KeyInputTrace read_key_input_trace(std::istream& in, const std::string& path) {
    KeyInputTrace trace;
    std::string line;
    while (std::getline(in, line)) {
        // A trace written with CRLF line ends reads like one written with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The header lines begin with "#" and are skipped here like any other comment, so a trace
        // without them reads just as well.
        if (line.empty() || line[0] == '#') continue;
        // The frame is plain decimal digits within 64 bits: a sign or an
        // overflow would silently wrap or saturate under %llu.
        const size_t comma = line.find(',');
        const char* frame_end = line.data() + (comma == std::string::npos ? line.size() : comma);
        uint64_t frame = 0;
        const auto [frame_stop, frame_error] = std::from_chars(line.data(), frame_end, frame);
        unsigned int keys = 0;
        // The comma test comes first because the sscanf start is worked out from it. Keys stop at
        // 0x3FF, the ten key bits. A frame equal to the one before is accepted; only a step
        // backwards fails.
        if (comma == std::string::npos || frame_error != std::errc() || frame_stop != frame_end ||
            std::sscanf(line.c_str() + comma + 1, "0x%x", &keys) != 1 || keys >= 1024 ||
            (!trace.events.empty() && frame < trace.events.back().frame)) {
            // Events read before the bad line are dropped too, so a caller never replays half a
            // trace.
            trace.events.clear();
            trace.error = "[tolvane:runtime] invalid input trace line: " + line;
            return trace;
        }
        trace.events.push_back({frame, uint16_t(keys)});
    }
    if (trace.events.empty()) trace.error = "[tolvane:runtime] input trace has no events: " + path;
    return trace;
}

KeyInputTrace read_key_input_trace_file(const std::string& path) {
    // Regular files only, opened without blocking: a FIFO would wait for a
    // writer and a device such as /dev/zero never ends.
    std::vector<uint8_t> bytes;
    const FileRead read = read_regular_file(path, kWholeFileLimit, bytes);
    if (!read.ok()) {
        KeyInputTrace trace;
        trace.error = read.status == FileReadStatus::not_regular ? "[tolvane:runtime] input trace is not a regular file: " + path
                      : read.status == FileReadStatus::too_large ? "[tolvane:runtime] input trace too large: " + path
                                                                 : "[tolvane:runtime] could not open input trace " + path;
        return trace;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return read_key_input_trace(in, path);
}

AssistScript parse_assist_script(std::string_view text) {
    AssistScript script;
    if (text.empty()) return script;
    std::vector<std::string_view> pieces = split_entries(text);
    // "60:save1;" splits into the entry and an empty piece, which goes. Only one is removed:
    // "60:save1;;" still holds an empty entry and is refused, as is ";" alone.
    if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();  // a trailing ";" ends the list
    for (std::string_view entry : pieces) {
        AssistEvent event{};
        const size_t colon = entry.find(':');
        // Without a colon the frame stays empty, which makes ordered false, so colon + 1 is never
        // used as a position below.
        std::optional<uint64_t> frame =
            colon == std::string_view::npos ? std::nullopt : whole_decimal(entry.substr(0, colon));
        // Frames count from 1 and may repeat, so several actions can share a frame and keep their
        // written order.
        const bool ordered = frame && *frame >= 1 && (script.events.empty() || *frame >= script.events.back().frame);
        if (!ordered || !parse_assist_action(entry.substr(colon + 1), event)) {
            script.events.clear();
            script.error = "[tolvane:runtime] invalid Assist script event: " + std::string(entry);
            return script;
        }
        event.frame = *frame;
        event.text = std::string(entry.substr(colon + 1));
        script.events.push_back(std::move(event));
    }
    return script;
}

RewindParameters rewind_parameters(uint32_t rewind_interval, uint32_t rewind_seconds) {
    // Also keeps the division below from dividing by zero.
    const uint64_t interval = rewind_interval == 0 ? 1 : rewind_interval;
    // Rounds 60 frames per second of history up to whole intervals, then adds one capture, since n
    // intervals lie between n + 1 captures. Interval 7 and 1 second give 66 / 7 = 9, so 10
    // captures spanning 63 frames. The 60ull makes the product 64 bits wide, so large second
    // counts do not wrap.
    const uint64_t limit = rewind_seconds == 0 ? 0 : (interval + 60ull * rewind_seconds - 1) / interval + 1;
    return {interval, limit};
}

} // namespace tolvane
