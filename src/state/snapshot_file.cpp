#include "state/snapshot_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/file_commit.hpp"

namespace tolvane {

namespace {

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool read_all(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace

bool snapshot_save_file(const std::string& path, const SnapshotContext& context, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!snapshot_write(&bytes, context, error)) return false;

    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, "snapshot: cannot open for write: " + temporary);
    // The bytes reach the disk before the rename makes them the snapshot.
    bool written = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(temporary.c_str());
        return fail(error, "snapshot: write failed: " + temporary);
    }

    std::string commit_text;
    if (!replace_file_keep_backup(temporary, path, &commit_text)) return fail(error, "snapshot: " + commit_text);
    return true;
}

bool snapshot_load_file(const std::string& path, const SnapshotContext& context, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, "snapshot: cannot open for read: " + path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        return fail(error, "snapshot: empty/unreadable: " + path);
    }
    size_t size = size_t(info.st_size);
    if (size > snapshot_size_limit(context.mod_state)) {
        ::close(fd);
        return fail(error, "snapshot: file too large: " + path);
    }
    std::vector<uint8_t> bytes(size);
    bool read = read_all(fd, bytes.data(), size);
    ::close(fd);
    if (!read) return fail(error, "snapshot: read failed: " + path);
    return snapshot_read(bytes.data(), bytes.size(), context, error);
}

} // namespace tolvane
