#include "diagnostics/replay_segment.hpp"

namespace tolvane::debug {
namespace {

const std::string& or_unknown(const std::string& text) {
    static const std::string unknown = "unknown";
    return text.empty() ? unknown : text;
}

} // namespace

std::string replay_segment_name(const std::string& prefix, uint32_t segment) {
    char number[32];
    std::snprintf(number, sizeof number, "-%06u.replay", segment);
    return prefix + number;
}

std::string replay_header_text(const ReplayConfig& config, uint32_t segment, int64_t unix_seconds) {
    return "TOLVANE-REPLAY 1\nBUILD " + or_unknown(config.revision) + " " + or_unknown(config.fingerprint) + " " +
           or_unknown(config.title) + "\nROM " + or_unknown(config.rom_sha1) + "\nSEGMENT " +
           std::to_string(segment) + " " + std::to_string(unix_seconds) + "\n";
}

ReplaySegmentReader::~ReplaySegmentReader() { replay_files_close(*this); }

void replay_files_close(ReplaySegmentReader& reader) {
    if (reader.replay_file) std::fclose(reader.replay_file);
    if (reader.checkpoint_file) std::fclose(reader.checkpoint_file);
    reader.replay_file = nullptr;
    reader.checkpoint_file = nullptr;
}

namespace {

// The next line whole, whatever its length; false at the end of the file.
bool read_raw_line(std::FILE* file, std::string& line) {
    line.clear();
    char buffer[512];
    bool read_any = false;
    while (std::fgets(buffer, sizeof buffer, file)) {
        read_any = true;
        line += buffer;
        if (line.back() == '\n') break;
    }
    return read_any;
}

void trim_line_end(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

} // namespace

ReplayLine replay_read_line(ReplaySegmentReader& reader, std::string& line) {
    line.clear();
    if (!reader.replay_file) return ReplayLine::end;
    if (!read_raw_line(reader.replay_file, line)) return ReplayLine::end;
    // The writer ends every record with a line feed.
    const bool ended = line.back() == '\n';
    trim_line_end(line);
    if (!line.empty()) return ended ? ReplayLine::line : ReplayLine::truncated;
    // An empty line ends the segment's reading when only empty lines follow;
    // a record after it is not skipped unread.
    std::string rest;
    while (read_raw_line(reader.replay_file, rest)) {
        trim_line_end(rest);
        if (!rest.empty()) return ReplayLine::empty;
    }
    return ReplayLine::end;
}

} // namespace tolvane::debug
