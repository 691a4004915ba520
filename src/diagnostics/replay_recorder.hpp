#pragma once
// The replay recorder: the game thread's side of the flight recorder. Once a
// frame it fingerprints the frame that ended and records the input of the
// next; now and then it stores a machine checkpoint. It only samples and
// queues: the writer's disk thread hashes and writes. The same object
// carries the verifier, driven by the same two per-frame calls.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/replay_host.hpp"
#include "diagnostics/replay_segment.hpp"
#include "diagnostics/replay_writer.hpp"

namespace tolvane::debug {

constexpr uint32_t kReplayFramesPerSegment = 600;
constexpr uint32_t kReplayRetainedSegments = 360;
constexpr uint64_t kReplayMaxCheckpoint = 16777216;
constexpr uint64_t kReplayResumeFreeBytes = 16777216;
constexpr uint64_t kReplayDefaultBudget = 268435456;

struct ReplayRecorder {
    ReplayConfig config;
    ReplayHostCallbacks callbacks;
    std::unique_ptr<ReplayWriter> writer;
    std::unique_ptr<ReplaySegmentReader> reader;

    bool capturing = false;
    bool verifying = false;
    bool finished = false;
    bool failed = false;
    bool segment_open = false;
    bool fingerprint_due = false;
    bool resync_pending = false;
    bool gap_pending = false;
    bool fresh_save_hash = true;
    bool expected_frame_valid = false;
    bool skip_frame = false;
    uint64_t expected_frame = 0;

    std::string prefix;
    uint32_t segment = 0;
    uint32_t oldest_segment = 1;
    uint32_t frames_in_segment = 0;
    uint64_t last_generation = 0;
    uint64_t last_save_writes = 0;
    uint64_t gaps = 0;
    uint64_t matched_frames = 0;
    uint64_t bookkeeping_notes = 0;
    uint64_t segment_checkpoint_bytes = 0;
    uint64_t retained_checkpoint_bytes = 0;
    std::vector<uint64_t> segment_bytes = std::vector<uint64_t>(kReplayRetainedSegments, 0);
    std::vector<uint8_t> checkpoint_buffer;
    std::vector<uint8_t> save_image_buffer;
    std::vector<DiagnosticRegion> region_buffer;

    ReplayRecorder() = default;
    ReplayRecorder(const ReplayRecorder&) = delete;
    ReplayRecorder& operator=(const ReplayRecorder&) = delete;
    ~ReplayRecorder();

    // The machine has not completed a frame since the last input record.
    bool at_expected_frame() const;
};

std::unique_ptr<ReplayRecorder> replay_recorder_init();

// Capture.
bool replay_capture_start(ReplayRecorder& r, const ReplayConfig& config, const ReplayHostCallbacks& callbacks);
// First per-frame call: before any input for the next frame is read.
void replay_record_fingerprint(ReplayRecorder& r);
// Second per-frame call; site 'h' from the present hook, 'l' from the run loop.
void replay_record_input(ReplayRecorder& r, char site);
void replay_finish(ReplayRecorder& r);

// Verification.
bool replay_diagnostic_main(ReplayRecorder& r, const std::string& path, const ReplayConfig& config,
                            const ReplayHostCallbacks& callbacks);
bool replay_open_segment(ReplayRecorder& r, uint32_t segment);
void replay_verify_run(ReplayRecorder& r, char site);
void replay_verify_fingerprint(ReplayRecorder& r);
bool replay_read_checkpoint(ReplayRecorder& r, const std::string& line);
void replay_report_failure(ReplayRecorder& r, const std::string& text);
void replay_dump_frames(ReplayRecorder& r);

// Internal steps of capture, shared with the tests.
bool replay_begin_segment(ReplayRecorder& r);
bool replay_drop_oldest_segment(ReplayRecorder& r);
bool replay_write_checkpoint(ReplayRecorder& r, char tag);
void replay_handle_backpressure(ReplayRecorder& r);
void replay_capture_stopped(ReplayRecorder& r, const std::string& reason);

// Identity and settings.
std::string exe_fingerprint();
std::string build_revision();
// [Diagnostics] replay_capture of a config.ini; the default when absent.
bool read_replay_capture_setting(const std::string& path, bool fallback);
// Creates the directory and a probe file in it; true when both worked.
bool probe_dir_writable(const std::string& directory);
// The directory recordings go to: the configured one, else a private folder
// of this user in the temporary directory; empty when neither is writable.
std::string replay_capture_directory(const ReplayConfig& config);
// TOLVANE_DIAGNOSTICS_HISTORY_MIB: 8 to 4,096 MiB, else the default budget.
uint64_t replay_checkpoint_budget(const char* history_mib);
std::string trim_whitespace(const std::string& text);

} // namespace tolvane::debug
