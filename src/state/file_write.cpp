/*
 * Writes a buffer to a file in place, emptying it first, and folds write and close failures into
 * one result.
 */
#include "state/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "common/file_io.hpp"

namespace tolvane {

FileWrite write_new_file(const std::string& path, const void* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return FileWrite::open_failed;
    const bool written = write_all(fd, data, size);
    // Runs after a failed write too, so the descriptor is released either way.
    const bool closed = ::close(fd) == 0;
    return written && closed ? FileWrite::ok : FileWrite::write_failed;
}

} // namespace tolvane
