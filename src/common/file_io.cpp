/*
 * Reads regular files whole or opens them as streams, writes buffers out completely, and answers
 * path queries. The reading functions all go through open_regular, which checks the open
 * descriptor rather than the path, so the file that was checked is the one that gets read.
 * Descriptor closes it on every return, unless ownership moves to a stream. read_whole_file turns
 * the resulting status into error text. Threads share one atomic counter for temporary names.
 */
#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>

namespace tolvane {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor skips its close and the caller becomes the one owner.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool read_all(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes is the end of the file. Since size came from fstat, that means the
        // file shrank after it was opened, and the partial data counts as a failure.
        if (got <= 0) return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

// Opens path for reading without blocking, so a FIFO never waits for a
// writer, and takes its kind and size from the open file: the descriptor of
// a regular file (result.size set), else -1 with result.status open_failed
// or not_regular.
int open_regular(const std::string& path, FileRead& result) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // A failed fstat leaves the kind unknown, so the default open_failed stands.
        if (known) result.status = FileReadStatus::not_regular;
        ::close(fd);
        return -1;
    }
    result.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    return fd;
}

std::atomic<uint64_t> g_temp_counter{0};

} // namespace

FileRead read_regular_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FileRead result;
    const Descriptor fd(open_regular(path, result));
    if (fd.get() < 0) return result;
    if (result.size > max_bytes) {
        result.status = FileReadStatus::too_large;
        return result;
    }
    // Set ahead of the work, so that a failed allocation and a short read can both return result
    // as it is.
    result.status = FileReadStatus::read_failed;
    try {
        bytes.resize(size_t(result.size));
    } catch (const std::bad_alloc&) {
        return result;
    } catch (const std::length_error&) {
        return result;
    }
    if (!read_all(fd.get(), bytes.data(), bytes.size())) {
        bytes.clear();
        return result;
    }
    result.status = FileReadStatus::ok;
    return result;
}

std::FILE* open_regular_file(const std::string& path) {
    FileRead kind;
    Descriptor fd(open_regular(path, kind));
    if (fd.get() < 0) {
        if (kind.status == FileReadStatus::not_regular) errno = EINVAL;
        return nullptr;
    }
    // Reads of a regular file never block: the flag goes only for tidiness.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd.get(), "rb");
    // The stream owns the descriptor from here on and fclose closes it. If fdopen failed, fd still
    // owns it and closes it on return.
    if (file) fd.release();
    return file;
}

std::vector<uint8_t> read_whole_file(const std::string& path, std::string* error, uint64_t max_bytes) {
    std::vector<uint8_t> bytes;
    const FileRead read = read_regular_file(path, max_bytes, bytes);
    if (read.ok() || !error) return bytes;
    switch (read.status) {
    case FileReadStatus::too_large: *error = "too large: " + path; break;
    case FileReadStatus::read_failed: *error = "short read: " + path; break;
    default: *error = "open failed: " + path; break;
    }
    return bytes;
}

bool write_all(int fd, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        // Zero progress counts as failure too, since retrying it could loop forever.
        if (written <= 0) return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

std::string unique_temp_path(const std::string& target) {
    // fetch_add returns the old value, so concurrent calls get different numbers. Process 42
    // asking first for "a.bin" gets "a.bin.42.0.tmp".
    return target + "." + std::to_string(::getpid()) + "." + std::to_string(g_temp_counter.fetch_add(1)) + ".tmp";
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool regular_file_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string executable_path() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts a long path silently. A result that fills the whole
    // buffer may be cut, so it is refused.
    if (n <= 0 || size_t(n) >= path.size()) return {};
    path.resize(size_t(n));
    return path;
}

} // namespace tolvane
