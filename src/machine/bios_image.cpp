#include "machine/bios_image.hpp"

#include "common/sha1.hpp"

#include <cstdio>
#include <cstring>

namespace gba {

namespace {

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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return fail(error, "open failed: " + path);
    off_t size = -1;
    if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
    if (size != off_t(kBiosSize) || fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return fail(error, size_mismatch(size < 0 ? "<seek failed>" : std::to_string(size)));
    }
    size_t got = std::fread(data.data(), 1, kBiosSize, file);
    std::fclose(file);
    if (got != kBiosSize) return fail(error, "short read from BIOS file: " + path);
    return verify_sha1(expected, error);
}

bool GbaBiosImage::verify_sha1(std::string_view expected, std::string* error) {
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
