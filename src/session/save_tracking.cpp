// The battery-save flush schedule, autosave and the suspend marker.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/file_io.hpp"
#include "common/sha1.hpp"
#include "machine/bus.hpp"
#include "session/session.hpp"
#include "state/battery_save.hpp"
#include "state/snapshot_file.hpp"
#include "state/state_paths.hpp"

namespace tolvane {
namespace fs = std::filesystem;

// Without a bus there is no save media yet, so the answer is 0, the same as for nothing to write.
int session_flush_save(Session& s) {
    if (!s.bus) return 0;
    BatterySaveFlush flush;
    flush.media = &s.bus->save_media;
    flush.save_path = s.options.save_path;
    flush.quiet = s.options.quiet;
    return flush_save_file(flush);
}

// The snapshot is written first and the marker only once it succeeded. The next due frame moves on
// either way, so a failing write is tried again after one interval rather than on the next frame.
void autosave_write(Session& s, uint64_t frame) {
    SaveFlushTracker& t = s.save_tracker;
    std::string error;
    if (!snapshot_save_file(suspend_state_path(s.options), s.snapshot_context(), &error)) {
        // One message per run of failures: the flag is cleared again by the next snapshot that
        // succeeds.
        if (!t.autosave_failure_reported) {
            std::fprintf(stderr, "[tolvane:runtime] autosave FAILED: %s\n", error.c_str());
            t.autosave_failure_reported = true;
        }
    } else {
        if (!suspend_marker_write(suspend_pending_path(s.options), s.options.save_path, frame))
            std::fputs("[tolvane:runtime] autosave marker FAILED\n", stderr);
        t.autosave_failure_reported = false;
    }
    t.next_autosave_frame = frame + t.interval_frames;
}

void autosave_tick(Session& s, uint64_t frame) {
    SaveFlushTracker& t = s.save_tracker;
    if (t.autosave_enabled && frame >= t.next_autosave_frame) autosave_write(s, frame);
    const gba::GbaSaveMedia& media = s.bus->save_media;
    if (!media.dirty) {
        t.tracking = false;
        return;
    }
    bool flush = false;
    if (!t.tracking) {
        // The first dirty frame only opens both windows. With a last write seen at frame 100, the
        // quiet test below first holds at frame 160.
        t.tracking = true;
        t.dirty_since = t.last_change = frame;
        t.last_generation = media.write_count;
    } else if (media.write_count == t.last_generation) {
        // Written once, then quiet for a second: flush.
        flush = frame - t.last_change > 59;
    } else {
        t.last_generation = media.write_count;
        t.last_change = frame;
    }
    // Written every frame: flush every ten seconds all the same.
    if (!flush && frame - t.dirty_since > 599) flush = true;
    if (!flush) return;
    session_flush_save(s);
    // Both windows start again whatever the flush returned, so media that stays dirty gets its
    // next attempt 60 quiet frames later.
    t.last_change = t.dirty_since = frame;
    // The marker holds the digest of the save file, which the flush may just have changed. Without
    // a new marker, suspend_marker_matches would refuse the state.
    if (t.autosave_enabled) autosave_write(s, frame);
}

// "disabled" and "missing" are valid digests that compare like a hash. An empty string means the
// file could not be judged: an error, or more than 16 MiB.
std::string save_file_digest(const std::string& save_path) {
    if (save_path.empty()) return "disabled";
    std::error_code ec;
    if (!fs::exists(save_path, ec)) return ec ? std::string() : "missing";
    const uintmax_t size = fs::file_size(save_path, ec);
    if (ec || size > 16777216) return {};
    std::string error;
    std::vector<uint8_t> bytes = read_whole_file(save_path, &error);
    if (!error.empty()) return {};
    return sha1_hex(sha1_digest(bytes.data(), bytes.size()));
}

bool suspend_marker_write(const std::string& marker_path, const std::string& save_path, uint64_t frame) {
    const std::string digest = save_file_digest(save_path);
    if (digest.empty()) return false;
    std::ofstream out(marker_path, std::ios::binary | std::ios::trunc);
    out << frame << "\n" << digest << "\n";
    return bool(out);
}

// The frame is read only to reach the digest and is not compared. A current digest that fails
// matches nothing.
bool suspend_marker_matches(const std::string& marker_path, const std::string& save_path) {
    std::ifstream in(marker_path);
    unsigned long long frame = 0;
    std::string digest;
    if (!(in >> frame >> digest)) return false;
    const std::string current = save_file_digest(save_path);
    return !current.empty() && current == digest;
}

} // namespace tolvane
