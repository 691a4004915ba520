/*
 * Copies a BIOS image from memory or a file into a fixed buffer and accepts it only after the
 * digest check. Both loaders drop the previous state, check the exact size before copying, and
 * finish in verify_sha1, which alone raises loaded. A failure at any step therefore leaves the
 * reads returning 0, even if data already holds the rejected bytes.
 */
#include "machine/bios_image.hpp"

#include "common/file_io.hpp"
#include "common/sha1.hpp"

#include <cstring>
#include <vector>

namespace gba {

namespace {

// Returns false in every case, so a caller can store the message and leave in one statement.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

std::string size_mismatch(const std::string& got) {
    return "BIOS size mismatch: expected 16384 bytes, got " + got;
}

} // namespace

void GbaBiosImage::clear() {
    loaded = false;
    sha1_text.clear();
}

bool GbaBiosImage::load(const uint8_t* bytes, uint64_t size, std::string_view expected,
                        std::string* error) {
    clear();
    if (size != kBiosSize) return fail(error, size_mismatch(std::to_string(size)));
    if (!bytes) return fail(error, "null BIOS image");
    std::memcpy(data.data(), bytes, kBiosSize);
    return verify_sha1(expected, error);
}

bool GbaBiosImage::load_file(const std::string& path, std::string_view expected, std::string* error) {
    clear();
    // A regular file only, opened without blocking (a FIFO would wait for a
    // writer), and its size checked before anything is read.
    std::vector<uint8_t> bytes;
    const tolvane::FileRead read = tolvane::read_regular_file(path, kBiosSize, bytes);
    switch (read.status) {
    case tolvane::FileReadStatus::ok: break;
    case tolvane::FileReadStatus::too_large: return fail(error, size_mismatch(std::to_string(read.size)));
    case tolvane::FileReadStatus::read_failed: return fail(error, "short read from BIOS file: " + path);
    default: return fail(error, "open failed: " + path);
    }
    // The size limit passed to the reader catches larger files; this catches shorter ones.
    if (bytes.size() != kBiosSize) return fail(error, size_mismatch(std::to_string(bytes.size())));
    std::memcpy(data.data(), bytes.data(), kBiosSize);
    return verify_sha1(expected, error);
}

bool GbaBiosImage::verify_sha1(std::string_view expected, std::string* error) {
    // Set before the comparison, so the digest of a rejected image stays available to the caller.
    sha1_text = tolvane::sha1_hex(tolvane::sha1_digest(data.data(), kBiosSize));
    // Exact comparison: the expected digest must be lowercase.
    if (expected.empty() || expected == sha1_text) {
        loaded = true;
        return true;
    }
    loaded = false;
    return fail(error, "BIOS SHA-1 mismatch: got " + sha1_text + " expected " + std::string(expected));
}

} // namespace gba
