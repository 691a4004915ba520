// The disk thread of the replay writer: reads each published record where it
// lies in the ring, opens and closes segment files, appends checkpoints with
// their S lines, hashes fingerprint slots into H lines, and flushes at most
// every 100 ms while output is pending.
#include "diagnostics/replay_disk_thread.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/little_endian.hpp"
#include "common/xxh64.hpp"

namespace tolvane::debug {
namespace {

constexpr size_t kStdioBufferSize = 65536;

uint64_t steady_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void sleep_ns(uint64_t ns) {
    // A signal ends nanosleep early with the unslept rest in rem, and the loop sleeps on for that
    // rest.
    timespec req{time_t(ns / 1000000000), long(ns % 1000000000)}, rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

// Microseconds slept before each hashes record; an unset variable or text without a leading number
// gives 0, no delay.
int32_t read_delay_us() {
    const char* v = std::getenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
    return v ? int32_t(std::atoi(v)) : 0;
}

// Reads length-prefixed strings and counts out of an open-segment payload.
struct PayloadCursor {
    // Held by reference: the payload must outlive the cursor. pos never passes the end, so the
    // size differences below cannot wrap.
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    bool u32(uint32_t& v) {
        if (bytes.size() - pos < 4) return false;
        v = load_le32(bytes.data() + pos);
        pos += 4;
        return true;
    }
    // A failure may come after the length was consumed, so the caller has to give up at the first
    // false.
    bool text(std::string& s) {
        uint32_t n = 0;
        if (!u32(n) || bytes.size() - pos < n) return false;
        s.assign(reinterpret_cast<const char*>(bytes.data()) + pos, n);
        pos += n;
        return true;
    }
};

// The consuming side of the ring. run() takes one record at a time, perform() carries it out on
// the open segment's two files, and only then does read_pos move on. Methods report failure by
// returning false; run() answers the first one with fail() and ends the thread's work.
class DiskThread {
public:
    explicit DiskThread(ReplayWriterState& st)
        : st_(st), ring_(st.ring.get()), segment_buffer_(new char[kStdioBufferSize]),
          state_buffer_(new char[kStdioBufferSize]) {}

    void run() {
        last_flush_ = steady_ns();
        delay_us_ = read_delay_us();
        for (;;) {
            const uint64_t r = st_.read_pos.load(std::memory_order_relaxed);
            // The acquire makes a record's bytes visible here once the producer has published them
            // with a release store of write_pos.
            if (r == st_.write_pos.load(std::memory_order_acquire)) {
                if (!st_.stop.load(std::memory_order_acquire)) {
                    // The ring is empty: look again in 2 ms. The flush check still runs, so output
                    // does not stay buffered while no records arrive.
                    sleep_ns(2000000);
                    if (!flush_check()) return fail();
                    continue;
                }
                // The producer accepts nothing once stop is set; a record
                // published just before it is still performed.
                if (r != st_.write_pos.load(std::memory_order_acquire)) continue;
                // A stop completes the open segment and keeps its files; they are removed only if
                // closing them fails.
                if (!close_segment_files()) fail();
                return;
            }
            // The header may straddle the end of the ring, so it is copied into one piece before
            // decoding.
            uint8_t encoded[kReplayRecordHeaderSize];
            copy_out(r, encoded, kReplayRecordHeaderSize);
            const ReplayRecordHeader h = ReplayRecordHeader::decode(encoded);
            if (!perform(h, (r + kReplayRecordHeaderSize) & kReplayRingMask)) return fail();
            // Only now, because perform() reads the payload in place: released earlier, those
            // bytes could be overwritten by the producer while still being read.
            st_.read_pos.store((r + kReplayRecordHeaderSize + h.size) & kReplayRingMask, std::memory_order_release);
            if (!flush_check()) return fail();
        }
    }

private:
    void copy_out(uint64_t pos, uint8_t* out, uint64_t n) const {
        // With 10 bytes left before the end of the ring and n = 24, 10 come from pos and 14 from
        // the start of the ring.
        const uint64_t first = std::min(n, kReplayRingSize - pos);
        std::memcpy(out, ring_ + pos, first);
        if (n > first) std::memcpy(out + first, ring_, n - first);
    }

    // Calls f(data, size) for the one or two pieces of [pos, pos + n) in the ring.
    template <class F>
    void pieces(uint64_t pos, uint64_t n, F f) const {
        const uint64_t first = std::min(n, kReplayRingSize - pos);
        if (first) f(ring_ + pos, first);
        if (n > first) f(ring_, n - first);
    }

    bool write_pieces(std::FILE* file, uint64_t pos, uint64_t n, Xxh64Stream* hash) const {
        bool ok = true;
        pieces(pos, n, [&](const uint8_t* data, uint64_t size) {
            if (std::fwrite(data, 1, size, file) != size) ok = false;
            if (hash) hash->update(data, size);
        });
        return ok;
    }

    static bool close_file(std::FILE*& file) {
        if (!file) return true;
        // fclose writes out what is still buffered, so a full disk may show up only here. The
        // handle is cleared even then, since the stream is gone either way.
        const bool ok = std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }

    // A segment whose files all closed is complete: its files stay.
    bool close_segment_files() {
        // Both are closed before the results are combined, so a failure of one does not leave the
        // other open.
        const bool state_closed = close_file(state_);
        const bool segment_closed = close_file(segment_);
        const bool complete = state_closed && segment_closed;
        if (complete) segment_files_.clear();
        return complete;
    }

    void set_failed() {
        int32_t expected = 0;
        // Only a status of 0 becomes 3; one that was set before is kept.
        st_.status_word.compare_exchange_strong(expected, 3);
    }

    // A write that failed (a full disk) leaves the open segment incomplete:
    // its segment file, checkpoint file and attachments are removed, so no
    // cut-short replay is left for the verifier. Earlier segments stay.
    void fail() {
        set_failed();
        // After a failed close_segment_files() both handles are already null and these calls do
        // nothing, but the paths are still listed and get removed.
        close_file(state_);
        close_file(segment_);
        for (const std::string& path : segment_files_) std::remove(path.c_str());
        segment_files_.clear();
    }

    bool flush_check() {
        if (!dirty_) return true;
        const uint64_t now = steady_ns();
        // Under 100 ms since the last flush: leave the output pending, with dirty_ still set for a
        // later round.
        if (now - last_flush_ <= 99999999) return true;
        // Checkpoint bytes go out ahead of the S lines that point at them.
        if (state_ && std::fflush(state_) != 0) return false;
        if (segment_ && std::fflush(segment_) != 0) return false;
        last_flush_ = now;
        dirty_ = false;
        return true;
    }

    bool perform(const ReplayRecordHeader& h, uint64_t payload) {
        switch (ReplayRecordKind(h.kind)) {
        case ReplayRecordKind::open_segment: return open_segment(h, payload);
        case ReplayRecordKind::checkpoint: return checkpoint(h, payload);
        case ReplayRecordKind::text:
            if (!segment_ || !write_pieces(segment_, payload, h.size, nullptr)) return false;
            dirty_ = true;
            return true;
        case ReplayRecordKind::hashes: return hashes(h, payload);
        case ReplayRecordKind::remove_file: {
            std::string path(h.size, '\0');
            copy_out(payload, reinterpret_cast<uint8_t*>(path.data()), h.size);
            // A file that does not exist counts as removed.
            if (std::remove(path.c_str()) != 0 && errno != ENOENT) return false;
            if (segment_) dirty_ = true;
            return true;
        }
        case ReplayRecordKind::close_segment: {
            const bool ok = close_segment_files();
            // Closing has written everything out, so no flush is pending.
            dirty_ = false;
            return ok;
        }
        }
        return false;  // no such kind
    }

    // The payload holds the segment path and the header text, two counts, then that many from/to
    // pairs to copy and content/to pairs to write. Any false leads to fail(), which removes
    // whatever segment_files_ lists at that moment.
    bool open_segment(const ReplayRecordHeader& h, uint64_t payload) {
        std::vector<uint8_t> bytes(h.size);
        copy_out(payload, bytes.data(), h.size);
        PayloadCursor in{bytes};
        std::string path, header;
        const bool named = in.text(path) && in.text(header);
        if (!close_segment_files()) return false;
        // Hashes do not carry over between segments: a slot marked unchanged before its first hash
        // in this segment prints as sixteen zeros.
        std::fill(std::begin(slot_hash_), std::end(slot_hash_), 0);
        state_offset_ = 0;
        if (!named) return false;
        // Listed before the files are created, as are the attachments below, so that a failure
        // halfway removes them too.
        segment_files_ = {path, path + ".state"};
        segment_ = std::fopen(path.c_str(), "wb");
        if (!segment_) return false;
        state_ = std::fopen((path + ".state").c_str(), "wb");
        if (!state_) return false;
        // setvbuf has to come before any other operation on a stream, hence before the header is
        // written.
        if (std::setvbuf(segment_, segment_buffer_.get(), _IOFBF, kStdioBufferSize) != 0 ||
            std::setvbuf(state_, state_buffer_.get(), _IOFBF, kStdioBufferSize) != 0)
            return false;
        if (std::fwrite(header.data(), 1, header.size(), segment_) != header.size()) return false;
        uint32_t copies = 0, writes = 0;
        if (!in.u32(copies) || !in.u32(writes)) return false;
        for (uint32_t i = 0; i < copies; ++i) {
            std::string from, to;
            if (!in.text(from) || !in.text(to)) return false;
            segment_files_.push_back(to);
            if (!copy_file_chunks(from, to)) return false;
        }
        for (uint32_t i = 0; i < writes; ++i) {
            std::string content, to;
            if (!in.text(content) || !in.text(to)) return false;
            segment_files_.push_back(to);
            std::FILE* f = std::fopen(to.c_str(), "wb");
            if (!f) return false;
            const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
            // fclose stands first in the condition so that the file is closed even when the write
            // fell short.
            if (std::fclose(f) != 0 || !written) return false;
        }
        dirty_ = true;
        return true;
    }

    bool checkpoint(const ReplayRecordHeader& h, uint64_t payload) {
        if (!state_) return false;
        Xxh64Stream hash;
        const bool written = write_pieces(state_, payload, h.size, &hash);
        if (!written || !segment_) return false;
        // Offset, size, hash and tag of the bytes just appended. Checkpoints of 1000 and 500 bytes
        // give lines starting "S 0 1000" and "S 1000 500".
        if (std::fprintf(segment_, "S %llu %llu %016llx %c\n", static_cast<unsigned long long>(state_offset_),
                         static_cast<unsigned long long>(h.size), static_cast<unsigned long long>(hash.finalize()),
                         h.tag) < 0)
            return false;
        state_offset_ += h.size;
        dirty_ = true;
        return true;
    }

    bool hashes(const ReplayRecordHeader& h, uint64_t payload) {
        if (delay_us_ > 0) sleep_ns(uint64_t(delay_us_) * 1000);
        // The slot count indexes fixed arrays, so a larger one is refused before anything is
        // printed.
        if (!segment_ || h.slot_count > kReplayMaxHashSlots) return false;
        bool ok = std::fprintf(segment_, "H %llu", static_cast<unsigned long long>(h.frame)) >= 0;
        uint64_t pos = payload;
        for (uint32_t i = 0; i < h.slot_count; ++i) {
            // An unchanged slot has no bytes in the payload: pos stays and the earlier hash is
            // printed again. With three slots of 100, 50 and 20 bytes and mask 2, the payload is
            // 100 bytes for slot 0 followed by 20 for slot 2.
            if (!(h.unchanged_mask & (1u << i))) {
                Xxh64Stream hash;
                pieces(pos, h.slot_size[i], [&](const uint8_t* data, uint64_t size) { hash.update(data, size); });
                pos = (pos + h.slot_size[i]) & kReplayRingMask;
                slot_hash_[i] = hash.finalize();
            }
            ok &= std::fprintf(segment_, " %016llx", static_cast<unsigned long long>(slot_hash_[i])) >= 0;
        }
        ok &= std::fputc('\n', segment_) != EOF;
        dirty_ = true;
        return ok;
    }

    ReplayWriterState& st_;
    const uint8_t* ring_;
    // The stdio buffers of the two files, reused by each segment. They must outlive the open
    // streams, so every way out of run() closes the files first.
    std::unique_ptr<char[]> segment_buffer_;
    std::unique_ptr<char[]> state_buffer_;
    std::FILE* segment_ = nullptr;
    std::FILE* state_ = nullptr;
    std::vector<std::string> segment_files_;  // of the segment not closed yet
    // Where the next checkpoint starts in the current state file.
    uint64_t state_offset_ = 0;
    uint64_t slot_hash_[kReplayMaxHashSlots] = {};
    // Set when output may be waiting for a flush; flush_check() does nothing without it.
    bool dirty_ = false;
    uint64_t last_flush_ = 0;
    int32_t delay_us_ = 0;
};

} // namespace

// Returns once stop is set and the ring is drained, or after the first failure, which shows in
// status_word.
void replay_disk_thread_main(ReplayWriterState& state) { DiskThread(state).run(); }

} // namespace tolvane::debug
