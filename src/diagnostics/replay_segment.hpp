#pragma once
// Replay segment files: the names, the four header lines and line reading.
// A segment is a text file of one-line records beside a ".state" file of
// checkpoint blobs; every line ends with a single line feed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/replay_host.hpp"

namespace tolvane::debug {

// prefix + "-%06u.replay"
std::string replay_segment_name(const std::string& prefix, uint32_t segment);

// The four header lines, each ending in a line feed.
std::string replay_header_text(const ReplayConfig& config, uint32_t segment, int64_t unix_seconds);

// The verifier's view of one recording.
struct ReplaySegmentReader {
    std::string prefix;
    uint32_t segment = 0;
    std::FILE* replay_file = nullptr;
    std::FILE* checkpoint_file = nullptr;
    bool expect_checkpoint = true;
    bool gap = true;
    bool checkpoint_ready = false;
    char checkpoint_tag = 'C';
    std::vector<uint8_t> checkpoint_blob;
    uint64_t checkpoint_frame = 0;
    uint32_t checkpoint_segment = 0;
    std::string scheduling_text;
    std::string native_text;
    bool native_full = false;
    bool native_added = false;

    ReplaySegmentReader() = default;
    ReplaySegmentReader(const ReplaySegmentReader&) = delete;
    ReplaySegmentReader& operator=(const ReplaySegmentReader&) = delete;
    ~ReplaySegmentReader();
};

enum class ReplayLine {
    line,       // a line, its line feed and carriage returns removed
    end,        // no file, the end of the file, or empty lines up to it
    empty,      // a line with nothing on it, and records after it
    truncated,  // text the file ends inside of, without its line feed
};

// Reads the next line of the segment file whole, whatever its length.
ReplayLine replay_read_line(ReplaySegmentReader& reader, std::string& line);
void replay_files_close(ReplaySegmentReader& reader);

} // namespace tolvane::debug
