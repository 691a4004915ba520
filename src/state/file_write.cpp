#include "state/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tolvane {

FileWrite write_new_file(const std::string& path, const void* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return FileWrite::open_failed;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bool ok = true;
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        bytes += written;
        size -= size_t(written);
    }
    ok = ::close(fd) == 0 && ok;
    return ok ? FileWrite::ok : FileWrite::write_failed;
}

} // namespace tolvane
