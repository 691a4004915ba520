#include "common/file_io.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::vector<uint8_t> fail(std::string* error, const char* what, const std::string& path) {
    if (error) *error = what + path;
    return {};
}

} // namespace

std::vector<uint8_t> read_whole_file(const std::string& path, std::string* error) {
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (!raw) return fail(error, "open failed: ", path);
    std::unique_ptr<std::FILE, FileCloser> file(raw);

    // A directory opens for reading on POSIX; it is no file to read.
    struct stat st;
    if (fstat(fileno(raw), &st) == 0 && S_ISDIR(st.st_mode)) return fail(error, "open failed: ", path);

    if (fseeko(raw, 0, SEEK_END) != 0) return fail(error, "ftell failed: ", path);
    off_t length = ftello(raw);
    if (length < 0 || fseeko(raw, 0, SEEK_SET) != 0) return fail(error, "ftell failed: ", path);
    if (length == 0) return {};

    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return fail(error, "short read: ", path);
    } catch (const std::length_error&) {
        return fail(error, "short read: ", path);
    }
    if (std::fread(bytes.data(), 1, bytes.size(), raw) != bytes.size()) return fail(error, "short read: ", path);
    return bytes;
}

std::string executable_path() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) return {};
    path.resize(size_t(n));
    return path;
}

} // namespace tolvane
