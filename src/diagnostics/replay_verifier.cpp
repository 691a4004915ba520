// Verification: the run starts from a segment's first checkpoint, every
// recorded input is applied at its frame and every frame's fingerprint is
// compared with the recorded one. One verdict per run: all frames matched,
// the first divergence with the regions that differ, or the recording's
// own defect.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "common/file_io.hpp"
#include "common/xxh64.hpp"
#include "diagnostics/replay_recorder.hpp"

namespace tolvane::debug {
namespace {

// Replays a recording against the live machine and stops at the first thing that does not agree.
// replay_diagnostic_main opens the starting segment; after that the host alternates two calls:
// replay_verify_run reads records up to the next input and applies it, and
// replay_verify_fingerprint, once that frame has run, reads the record behind it and compares.
// Checkpoint, scheduling, native-code and gap records only leave state in the segment reader,
// which the next input record uses up. The flag fingerprint_due links the two calls, and failed or
// finished turns both into no-ops.
std::string rest_of(const std::string& line) { return line.size() > 2 ? line.substr(2) : std::string(); }

const char* place_name(char site) { return site == 'h' ? "present hook" : "runner loop"; }

// A later segment of the recording than `segment` exists on disk.
bool later_segment_exists(const std::string& prefix, uint32_t segment) {
    namespace fs = std::filesystem;
    // Segment names are the stem, a dash, six digits and ".replay", so a match is exactly 13
    // characters longer than the base. With base "run-" the name "run-000005.replay" has 17
    // characters and passes, while "run-000005.replay.state" is too long and is skipped.
    const fs::path stem(prefix);
    const std::string base = stem.filename().string() + "-";
    std::error_code ec;
    // The error_code overloads keep a directory that cannot be listed from throwing; the loop then
    // ends and the answer is false.
    for (fs::directory_iterator it(stem.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != base.size() + 13 || name.compare(0, base.size(), base) != 0 ||
            name.compare(name.size() - 7, 7, ".replay") != 0)
            continue;
        const std::string digits = name.substr(base.size(), 6);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::strtoul(digits.c_str(), nullptr, 10) > segment) return true;
    }
    return false;
}

struct InputRecord {
    unsigned long long frame = 0;
    DiagnosticFrameInput input;
    char site = 0;
};

// Fills the record from one line and accepts it only when all twelve fields convert and pass the
// range checks. On false, out may be partly written, since the frame number is scanned straight
// into it.
bool parse_input_record(const std::string& line, InputRecord& out) {
    unsigned keys = 0, width = 0, height = 0, left = 0, right = 0, top = 0, bottom = 0;
    int gyro = 0, solar = 0;
    long long rtc = 0;
    char site = 0;
    if (std::sscanf(line.c_str(), "I %llu %x %d %d %lld %u %u %u %u %u %u %c", &out.frame, &keys, &gyro, &solar, &rtc,
                    &width, &height, &left, &right, &top, &bottom, &site) != 12)
        return false;
    // The view must be exactly 240 by 160 plus its margins. The sums are taken in 64 bits because
    // a 32-bit sum could wrap: left 4294967295 and right 1 would add up to 240 and pass for a
    // width of 240. Once the equality holds, each margin is smaller than the width or height, so
    // the casts to uint16_t below lose nothing.
    if ((site != 'h' && site != 'l') || keys > 0x3FF || solar < -1 || solar > 255 || width < 240 ||
        width > 65535 || height < 160 || height > 65535 || uint64_t(width) != uint64_t(left) + right + 240 ||
        uint64_t(height) != uint64_t(top) + bottom + 160)
        return false;
    DiagnosticFrameInput& in = out.input;
    in.keys = uint16_t(keys);
    in.gyro = gyro;
    in.solar = solar;
    in.rtc_time = rtc;
    in.view_width = uint16_t(width);
    in.view_height = uint16_t(height);
    in.margin_left = uint16_t(left);
    in.margin_right = uint16_t(right);
    in.margin_top = uint16_t(top);
    in.margin_bottom = uint16_t(bottom);
    out.site = site;
    return true;
}

// An empty line with records after it (the writer writes none), or a record
// the file ends inside of.
void report_damaged_line(ReplayRecorder& r, ReplayLine got, const std::string& line) {
    if (got == ReplayLine::empty) return replay_report_failure(r, "unexpected record: (empty line)");
    replay_report_failure(r, "segment " + std::to_string(r.reader->segment) + " is truncated inside a record: " + line);
}

// Ends the run with a success verdict. With ended_normally the recording closed with an E record;
// without it the segments simply ran out, and the last one is named instead. Setting finished
// makes later verify calls return at once.
void finish_matched(ReplayRecorder& r, bool ended_normally) {
    r.finished = true;
    const uint32_t segment = r.reader->segment;
    replay_files_close(*r.reader);
    if (ended_normally) {
        std::fprintf(stderr,
                     "[tolvane:diagnostics] replay MATCHED: all %llu recorded frames reproduced bit-identically; "
                     "the session ended normally\n",
                     static_cast<unsigned long long>(r.matched_frames));
    } else {
        std::fprintf(stderr,
                     "[tolvane:diagnostics] replay MATCHED: all %llu recorded frames reproduced bit-identically "
                     "(last segment %u)\n",
                     static_cast<unsigned long long>(r.matched_frames), segment);
    }
}

// Steps 3 to 7 of an input record.
void handle_input_record(ReplayRecorder& r, const std::string& line, char site) {
    // The order matters here: site check, input, checkpoint, native set and last the frame
    // comparison. The frame counter is only meaningful after a checkpoint load, because the load
    // can move it.
    ReplaySegmentReader& rd = *r.reader;
    InputRecord rec;
    if (!parse_input_record(line, rec)) return replay_report_failure(r, "invalid input record: " + line);
    // With a checkpoint waiting, the site is not compared, as the machine may be about to be
    // replaced by the recorded one. Otherwise, arriving at the other place already means that the
    // run took a different path.
    if (!rd.checkpoint_ready && rec.site != site) {
        return replay_report_failure(r, "FIRST DIVERGENCE: frame " + std::to_string(rec.frame) + " reached at the " +
                                            place_name(site) + " but recorded at the " + place_name(rec.site));
    }
    const ReplayHostCallbacks& cb = r.callbacks;
    cb.apply_input(rec.input);
    if (rd.checkpoint_ready) {
        const bool first = rd.expect_checkpoint;
        rd.checkpoint_ready = false;
        rd.expect_checkpoint = false;
        // A checkpoint is loaded only when its tag is 'R' or when a gap precedes it. A 'C'
        // checkpoint in an unbroken run is read and hash-checked but not loaded, so the machine
        // goes on with its own state and the following fingerprints still test what it computed
        // itself. Loading it there would hide an earlier divergence.
        if (rd.checkpoint_tag == 'R' || rd.gap) {
            std::string error;
            if (!cb.load_machine(rd.checkpoint_blob, error))
                return replay_report_failure(r, "checkpoint does not load in this build: " + error);
            if (!rd.scheduling_text.empty() && !cb.apply_scheduling_record(rd.scheduling_text))
                return replay_report_failure(r, "invalid scheduling record for the checkpoint");
            // Applied a second time because the first application came before the load; the input
            // must also hold for the machine that was just restored.
            cb.apply_input(rec.input);
            cb.request_unwind();
            std::fprintf(stderr, "[tolvane:diagnostics] replay %s checkpoint (segment %u, frame %llu)\n",
                         rd.checkpoint_tag == 'R' && !first ? "restored recorded" : "synchronized to", rd.segment,
                         static_cast<unsigned long long>(cb.frame_counter()));
        }
        // Remembered for the divergence message, which names the last checkpoint passed. The
        // counter is read after a possible load, so it is the frame at which the run continues
        // from here.
        rd.checkpoint_segment = rd.segment;
        rd.checkpoint_frame = cb.frame_counter();
        rd.gap = false;
    } else if (rd.expect_checkpoint) {
        return replay_report_failure(r, "segment " + std::to_string(rd.segment) +
                                            " does not begin with a machine checkpoint");
    }
    // A full list (N) replaces the native set, while additions (O) extend the one now installed.
    // Each addition carries a leading space, so the set "a b" with the text " c" becomes "a b c".
    // An N followed by O records is already complete in native_text and is installed as it stands.
    // A refusal is only a warning, since the fingerprints still decide the verdict.
    if (cb.install_native_set && (rd.native_full || rd.native_added)) {
        std::string keys = rd.native_text;
        if (!rd.native_full) keys = (cb.native_set ? cb.native_set() : std::string()) + rd.native_text;
        std::string error;
        if (!cb.install_native_set(keys, error)) {
            std::fprintf(stderr, "[tolvane:diagnostics] WARNING: %s; native-code coverage differs from the recording\n",
                         error.c_str());
        }
    }
    // Cleared even when no callback took the text, so that a later input record does not install
    // the same additions again.
    rd.native_text.clear();
    rd.native_full = rd.native_added = false;
    // Only an input that lands on its recorded frame arms the fingerprint check. On any other
    // frame a comparison would set two different moments against each other.
    if (cb.frame_counter() == rec.frame) {
        r.fingerprint_due = true;
    } else {
        replay_report_failure(r, "FIRST DIVERGENCE: recorded input for frame " + std::to_string(rec.frame) +
                                     " but the machine reached frame " + std::to_string(cb.frame_counter()));
    }
}

} // namespace

// Records the first failure and ignores the later ones, so the printed verdict is the earliest
// cause. It also works before the run is set up: without a frame_counter callback it prints frame
// 0, and without a reader it closes nothing. Only the files are closed; the reader object stays,
// so references that callers hold to it remain valid.
void replay_report_failure(ReplayRecorder& r, const std::string& text) {
    if (r.failed) return;
    r.failed = true;
    r.fingerprint_due = false;
    const uint64_t frame = r.callbacks.frame_counter ? r.callbacks.frame_counter() : 0;
    std::fprintf(stderr, "[tolvane:diagnostics] replay FAILED at frame %llu: %s\n",
                 static_cast<unsigned long long>(frame), text.c_str());
    std::fflush(stderr);
    if (r.reader) replay_files_close(*r.reader);
}

bool replay_diagnostic_main(ReplayRecorder& r, const std::string& path, const ReplayConfig& config,
                            const ReplayHostCallbacks& callbacks) {
    // Callbacks and reader are put in place before the first check that can fail, because the
    // failure report uses both.
    r.config = config;
    r.callbacks = callbacks;
    r.reader = std::make_unique<ReplaySegmentReader>();
    r.verifying = true;
    std::error_code ec;
    // Later segments are opened by name from this prefix, so an absolute path keeps them reachable
    // if the working directory changes during the run. If it cannot be resolved, the path is used
    // as given.
    std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec) absolute = path;
    // The first group is greedy, so the last dash with six digits counts: "a-000001-000002.replay"
    // gives the prefix "a-000001" and segment 2.
    static const std::regex segment_path("^(.*)-([0-9]{6})\\.replay$");
    std::smatch match;
    if (!std::regex_match(absolute, match, segment_path)) {
        replay_report_failure(r, "replay path must name a <stem>-NNNNNN.replay segment");
        return false;
    }
    r.prefix = r.reader->prefix = match[1].str();
    const uint32_t first = uint32_t(std::strtoul(match[2].str().c_str(), nullptr, 10));
    if (!replay_open_segment(r, first)) return false;
    std::fprintf(stderr, "[tolvane:diagnostics] replaying %s\n", absolute.c_str());
    return true;
}

// Switches the reader to another segment and checks its header. False has two meanings that
// callers tell apart by r.failed: unset, the segment does not exist; set, it exists but cannot be
// used. The old files are closed only after the new name was found, so a missing successor leaves
// the current segment open.
bool replay_open_segment(ReplayRecorder& r, uint32_t segment) {
    ReplaySegmentReader& rd = *r.reader;
    const std::string name = replay_segment_name(rd.prefix, segment);
    if (!path_exists(name)) return false;
    replay_files_close(rd);
    // Regular files only: a FIFO would block the open.
    rd.replay_file = open_regular_file(name);
    rd.checkpoint_file = open_regular_file(name + ".state");
    if (!rd.replay_file || !rd.checkpoint_file) {
        replay_report_failure(r, "cannot open " + name + " and its .state checkpoint file");
        return false;
    }
    rd.segment = segment;
    std::string magic, build, rom, seg;
    const bool complete = replay_read_line(rd, magic) == ReplayLine::line &&
                          replay_read_line(rd, build) == ReplayLine::line &&
                          replay_read_line(rd, rom) == ReplayLine::line &&
                          replay_read_line(rd, seg) == ReplayLine::line;
    if (!complete || magic != "TOLVANE-REPLAY 1" || build.size() <= 5 || build.rfind("BUILD ", 0) != 0 ||
        rom.rfind("ROM ", 0) != 0 || seg.rfind("SEGMENT ", 0) != 0) {
        replay_report_failure(r, "invalid or truncated replay header in " + name);
        return false;
    }
    const std::string recorded_rom = rom.substr(4);
    // A different ROM ends the run, since its frames could not be compared; a different build
    // further down only warns. An empty rom_sha1 in the configuration skips this test.
    if (!r.config.rom_sha1.empty() && recorded_rom != r.config.rom_sha1) {
        replay_report_failure(r, "recorded ROM " + recorded_rom + " differs from the loaded ROM " + r.config.rom_sha1);
        return false;
    }
    const std::string ours = r.config.revision + " " + r.config.fingerprint;
    // The header check has shown that the line starts with the six characters "BUILD ", so
    // position 6 is valid for compare. Only as many characters as this build's own text has are
    // compared.
    if (build.compare(6, ours.size(), ours) != 0) {
        std::fprintf(stderr,
                     "[tolvane:diagnostics] WARNING: recorded %s; replaying with BUILD %s %s. A divergence may be a "
                     "build difference.\n",
                     build.c_str(), r.config.revision.c_str(), r.config.fingerprint.c_str());
    }
    return true;
}

// Reads the blob that an S record points to and checks its hash, but does not touch the machine.
// It only sets checkpoint_ready; whether the blob is loaded is decided at the next input record.
bool replay_read_checkpoint(ReplayRecorder& r, const std::string& line) {
    ReplaySegmentReader& rd = *r.reader;
    unsigned long long offset = 0, size = 0, hash = 0;
    char tag = 0;
    // The size is limited to 64 MiB (67108864) before the buffer is resized, so a damaged record
    // cannot demand a huge allocation.
    if (std::sscanf(line.c_str(), "S %llu %llu %llx %c", &offset, &size, &hash, &tag) != 4 ||
        (tag != 'C' && tag != 'R') || size < 1 || size > 67108864) {
        replay_report_failure(r, "invalid checkpoint record: " + line);
        return false;
    }
    rd.checkpoint_blob.resize(size);
    // The tests run left to right: the offset must fit a signed 64-bit value before it is cast for
    // the seek, and the hash is computed only over a blob that was read in full.
    const bool read = rd.checkpoint_file && offset <= uint64_t(INT64_MAX) &&
                      fseeko(rd.checkpoint_file, off_t(offset), SEEK_SET) == 0 &&
                      std::fread(rd.checkpoint_blob.data(), 1, size, rd.checkpoint_file) == size &&
                      xxh64_bytes(rd.checkpoint_blob.data(), size) == hash;
    if (!read) {
        replay_report_failure(r, "missing or damaged machine checkpoint in segment " + std::to_string(rd.segment));
        return false;
    }
    rd.checkpoint_ready = true;
    rd.checkpoint_tag = tag;
    return true;
}

void replay_verify_run(ReplayRecorder& r, char site) {
    if (r.finished || r.failed) return;
    ReplaySegmentReader& rd = *r.reader;
    std::string line;
    for (;;) {
        const ReplayLine got = replay_read_line(rd, line);
        if (got == ReplayLine::empty || got == ReplayLine::truncated) return report_damaged_line(r, got, line);
        if (got == ReplayLine::end) {
            // End of data and a read error look alike to the line reader's caller, so the stream
            // is asked before a success can be concluded.
            if (rd.replay_file && std::ferror(rd.replay_file)) return replay_report_failure(r, "replay read failed");
            const uint32_t next = rd.segment + 1;
            // On success the loop goes on in the new segment with the pending reader state, such
            // as a gap, still set. If segment 4 is absent but 5 exists, the run fails; if nothing
            // later exists, the recording ends here.
            if (replay_open_segment(r, next)) continue;
            if (r.failed) return;
            // A segment missing in the middle is no end of the recording.
            if (later_segment_exists(rd.prefix, next))
                return replay_report_failure(r, "segment " + std::to_string(next) + " of the recording is missing");
            return finish_matched(r, false);
        }
        // An empty line was handled above as its own result, so the first character exists.
        switch (line[0]) {
        case 'E': return finish_matched(r, true);
        // Makes the next checkpoint load whatever its tag is, because the machine cannot follow
        // the recording across missing records.
        case 'G': rd.gap = true; break;
        case 'N':
            rd.native_text = rest_of(line);
            rd.native_full = true;
            break;
        case 'O':
            rd.native_text += " " + rest_of(line);
            rd.native_added = true;
            break;
        case 'S':
            if (!replay_read_checkpoint(r, line)) return;
            // A scheduling record belongs to the checkpoint before it. Clearing the text here
            // keeps one from an earlier checkpoint from being applied to this blob.
            rd.scheduling_text.clear();
            break;
        case 'T': rd.scheduling_text = rest_of(line); break;
        case 'I': return handle_input_record(r, line, site);
        default: return replay_report_failure(r, "unexpected record: " + line);
        }
    }
}

// Checks the frame that the last input started. It must run after that frame has completed and
// before the next replay_verify_run, which would otherwise meet the H line as an unexpected
// record.
void replay_verify_fingerprint(ReplayRecorder& r) {
    if (!r.fingerprint_due || r.failed || r.finished) return;
    r.fingerprint_due = false;
    ReplaySegmentReader& rd = *r.reader;
    std::string line;
    const ReplayLine got = replay_read_line(rd, line);
    if (got == ReplayLine::empty || got == ReplayLine::truncated) return report_damaged_line(r, got, line);
    if (got == ReplayLine::end) {
        // A segment that stops after an input but has a successor is treated as a gap: this frame
        // is not compared, and the successor's checkpoint is loaded. Without a successor the
        // recording itself ended inside the frame.
        if (path_exists(replay_segment_name(rd.prefix, rd.segment + 1))) {
            rd.gap = true;
            return;
        }
        return replay_report_failure(
            r, "INCOMPLETE: the final recorded input has no fingerprint, so the recorded frame never completed "
               "(hang, crash or kill). The replay executed that input; this frame is where to look");
    }
    // An X record takes the fingerprint's place; the frame is neither compared nor counted as
    // matched.
    if (line[0] == 'X') return;
    if (line[0] == 'G') {
        rd.gap = true;
        return;
    }
    if (line[0] == 'E') return finish_matched(r, true);

    unsigned long long frame = 0;
    int used = 0;
    // The %n conversion is not part of sscanf's result, so one conversion is success. For "H 120
    // a1 b2" the frame is 120 and used is 5, and the loop below collects 0xa1 and 0xb2.
    if (std::sscanf(line.c_str(), "H %llu%n", &frame, &used) != 1)
        return replay_report_failure(r, "invalid fingerprint record: " + line);
    std::vector<uint64_t> recorded;
    for (const char* p = line.c_str() + used;;) {
        unsigned long long value = 0;
        int n = 0;
        if (std::sscanf(p, " %llx%n", &value, &n) != 1) break;
        recorded.push_back(value);
        p += n;
    }

    const ReplayHostCallbacks& cb = r.callbacks;
    r.region_buffer.clear();
    cb.regions(r.region_buffer);
    cb.save_image(r.save_image_buffer);
    // The save image goes last, and the regions are matched to the recorded hashes by position
    // alone, so this order is part of the recording format. The entry points into
    // save_image_buffer, which must stay unchanged until the hashes are done.
    r.region_buffer.push_back({"save", r.save_image_buffer.data(), r.save_image_buffer.size(), false});
    if (r.region_buffer.size() != recorded.size()) {
        return replay_report_failure(r, "fingerprint layout differs from this build (" +
                                            std::to_string(recorded.size()) + " recorded regions, " +
                                            std::to_string(r.region_buffer.size()) + " here)");
    }
    const uint64_t machine_frame = cb.frame_counter();
    // A wrong frame number is a divergence by itself, even when every region matches.
    bool match = machine_frame == frame;
    std::string detail, bookkeeping;
    for (size_t i = 0; i < r.region_buffer.size(); ++i) {
        const DiagnosticRegion& region = r.region_buffer[i];
        const bool same = xxh64_bytes(region.data, region.size) == recorded[i];
        // A difference in a host bookkeeping region is noted but does not fail the frame. It still
        // shows as DIFFERS in the detail text if another region causes a divergence.
        if (!same && region.host_bookkeeping) {
            bookkeeping += (bookkeeping.empty() ? "" : ",") + std::string(region.name);
        } else if (!same) {
            match = false;
        }
        detail += std::string(" ") + region.name + (same ? "=match" : "=DIFFERS");
    }
    if (!match) {
        std::fprintf(stderr,
                     "[tolvane:diagnostics] FIRST DIVERGENCE after recorded frame %llu (machine frame %llu, %llu "
                     "frames matched; last checkpoint segment %u frame %llu):%s\n",
                     frame, static_cast<unsigned long long>(machine_frame),
                     static_cast<unsigned long long>(r.matched_frames), rd.checkpoint_segment,
                     static_cast<unsigned long long>(rd.checkpoint_frame), detail.c_str());
        std::vector<uint8_t> machine;
        std::string error;
        if (cb.save_machine(machine, error)) {
            std::ofstream out("replay-divergence.state", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(machine.data()), std::streamsize(machine.size()));
            if (out.good())
                std::fputs("[tolvane:diagnostics] saved the divergent machine to replay-divergence.state\n", stderr);
        }
        return replay_report_failure(r, "checkpoint mismatch");
    }
    ++r.matched_frames;
    // The counter moves only on frames that have such a difference, so the first three of them
    // print a note and the rest stay silent.
    if (!bookkeeping.empty() && ++r.bookkeeping_notes <= 3) {
        std::fprintf(stderr,
                     "[tolvane:diagnostics] note: frame %llu matches; host bookkeeping differs (%s), as expected "
                     "after a resync\n",
                     frame, bookkeeping.c_str());
    }
}

// Saves the whole machine for each frame in a range given by the environment, when recording as
// well as when replaying. The suffix differs between the two, so the states of one frame lie side
// by side for comparison, such as "run-frame-120.record.state" and "run-frame-120.replay.state".
void replay_dump_frames(ReplayRecorder& r) {
    // Parsed once per process. The range includes both ends, so "120-125" covers six frames; a
    // missing or malformed value gives 1 to 0, which is empty and switches the dump off.
    static const std::pair<uint64_t, uint64_t> range = [] {
        unsigned long long first = 1, last = 0;
        const char* v = std::getenv("TOLVANE_DIAGNOSTICS_DUMP_FRAMES");
        if (!v || std::sscanf(v, "%llu-%llu", &first, &last) != 2) return std::pair<uint64_t, uint64_t>(1, 0);
        return std::pair<uint64_t, uint64_t>(first, last);
    }();
    if (range.first > range.second || r.prefix.empty()) return;
    const uint64_t frame = r.callbacks.frame_counter();
    if (frame < range.first || frame > range.second) return;
    std::vector<uint8_t> machine;
    std::string error;
    if (!r.callbacks.save_machine(machine, error)) return;
    const std::string path =
        r.prefix + "-frame-" + std::to_string(frame) + (r.verifying ? ".replay.state" : ".record.state");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(machine.data()), std::streamsize(machine.size()));
}

} // namespace tolvane::debug
