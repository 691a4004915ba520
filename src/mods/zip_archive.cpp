/*
 * Loads an archive into memory, lists its entries from the central directory and unpacks them one
 * at a time. zip_archive_parse finds the end record, walks the directory it points to and rejects
 * the whole archive if one entry breaks a rule. zip_entry_read then takes such an entry with the
 * same image, finds the data through the local header and checks the unpacked bytes against the
 * directory's CRC. The image has to stay unchanged between the two calls, because entries hold
 * offsets into it.
 */
#include "mods/zip_archive.hpp"

#include <cstdio>
#include <filesystem>

#include "common/crc32.hpp"
#include "mods/inflate.hpp"

namespace tolvane {

namespace {

// ZIP numbers are little-endian, so kLocalSignature appears in the file as the bytes 50 4B 03 04.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kCentralRecordBytes = 46;
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kMaxCommentBytes = 65535;

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, as shifting a promoted int by 24 could reach the sign
// bit.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Well-formed UTF-8 without control bytes: what a file name on this host
// may hold.
bool is_clean_utf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t c = uint8_t(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) { ++i; continue; }
        size_t extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        // The lead byte and its continuation bytes must all be present, so the loop below cannot
        // read past the text.
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t d = uint8_t(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, surrogates and values past the Unicode range. The bytes C0 AF
        // decode to 0x2F, below the 0x80 that a two-byte form must reach, so a slash cannot be
        // spelled that way.
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The normalised relative path of a checked name, or empty when the name
// could leave the extraction folder.
std::string safe_relative_path(const std::string& checked) {
    if (checked.empty() || checked.size() > kZipMaxNameBytes) return {};
    if (checked[0] == '/' || checked[0] == '\\') return {};
    const unsigned char c0 = static_cast<unsigned char>(checked[0]);
    // Setting bit 0x20 folds upper case to lower, so both "C:x" and "c:x" count as drive paths.
    if (checked.size() >= 2 && ((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z') && checked[1] == ':') return {};
    if (!is_clean_utf8(checked)) return {};
    const std::filesystem::path normal = std::filesystem::path(checked).lexically_normal();
    // Normalising has already resolved inner '..' parts, so one that remains leads outside:
    // "a/../b" becomes "b" and passes, while "a/../../b" becomes "../b" and is refused.
    for (const auto& part : normal) {
        const std::string s = part.string();
        if (s.empty() || s == "." || s == "..") return {};
    }
    return normal.generic_string();
}

} // namespace

bool zip_archive_load(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    image.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // Tested before the resize, so an oversized file causes no allocation. A failed seek or tell
    // leaves -1 and ends here too.
    if (size < 0 || uint64_t(size) > kZipMaxArchiveBytes) {
        std::fclose(f);
        error = "archive is too large";
        return false;
    }
    image.resize(size_t(size));
    // An empty file succeeds with an empty image, which zip_archive_parse then refuses as too
    // short for an end record.
    const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(image.data(), 1, image.size(), f) == image.size();
    std::fclose(f);
    if (!ok) {
        image.clear();
        error = "cannot read " + path;
        return false;
    }
    return true;
}

namespace {

bool parse_directory(const std::vector<uint8_t>& image, std::vector<ZipEntry>& entries, std::string& error) {
    const size_t size = image.size();
    if (size < kEndRecordBytes) {
        error = "not a ZIP archive";
        return false;
    }
    const uint8_t* base = image.data();
    // The highest end record that a comment of at most 65,535 bytes allows.
    const size_t lowest = size >= kEndRecordBytes + kMaxCommentBytes ? size - kEndRecordBytes - kMaxCommentBytes : 0;
    // Searches backwards from the position without a comment, byte by byte. For a 100-byte image
    // it starts at 78 and may go down to 0.
    size_t end = size - kEndRecordBytes;
    for (;;) {
        if (u32(base + end) == kEndSignature) break;
        if (end == lowest) {
            error = "ZIP end record is missing";
            return false;
        }
        --end;
    }
    const uint32_t count = u16(base + end + 10);
    const uint64_t directory_size = u32(base + end + 12);
    const uint64_t directory_offset = u32(base + end + 16);
    // The directory size serves only this range check; the loop below goes by count and checks
    // each record's bounds itself.
    if (count > kZipMaxEntries || directory_offset + directory_size > size) {
        error = "ZIP central directory is invalid";
        return false;
    }
    uint64_t position = directory_offset;
    uint64_t expanded = 0;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (position + kCentralRecordBytes > size || u32(base + position) != kCentralSignature) {
            error = "ZIP entry record is invalid";
            return false;
        }
        const uint8_t* record = base + position;
        const uint16_t flags = u16(record + 8);
        ZipEntry entry;
        entry.method = u16(record + 10);
        if (flags & 1) {
            error = "encrypted ZIP entries are not supported";
            return false;
        }
        if (entry.method != 0 && entry.method != 8) {
            error = "ZIP compression method is not supported";
            return false;
        }
        const uint64_t name_length = u16(record + 28);
        // A record is 46 fixed bytes plus name, extra field and comment. A 9-byte name with
        // neither of the others puts the next record 55 bytes on.
        const uint64_t record_end =
            position + kCentralRecordBytes + name_length + u16(record + 30) + u16(record + 32);
        if (record_end > size) {
            error = "ZIP entry name is truncated";
            return false;
        }
        entry.crc = u32(record + 16);
        entry.compressed_size = u32(record + 20);
        entry.uncompressed_size = u32(record + 24);
        entry.local_header_offset = u32(record + 42);
        entry.name.assign(reinterpret_cast<const char*>(record + kCentralRecordBytes), size_t(name_length));
        // Done before the directory test, so a name ending in a backslash is also seen as a
        // directory.
        for (char& c : entry.name)
            if (c == '\\') c = '/';
        std::string checked = entry.name;
        if (!checked.empty() && checked.back() == '/') {
            entry.is_directory = true;
            checked.pop_back();
        }
        entry.relative_path = safe_relative_path(checked);
        if (entry.relative_path.empty()) {
            error = "unsafe ZIP path: " + entry.name;
            return false;
        }
        // Adds up the declared sizes, so the limit on the total holds before any entry is
        // unpacked.
        expanded += entry.uncompressed_size;
        if (expanded > kZipMaxArchiveBytes) {
            error = "expanded archive exceeds the size limit";
            return false;
        }
        entries.push_back(std::move(entry));
        position = record_end;
    }
    return true;
}

} // namespace

bool zip_archive_parse(const std::vector<uint8_t>& image, std::vector<ZipEntry>& entries, std::string& error) {
    entries.clear();
    // A failure part way leaves the entries read so far in the list, so they are cleared below.
    if (parse_directory(image, entries, error)) return true;
    entries.clear();
    return false;
}

bool zip_entry_read(const std::vector<uint8_t>& image, const ZipEntry& entry, std::vector<uint8_t>& out,
                    std::string& error) {
    out.clear();
    const uint64_t size = image.size();
    const uint64_t header = entry.local_header_offset;
    if (header + kLocalHeaderBytes > size || u32(image.data() + header) != kLocalSignature) {
        error = "ZIP local entry is invalid";
        return false;
    }
    const uint8_t* local = image.data() + header;
    // The name and extra lengths come from the local header, since its extra field may differ in
    // length from the directory's. Sizes and CRC are taken from the directory entry.
    const uint64_t data_start = header + kLocalHeaderBytes + u16(local + 26) + u16(local + 28);
    if (data_start + entry.compressed_size > size) {
        error = "ZIP entry payload is invalid";
        return false;
    }
    const uint8_t* data = image.data() + data_start;
    if (entry.method == 8) {
        if (!inflate_raw(data, entry.compressed_size, entry.uncompressed_size, out)) {
            out.clear();
            error = "cannot inflate ZIP entry: " + entry.name;
            return false;
        }
    } else {
        // Parsing admits only methods 0 and 8, so this branch is stored data, whose two sizes must
        // agree.
        if (entry.compressed_size != entry.uncompressed_size) {
            error = "stored ZIP entry has inconsistent size";
            return false;
        }
        out.assign(data, data + entry.compressed_size);
    }
    // Covers both methods, and a mismatch empties the output so that no damaged bytes are
    // returned.
    if (crc32(out.data(), out.size()) != entry.crc) {
        out.clear();
        error = "ZIP entry checksum failed: " + entry.name;
        return false;
    }
    return true;
}

} // namespace tolvane
