#pragma once
// Whole-file reading and writing, and the file-system queries the readers
// share.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tolvane {

// Far above any file a reader of this program takes whole (the largest
// cartridge image is 64 MiB); a larger file is refused unread.
inline constexpr uint64_t kWholeFileLimit = 256ull << 20;

enum class FileReadStatus { ok, open_failed, not_regular, too_large, read_failed };

struct FileRead {
    FileReadStatus status = FileReadStatus::open_failed;
    uint64_t size = 0;  // the file's size once it was opened
    bool ok() const { return status == FileReadStatus::ok; }
};

// Reads a regular file of at most max_bytes whole into bytes. The file is
// opened without blocking, so a FIFO never waits for a writer, and its kind
// and size are taken from the open file before anything is read: a FIFO, a
// device or a folder is not_regular, a larger file too_large (bytes stay
// empty in both cases).
FileRead read_regular_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& bytes);

// Opens a regular file for reading as a stream, without blocking on a FIFO:
// nullptr (errno set; EINVAL for a FIFO, a device or a folder) otherwise.
std::FILE* open_regular_file(const std::string& path);

// The file's bytes, read whole without text translation. On failure: no
// bytes, and *error (when given) set to "open failed: " (also for anything
// but a regular file), "too large: " (more than max_bytes) or
// "short read: " followed by the path. An empty file gives no bytes and
// leaves *error alone. Never throws for these cases.
std::vector<uint8_t> read_whole_file(const std::string& path, std::string* error = nullptr,
                                     uint64_t max_bytes = kWholeFileLimit);

// Writes all size bytes to fd, resuming after short writes and interrupts;
// false on the first failing write.
bool write_all(int fd, const void* data, size_t size);

// A name beside target that no other writer of this process or another one
// uses: target + "." + process id + "." + a counter + ".tmp".
std::string unique_temp_path(const std::string& target);

// Whether the path names an entry of any kind (following symbolic links).
bool path_exists(const std::string& path);
// Whether the path names a regular file (following symbolic links).
bool regular_file_exists(const std::string& path);

// Absolute path of the running executable (/proc/self/exe), or empty.
std::string executable_path();

} // namespace tolvane
