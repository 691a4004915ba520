// The producer side of the replay writer: records encoded into the ring on
// the guest thread, never waiting for the disk.
#include "diagnostics/replay_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/little_endian.hpp"
#include "diagnostics/replay_disk_thread.hpp"

namespace tolvane::debug {
namespace {

// Turns each request for file work into one record, a fixed header followed by its payload, and
// hands it to the disk thread through the ring. Every queue method builds a header and a list of
// pieces and ends in offer, which copies the bytes and then publishes them by moving write_pos.
// The positions, the stop flag and the error word are atomic because both threads use them, while
// reserve_pos and dropped are plain fields, so queueing and status calls must come from one
// thread. join comes last, as offer refuses records afterwards.
constexpr const char* kFellBehind = "replay disk writer fell behind; bounded queue full";
constexpr const char* kInvalid = "invalid or oversized replay write";
constexpr const char* kWriteFailed = "replay file write failed";

} // namespace

void ReplayRecordHeader::encode(uint8_t out[kReplayRecordHeaderSize]) const {
    // Zeroing first gives the bytes between the fields a fixed value. The twelve slot sizes fill
    // offsets 32 to 127, the mask follows at 128 and four spare bytes complete the 136.
    std::memset(out, 0, kReplayRecordHeaderSize);
    store_le32(out, kind);
    store_le32(out + 4, slot_count);
    store_le64(out + 8, size);
    store_le64(out + 16, frame);
    out[24] = uint8_t(tag);
    for (uint32_t i = 0; i < kReplayMaxHashSlots; ++i) store_le64(out + 32 + 8 * i, slot_size[i]);
    store_le32(out + 128, unchanged_mask);
}

// Mirror of encode; an offset changed in one must change in the other. It checks nothing.
ReplayRecordHeader ReplayRecordHeader::decode(const uint8_t in[kReplayRecordHeaderSize]) {
    ReplayRecordHeader h;
    h.kind = load_le32(in);
    h.slot_count = load_le32(in + 4);
    h.size = load_le64(in + 8);
    h.frame = load_le64(in + 16);
    h.tag = char(in[24]);
    for (uint32_t i = 0; i < kReplayMaxHashSlots; ++i) h.slot_size[i] = load_le64(in + 32 + 8 * i);
    h.unchanged_mask = load_le32(in + 128);
    return h;
}

std::unique_ptr<ReplayWriter> ReplayWriter::create() {
    std::unique_ptr<ReplayWriter> writer(new ReplayWriter());
    ReplayWriterState& st = writer->state_;
    // The ring must exist before the thread starts, since the thread gets a reference to this
    // state. The writer lives on the heap and cannot be copied, so that reference stays valid.
    st.ring.reset(new uint8_t[kReplayRingSize]());
    try {
        st.disk_thread = std::thread(replay_disk_thread_main, std::ref(st));
    } catch (const std::system_error&) {
        // Destroying the writer here still runs join, which finds no joinable thread and just
        // returns.
        return nullptr;
    }
    return writer;
}

// The thread must end before the state it uses goes away; destroying a joinable std::thread would
// also terminate the program.
ReplayWriter::~ReplayWriter() {
    if (!state_.joined) join();
}

void ReplayWriter::fail_invalid() {
    int32_t expected = 0;
    // Changes the word only from 0, so the first permanent error is kept.
    state_.status_word.compare_exchange_strong(expected, 2);
}

// One byte always stays unused, so that equal positions can only mean an empty ring. With read_pos
// 100 and reserve_pos 40, 59 bytes are free; with both equal, it is the ring size less one.
uint64_t ReplayWriter::free_bytes() const {
    return (state_.read_pos.load(std::memory_order_acquire) - state_.reserve_pos - 1) & kReplayRingMask;
}

// Queues a record whole or not at all, without waiting. The piece sizes must add up to
// header.size, because the new end of the ring is computed from the header and not from the bytes
// copied.
bool ReplayWriter::offer(const ReplayRecordHeader& header, const Piece* pieces, size_t piece_count) {
    ReplayWriterState& st = state_;
    if (st.stop.load(std::memory_order_acquire)) return false;
    if (st.status_word.load(std::memory_order_acquire) != 0) return false;
    const uint64_t need = header.size + kReplayRecordHeaderSize;
    // The size is tested alone first because the sum can wrap: a size of 2^64-1 plus 136 gives
    // 135, which would pass the second test.
    if (header.size > kReplayRingMask || need > kReplayRingMask) {
        fail_invalid();
        return false;
    }
    if (free_bytes() < need) {
        st.dropped = true;
        return false;
    }
    uint8_t* ring = st.ring.get();
    auto copy_in = [ring](uint64_t pos, const uint8_t* data, uint64_t n) {
        // Splits a copy that crosses the end of the ring: 136 bytes starting 10 before the end
        // become 10 there and 126 at the start.
        const uint64_t first = std::min(n, kReplayRingSize - pos);
        std::memcpy(ring + pos, data, first);
        if (n > first) std::memcpy(ring, data + first, n - first);
    };
    uint8_t encoded[kReplayRecordHeaderSize];
    header.encode(encoded);
    copy_in(st.reserve_pos, encoded, kReplayRecordHeaderSize);
    uint64_t pos = (st.reserve_pos + kReplayRecordHeaderSize) & kReplayRingMask;
    for (size_t i = 0; i < piece_count; ++i) {
        if (pieces[i].size == 0) continue;
        // Nothing has been published at this point, so the header and pieces already copied stay
        // invisible to the disk thread.
        if (!pieces[i].data) {
            fail_invalid();
            return false;
        }
        copy_in(pos, pieces[i].data, pieces[i].size);
        pos = (pos + pieces[i].size) & kReplayRingMask;
    }
    const uint64_t end = (st.reserve_pos + need) & kReplayRingMask;
    st.reserve_pos = end;
    st.dropped = false;
    // Stored last and with release order, so a thread that reads the new position with acquire
    // also sees the complete record behind it.
    st.write_pos.store(end, std::memory_order_release);
    return true;
}

// Payload order: path, header text, the two counts, then the copy pairs and the write pairs, with
// each string length-prefixed. The reader depends on this order to find the pairs.
bool ReplayWriter::queue_open(const std::string& path, const std::string& header,
                              const std::vector<ReplayFilePair>& copies, const std::vector<ReplayFilePair>& writes) {
    std::vector<uint8_t> payload;
    append_length_prefixed(payload, path);
    append_length_prefixed(payload, header);
    uint8_t counts[8];
    store_le32(counts, uint32_t(copies.size()));
    store_le32(counts + 4, uint32_t(writes.size()));
    payload.insert(payload.end(), counts, counts + 8);
    for (const ReplayFilePair& p : copies) {
        append_length_prefixed(payload, p.first);
        append_length_prefixed(payload, p.second);
    }
    for (const ReplayFilePair& p : writes) {
        append_length_prefixed(payload, p.first);
        append_length_prefixed(payload, p.second);
    }
    ReplayRecordHeader h;
    h.kind = uint32_t(ReplayRecordKind::open_segment);
    h.size = payload.size();
    const Piece piece{payload.data(), payload.size()};
    return offer(h, &piece, 1);
}

// The bytes are in the ring when this returns true, so the caller may reuse its buffer at once.
bool ReplayWriter::queue_checkpoint(const uint8_t* data, uint64_t size, char tag) {
    ReplayRecordHeader h;
    h.kind = uint32_t(ReplayRecordKind::checkpoint);
    h.size = size;
    h.tag = tag;
    const Piece piece{data, size};
    return offer(h, &piece, 1);
}

bool ReplayWriter::queue_text(const std::string& text) {
    ReplayRecordHeader h;
    h.kind = uint32_t(ReplayRecordKind::text);
    h.size = text.size();
    const Piece piece{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    return offer(h, &piece, 1);
}

// Sends the raw bytes of the changed regions in one record. An unchanged slot sets its mask bit
// and adds neither size nor data: of three slots with the second unchanged, the mask is 2 and two
// pieces follow. The limit on count protects both slot arrays.
bool ReplayWriter::queue_hashes(uint64_t frame, const ReplayHashSlot* slots, uint32_t count) {
    if (count > kReplayMaxHashSlots) {
        fail_invalid();
        return false;
    }
    ReplayRecordHeader h;
    h.kind = uint32_t(ReplayRecordKind::hashes);
    h.slot_count = count;
    h.frame = frame;
    Piece pieces[kReplayMaxHashSlots];
    size_t piece_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i].unchanged) {
            h.unchanged_mask |= 1u << i;
            continue;
        }
        h.slot_size[i] = slots[i].size;
        h.size += slots[i].size;
        pieces[piece_count++] = {slots[i].data, slots[i].size};
    }
    return offer(h, pieces, piece_count);
}

bool ReplayWriter::queue_remove(const std::string& path) {
    ReplayRecordHeader h;
    h.kind = uint32_t(ReplayRecordKind::remove_file);
    h.size = path.size();
    const Piece piece{reinterpret_cast<const uint8_t*>(path.data()), path.size()};
    return offer(h, &piece, 1);
}

bool ReplayWriter::queue_close() {
    ReplayRecordHeader h;
    h.kind = uint32_t(ReplayRecordKind::close_segment);
    return offer(h, nullptr, 0);
}

// A permanent error outranks a refusal for lack of room, which clears with the next accepted
// record.
int ReplayWriter::status() const {
    const int32_t word = state_.status_word.load(std::memory_order_acquire);
    if (word == 2 || word == 3) return word;
    return state_.dropped ? 1 : 0;
}

std::optional<std::string> ReplayWriter::status_text() const {
    switch (status()) {
    case 1: return std::string(kFellBehind);
    case 2: return std::string(kInvalid);
    case 3: return std::string(kWriteFailed);
    default: return std::nullopt;
    }
}

// Can be called repeatedly; later calls only report the result again. The error word is read after
// the thread has ended, so failures in the last records are included.
std::optional<std::string> ReplayWriter::join() {
    if (!state_.joined) {
        state_.stop.store(true, std::memory_order_release);
        if (state_.disk_thread.joinable()) state_.disk_thread.join();
        state_.joined = true;
    }
    const int32_t word = state_.status_word.load(std::memory_order_acquire);
    if (word == 2) return std::string(kInvalid);
    if (word == 3) return std::string(kWriteFailed);
    return std::nullopt;
}

void append_length_prefixed(std::vector<uint8_t>& buffer, const std::string& text) {
    uint8_t n[4];
    store_le32(n, uint32_t(text.size()));
    buffer.insert(buffer.end(), n, n + 4);
    buffer.insert(buffer.end(), text.begin(), text.end());
}

bool copy_file_chunks(const std::string& source, const std::string& destination) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    // A missing source counts as success and leaves the destination untouched; any other open
    // error is a failure.
    if (!in) return errno == ENOENT;
    std::FILE* out = std::fopen(destination.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[8192];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, in);
        if (got == 0) {
            // The error flag is read before the stream is closed. Each close is evaluated on its
            // own line so that both happen even after a read error, and closing the output can
            // reveal a failed final flush.
            const bool read_ok = !std::ferror(in);
            const bool in_closed = std::fclose(in) == 0;
            const bool out_closed = std::fclose(out) == 0;
            return read_ok && in_closed && out_closed;
        }
        if (std::fwrite(buffer, 1, got, out) != got) {
            std::fclose(in);
            std::fclose(out);
            return false;
        }
    }
}

} // namespace tolvane::debug
