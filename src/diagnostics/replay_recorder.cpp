// Capture: per frame an H (or X) for the frame that ended and an I for the
// next; a checkpoint opens every segment of 600 frames and follows every
// snapshot load. At most 360 segments and the checkpoint budget are kept;
// a full ring costs a gap and a fresh checkpoint, never a stall.
#include "diagnostics/replay_recorder.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace tolvane::debug {
namespace {

// Joins program name, local date and time, and process id with dashes. The id keeps two runs
// started in the same second apart; "session" stands in when the local time cannot be had.
std::string capture_stem(const ReplayConfig& config) {
    const std::string program = config.program_name.empty() ? "tolvane" : config.program_name;
    std::string when = "session";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) {
        char text[32];
        if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local) > 0) when = text;
    }
    return program + "-" + when + "-" + std::to_string(getpid());
}

// A power of two shares no bit with its predecessor: 8 & 7 is 0, 6 & 5 is 4. Zero would pass that
// test, so it is excluded first.
bool is_power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

void sleep_10ms() {
    // A signal can end the sleep early; nanosleep then leaves the unslept time in rem, and the
    // loop sleeps on for just that.
    timespec req{0, 10000000}, rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

// Queues a closing text at shut-down, waiting while the ring is full.
bool queue_text_patiently(ReplayWriter& writer, const std::string& text) {
    // 500 tries 10 ms apart limit the wait to about five seconds, so a stuck disk cannot hold up
    // shut-down forever.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (writer.queue_text(text)) return true;
        // Status 1 means the writer still runs and only lacked room; with any other status waiting
        // would not help.
        if (writer.status() != 1) return false;
        sleep_10ms();
    }
    return false;
}

} // namespace

std::unique_ptr<ReplayRecorder> replay_recorder_init() { return std::make_unique<ReplayRecorder>(); }

// Finishing may still call frame_counter() for the closing record, so whatever the callbacks refer
// to must outlive the recorder.
ReplayRecorder::~ReplayRecorder() { replay_finish(*this); }

bool ReplayRecorder::at_expected_frame() const {
    // The flags are tested first because the callbacks are empty until a run has started, and
    // calling an empty std::function throws.
    return (capturing || verifying) && expected_frame_valid && callbacks.frame_counter() == expected_frame;
}

bool replay_capture_start(ReplayRecorder& r, const ReplayConfig& config, const ReplayHostCallbacks& callbacks) {
    r.config = config;
    r.callbacks = callbacks;
    r.writer = ReplayWriter::create();
    if (!r.writer) {
        std::fputs("[tolvane:diagnostics] replay capture unavailable on this host (no worker thread)\n", stderr);
        return false;
    }
    const std::string directory = replay_capture_directory(config);
    if (directory.empty()) {
        std::fputs("[tolvane:diagnostics] replay capture disabled: no writable diagnostics directory\n", stderr);
        r.writer.reset();
        return false;
    }
    std::error_code ec;
    // The prefix is made absolute because files are opened and removed under it throughout the
    // run; a later change of working directory would otherwise redirect them.
    std::filesystem::path absolute = std::filesystem::absolute(directory, ec);
    if (ec) absolute = directory;
    r.prefix = (absolute / capture_stem(config)).string();
    std::fill(r.segment_bytes.begin(), r.segment_bytes.end(), 0);
    r.capturing = true;
    return true;
}

void replay_capture_stopped(ReplayRecorder& r, const std::string& reason) {
    if (!r.capturing) return;
    std::fprintf(stderr, "[tolvane:diagnostics] replay capture stopped: %s\n",
                 reason.empty() ? "unknown error" : reason.c_str());
    // Cleared before the callback runs, so a nested or repeated call returns at the top and the
    // stop is reported once.
    r.capturing = false;
    r.segment_open = false;
    r.fingerprint_due = false;
    if (r.writer) r.writer->queue_close();
    if (r.callbacks.on_capture_stopped) r.callbacks.on_capture_stopped();
}

void replay_handle_backpressure(ReplayRecorder& r) {
    if (!r.writer) return replay_capture_stopped(r, "no writer");
    // Status 1 is a full ring and costs only a gap; any other status ends the capture with the
    // writer's own text.
    if (r.writer->status() == 1) {
        ++r.gaps;
        // Only gaps 1, 2, 4, 8 and so on are reported, so a slow disk does not flood stderr.
        if (is_power_of_two(r.gaps)) {
            std::fprintf(stderr,
                         "[tolvane:diagnostics] storage fell behind at frame %llu; replay resumes with a new "
                         "checkpoint (gaps=%llu)\n",
                         static_cast<unsigned long long>(r.callbacks.frame_counter()),
                         static_cast<unsigned long long>(r.gaps));
        }
        // A G record is owed only if a segment was open when the ring filled; one already owed
        // stays owed through further failures.
        r.gap_pending = r.gap_pending || r.segment_open;
        r.resync_pending = true;
        r.segment_open = false;
        r.fingerprint_due = false;
        return;
    }
    const std::optional<std::string> text = r.writer->status_text();
    replay_capture_stopped(r, text ? *text : "unknown error");
}

void replay_record_fingerprint(ReplayRecorder& r) {
    if (!r.capturing && !r.verifying) return;
    // The counter has not moved since the last input record, so no frame has ended. skip_frame
    // makes the following replay_record_input() return too, which keeps the two calls paired.
    if (r.expected_frame_valid && r.callbacks.frame_counter() == r.expected_frame) {
        r.skip_frame = true;
        return;
    }
    r.skip_frame = false;
    replay_dump_frames(r);
    if (r.verifying) return replay_verify_fingerprint(r);
    if (!r.fingerprint_due) return;
    r.fingerprint_due = false;
    if (!r.capturing || !r.segment_open) return;

    // The machine state was replaced during the frame, so its hashes would not follow from the
    // recorded input. X marks the frame without hashes and still counts towards the segment's 600.
    if (r.callbacks.state_generation() != r.last_generation) {
        if (r.writer->queue_text("X " + std::to_string(r.callbacks.frame_counter()) + "\n"))
            ++r.frames_in_segment;
        else
            replay_handle_backpressure(r);
        return;
    }
    r.region_buffer.clear();
    r.callbacks.regions(r.region_buffer);
    ReplayHashSlot slots[kReplayMaxHashSlots];
    uint32_t count = 0;
    for (const DiagnosticRegion& region : r.region_buffer) {
        // The last slot is kept for the save image, which follows the regions; regions beyond the
        // limit are left out.
        if (count == kReplayMaxHashSlots - 1) break;
        slots[count++] = {region.data, region.size, false};
    }
    const uint64_t save_writes = r.callbacks.save_writes();
    // The write counter tells whether the save image can have changed, which spares copying it
    // every frame. Otherwise an empty slot with its flag set holds the place.
    if (r.fresh_save_hash || save_writes != r.last_save_writes) {
        r.callbacks.save_image(r.save_image_buffer);
        slots[count++] = {r.save_image_buffer.data(), r.save_image_buffer.size(), false};
    } else {
        slots[count++] = {nullptr, 0, true};
    }
    if (r.writer->queue_hashes(r.callbacks.frame_counter(), slots, count)) {
        ++r.frames_in_segment;
        // Updated only once the hashes are queued; after a failure the save image still counts as
        // changed.
        r.last_save_writes = save_writes;
        r.fresh_save_hash = false;
    } else {
        replay_handle_backpressure(r);
    }
}

// Removals pass through the same ring as the writes. If it fills midway, oldest_segment stays put
// and a later call queues the whole list again, so a file may be removed twice.
bool replay_drop_oldest_segment(ReplayRecorder& r) {
    const std::string name = replay_segment_name(r.prefix, r.oldest_segment);
    std::vector<std::string> files = {name, name + ".state"};
    for (const ReplayAttachment& a : r.config.copy_attachments) files.push_back(name + a.suffix);
    for (const ReplayAttachment& a : r.config.write_attachments) files.push_back(name + a.suffix);
    for (const std::string& file : files) {
        if (!r.writer->queue_remove(file)) {
            replay_handle_backpressure(r);
            return false;
        }
    }
    // Slots are reused modulo 360: segment 361 shares slot 1 with segment 1, whose bytes must be
    // subtracted and zeroed before the newcomer adds its own.
    uint64_t& bytes = r.segment_bytes[r.oldest_segment % kReplayRetainedSegments];
    r.retained_checkpoint_bytes -= bytes;
    bytes = 0;
    ++r.oldest_segment;
    return true;
}

bool replay_begin_segment(ReplayRecorder& r) {
    if (r.segment_open && !r.writer->queue_close()) {
        replay_handle_backpressure(r);
        return false;
    }
    r.segment_open = false;
    // The number is used up even if a later step fails, so a failed attempt leaves a hole in the
    // numbering and no name is used twice.
    ++r.segment;
    // Starting segment 361 with oldest 1 gives 360 > 359, so segment 1 goes and 2 to 361 remain,
    // which is 360.
    while (r.segment - r.oldest_segment > kReplayRetainedSegments - 1) {
        if (!replay_drop_oldest_segment(r)) return false;
    }
    r.segment_checkpoint_bytes = 0;
    const std::string name = replay_segment_name(r.prefix, r.segment);
    const std::string header = replay_header_text(r.config, r.segment, int64_t(std::time(nullptr)));
    std::vector<ReplayFilePair> copies, writes;
    for (const ReplayAttachment& a : r.config.copy_attachments) copies.push_back({a.data, name + a.suffix});
    for (const ReplayAttachment& a : r.config.write_attachments) writes.push_back({a.data, name + a.suffix});
    if (!r.writer->queue_open(name, header, copies, writes)) {
        replay_handle_backpressure(r);
        return false;
    }
    r.segment_open = true;
    r.frames_in_segment = 0;
    if (r.segment == 1) {
        std::fprintf(stderr,
                     "[tolvane:diagnostics] recording %s (background writer; up to one hour, %zu MiB checkpoint "
                     "budget; attach every file of this session; TOLVANE_DIAGNOSTICS=0 opts out)\n",
                     name.c_str(), size_t(r.config.checkpoint_budget / 1048576));
    }
    return true;
}

bool replay_write_checkpoint(ReplayRecorder& r, char tag) {
    std::string error;
    if (!r.callbacks.save_machine(r.checkpoint_buffer, error)) {
        replay_capture_stopped(r, "cannot serialize machine checkpoint: " + error);
        return false;
    }
    const uint64_t size = r.checkpoint_buffer.size();
    // Waiting for room cannot help a checkpoint of 16 MiB or more, so this ends the capture
    // instead of costing a gap.
    if (size >= kReplayMaxCheckpoint) {
        replay_capture_stopped(r, "machine checkpoint exceeds the replay queue");
        return false;
    }
    // Oldest segments make way until the new checkpoint fits. The current segment is never
    // dropped, so a single checkpoint above the budget is still written.
    while (r.oldest_segment < r.segment && r.config.checkpoint_budget < r.retained_checkpoint_bytes + size) {
        if (!replay_drop_oldest_segment(r)) return false;
    }
    if (!r.writer->queue_checkpoint(r.checkpoint_buffer.data(), size, tag) ||
        !r.writer->queue_text("T " + r.callbacks.scheduling_record() + "\n")) {
        replay_handle_backpressure(r);
        return false;
    }
    // Counted only after both the checkpoint and its T record are queued. The three sums serve the
    // per-segment limit, the overall budget and the later subtraction when this segment is
    // dropped.
    r.segment_checkpoint_bytes += size;
    r.retained_checkpoint_bytes += size;
    r.segment_bytes[r.segment % kReplayRetainedSegments] += size;
    // The next H hashes the save image even if unwritten, so checking can begin at this checkpoint
    // without an earlier hash.
    r.fresh_save_hash = true;
    return true;
}

namespace {

enum class InputCase { new_segment, checkpoint, none };

// Steps 3 to 8 of an input record while capturing; false when nothing more is queued.
void capture_input_record(ReplayRecorder& r, char site) {
    const uint64_t frame = r.callbacks.frame_counter();
    const uint64_t generation = r.callbacks.state_generation();
    if (r.resync_pending) {
        // After a gap nothing is queued until 16 MiB are free, enough for any accepted checkpoint;
        // resuming earlier could fill the ring again at once.
        if (r.writer->free_bytes() < kReplayResumeFreeBytes) return;
        if (r.gap_pending) {
            if (!r.writer->queue_text("G\n")) return;
            r.gap_pending = false;
        }
        r.resync_pending = false;
    }
    const std::string committed = r.callbacks.commit_natives ? r.callbacks.commit_natives() : std::string();

    InputCase what = InputCase::none;
    char tag = 'C';
    const bool segment_full = r.frames_in_segment > kReplayFramesPerSegment - 1;
    if (!r.segment_open) {
        what = InputCase::new_segment;
    } else if (generation == r.last_generation) {
        if (segment_full) what = InputCase::new_segment;
    } else {
        tag = 'R';
        const uint64_t limit = std::min(r.config.checkpoint_budget, kReplayMaxCheckpoint);
        // The previous checkpoint's size forecasts the next. With 1 MiB checkpoints and a 16 MiB
        // limit, the sixteenth still fits (15 + 1) and the seventeenth opens a new segment.
        what = segment_full || r.segment_checkpoint_bytes + r.checkpoint_buffer.size() > limit
                   ? InputCase::new_segment
                   : InputCase::checkpoint;
    }

    // On false the failure has already been handled, so callers just return.
    auto queue = [&r](const std::string& text) {
        if (r.writer->queue_text(text)) return true;
        replay_handle_backpressure(r);
        return false;
    };
    switch (what) {
    case InputCase::new_segment:
        if (!replay_begin_segment(r) || !replay_write_checkpoint(r, tag)) return;
        // The N record already holds the keys just committed.
        if (r.callbacks.native_set && !queue("N " + r.callbacks.native_set() + "\n")) return;
        break;
    case InputCase::checkpoint:
        if (!replay_write_checkpoint(r, 'R')) return;
        if (!committed.empty() && !queue("O " + committed + "\n")) return;
        break;
    case InputCase::none:
        if (!committed.empty() && !queue("O " + committed + "\n")) return;
        break;
    }

    // Stored only after any needed checkpoint is queued; an early return above leaves the old
    // value.
    r.last_generation = generation;
    DiagnosticFrameInput in;
    r.callbacks.capture_input(in);
    char line[192];
    // With the defaults, frame 100 from the present hook gives "I 100 03ff 0 -1
    // -9223372036854775808 240 160 0 0 0 0 h". The longest possible line is 111 characters, so 192
    // cannot truncate it.
    std::snprintf(line, sizeof line, "I %llu %04x %d %d %lld %u %u %u %u %u %u %c\n",
                  static_cast<unsigned long long>(frame), unsigned(in.keys), in.gyro, in.solar,
                  static_cast<long long>(in.rtc_time), unsigned(in.view_width), unsigned(in.view_height),
                  unsigned(in.margin_left), unsigned(in.margin_right), unsigned(in.margin_top),
                  unsigned(in.margin_bottom), site);
    if (r.writer->queue_text(line))
        r.fingerprint_due = true;
    else
        replay_handle_backpressure(r);
}

} // namespace

void replay_record_input(ReplayRecorder& r, char site) {
    if (!r.capturing && !r.verifying) return;
    if (r.skip_frame) {
        r.skip_frame = false;
        return;
    }
    if (r.verifying) {
        replay_verify_run(r, site);
    } else {
        const int status = r.writer->status();
        if (status == 2 || status == 3) {
            replay_capture_stopped(r, r.writer->status_text().value_or("unknown error"));
        } else {
            capture_input_record(r, site);
        }
    }
    // Set even when nothing was queued, so a repeated call for the same frame is also recognised
    // while a gap lasts.
    r.expected_frame = r.callbacks.frame_counter();
    r.expected_frame_valid = true;
}

void replay_finish(ReplayRecorder& r) {
    if (r.writer) {
        ReplayWriter& w = *r.writer;
        if (r.capturing && r.segment != 0) {
            bool closing_ok = true;
            // The owed G must come before the closing E; if it cannot be queued, E is left out as
            // well.
            if (r.gap_pending) closing_ok = queue_text_patiently(w, "G\n");
            r.gap_pending = false;
            if (closing_ok) queue_text_patiently(w, "E " + std::to_string(r.callbacks.frame_counter()) + "\n");
        }
        r.fingerprint_due = false;
        if (r.segment_open) w.queue_close();
        r.segment_open = false;
        // The closing records must be queued before the join. capturing stays set until after it,
        // because it decides which message is printed.
        const std::optional<std::string> failure = w.join();
        if (failure && r.capturing) {
            std::fprintf(stderr, "[tolvane:diagnostics] replay capture incomplete: %s\n", failure->c_str());
        } else if (!failure && r.capturing && r.segment != 0) {
            std::fprintf(stderr, "[tolvane:diagnostics] replay saved: %s-*.replay (segments %u..%u, gaps=%llu)\n",
                         r.prefix.c_str(), r.oldest_segment, r.segment, static_cast<unsigned long long>(r.gaps));
        }
        // With the writer gone, a second call, such as the destructor's after an explicit finish,
        // skips this whole block.
        r.writer.reset();
    }
    r.capturing = false;
    if (r.reader) replay_files_close(*r.reader);
}

} // namespace tolvane::debug
