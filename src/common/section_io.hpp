#pragma once
// Byte-level writer and reader of snapshot section payloads.
//
// Every machine part that owns a snapshot section offers three members:
//   void save_state(std::vector<uint8_t>& out) const;      // appends its payload
//   bool check_state(SectionReader in, std::string& error) const;
//                                                          // validates the whole payload
//                                                          // (exact length, ranges), no side effects
//   void load_state(SectionReader in);                     // applies; called only after
//                                                          // check_state accepted the same bytes
// so a refused snapshot leaves the running machine exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tolvane {

// Appends little-endian fields to a payload vector.
class SectionWriter {
public:
    explicit SectionWriter(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    void u64(uint64_t v) { u32(uint32_t(v)); u32(uint32_t(v >> 32)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void i64(int64_t v) { u64(uint64_t(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    size_t size() const { return out_.size(); }

private:
    std::vector<uint8_t>& out_;
};

// Reads little-endian fields byte by byte. A field cut off by the end takes 0
// for its missing bytes and clears `ok`; reading goes on. An absent section
// is an empty payload (pos == end).
struct SectionReader {
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    bool ok = true;

    SectionReader() = default;
    SectionReader(const uint8_t* data, size_t size) : pos(data), end(data ? data + size : data) {}

    size_t remaining() const { return size_t(end - pos); }
    bool empty() const { return pos == end; }

    uint8_t u8() {
        if (pos >= end) { ok = false; return 0; }
        return *pos++;
    }
    uint16_t u16() { uint16_t lo = u8(); return uint16_t(lo | (uint16_t(u8()) << 8)); }
    uint32_t u32() { uint32_t lo = u16(); return lo | (uint32_t(u16()) << 16); }
    uint64_t u64() { uint64_t lo = u32(); return lo | (uint64_t(u32()) << 32); }
    int32_t i32() { return int32_t(u32()); }
    int64_t i64() { return int64_t(u64()); }
    bool boolean() { return u8() != 0; }
    // Copies `size` bytes; missing bytes become 0 and clear `ok`.
    void bytes(void* dest, size_t size) {
        auto* d = static_cast<uint8_t*>(dest);
        size_t have = remaining() < size ? remaining() : size;
        if (have) std::memcpy(d, pos, have);
        if (have < size) { std::memset(d + have, 0, size - have); ok = false; }
        pos += have;
    }
    void skip(size_t size) {
        if (remaining() < size) { pos = end; ok = false; } else pos += size;
    }
};

} // namespace tolvane
