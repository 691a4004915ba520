#pragma once
// Reader for the subset of ZIP that mod packages use: at most 4,096 entries,
// stored or deflate, no encryption, ZIP64 or multi-disk records, and names
// that stay inside the folder they are extracted to. Every bound is computed
// in 64 bits, so 32-bit fields cannot wrap past the image.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

constexpr uint64_t kZipMaxArchiveBytes = 268435456;   // file size and sum of expanded sizes
constexpr uint32_t kZipMaxEntries = 4096;
constexpr size_t kZipMaxNameBytes = 512;

struct ZipEntry {
    std::string name;  // '\' replaced by '/'; a directory keeps its trailing '/'
    uint16_t method = 0;  // 0 stored, 8 deflate
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;
    // The name normalised lexically (a/../b is b), without a trailing '/':
    // the path the entry is extracted to.
    std::string relative_path;
};

// The whole file. Texts: "cannot open <path>", "archive is too large",
// "cannot read <path>".
bool zip_archive_load(const std::string& path, std::vector<uint8_t>& image, std::string& error);

// The central directory, in its order.
bool zip_archive_parse(const std::vector<uint8_t>& image, std::vector<ZipEntry>& entries, std::string& error);

// Exactly uncompressed_size bytes whose CRC-32 matches the directory's.
bool zip_entry_read(const std::vector<uint8_t>& image, const ZipEntry& entry, std::vector<uint8_t>& out,
                    std::string& error);

} // namespace tolvane
