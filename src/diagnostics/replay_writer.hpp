#pragma once
// The replay writer: every file operation of a recording becomes a record in
// a 32 MiB single-producer, single-consumer byte ring, and a disk thread
// performs the records in order. The guest thread only copies bytes; the disk
// thread hashes fingerprints and writes the files. A record that does not fit
// is refused at once (status 1 until the next accepted record); an invalid
// record or a failed file operation puts the writer into a permanent error.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::debug {

constexpr uint64_t kReplayRingSize = uint64_t(1) << 25;
constexpr uint64_t kReplayRingMask = kReplayRingSize - 1;
constexpr uint64_t kReplayRecordHeaderSize = 136;
constexpr uint32_t kReplayMaxHashSlots = 12;

enum class ReplayRecordKind : uint32_t {
    open_segment = 1,
    checkpoint = 2,
    text = 3,
    hashes = 4,
    remove_file = 5,
    close_segment = 6,
};

// The record header as it lies in the ring (136 bytes, little-endian; every
// byte not named is zero).
struct ReplayRecordHeader {
    uint32_t kind = 0;
    uint32_t slot_count = 0;
    uint64_t size = 0;
    uint64_t frame = 0;
    char tag = 0;
    uint64_t slot_size[kReplayMaxHashSlots] = {};
    uint32_t unchanged_mask = 0;

    void encode(uint8_t out[kReplayRecordHeaderSize]) const;
    static ReplayRecordHeader decode(const uint8_t in[kReplayRecordHeaderSize]);
};

struct ReplayFilePair {
    std::string first;
    std::string second;
};

struct ReplayHashSlot {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    bool unchanged = false;
};

struct ReplayWriterState {
    std::unique_ptr<uint8_t[]> ring;
    std::atomic<uint64_t> read_pos{0};
    std::atomic<uint64_t> write_pos{0};
    std::atomic<int32_t> status_word{0};
    bool dropped = false;
    std::atomic<bool> stop{false};
    uint64_t reserve_pos = 0;
    std::thread disk_thread;
    bool joined = false;
};

class ReplayWriter {
public:
    // Starts the disk thread; none when the platform refuses the thread.
    static std::unique_ptr<ReplayWriter> create();
    ~ReplayWriter();
    ReplayWriter(const ReplayWriter&) = delete;
    ReplayWriter& operator=(const ReplayWriter&) = delete;

    bool queue_open(const std::string& path, const std::string& header, const std::vector<ReplayFilePair>& copies,
                    const std::vector<ReplayFilePair>& writes);
    bool queue_checkpoint(const uint8_t* data, uint64_t size, char tag);
    bool queue_text(const std::string& text);
    bool queue_hashes(uint64_t frame, const ReplayHashSlot* slots, uint32_t count);
    bool queue_remove(const std::string& path);
    bool queue_close();

    // 0 healthy, 1 last record refused for room, 2 invalid record, 3 file error.
    int status() const;
    std::optional<std::string> status_text() const;
    uint64_t free_bytes() const;
    // Performs every accepted record, closes the files, ends the thread;
    // returns the text of status 2 or 3.
    std::optional<std::string> join();

private:
    ReplayWriter() = default;
    struct Piece {
        const uint8_t* data;
        uint64_t size;
    };
    bool offer(const ReplayRecordHeader& header, const Piece* pieces, size_t piece_count);
    void fail_invalid();

    ReplayWriterState state_;
};

// Copies a file in 8 KiB chunks; true when copied and when the source does not exist.
bool copy_file_chunks(const std::string& source, const std::string& destination);
// Appends the byte count (u32 little-endian), then the bytes.
void append_length_prefixed(std::vector<uint8_t>& buffer, const std::string& text);

} // namespace tolvane::debug
