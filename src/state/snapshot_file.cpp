/*
 * Moves one snapshot between memory and a file. Saving builds the whole buffer first, syncs it to
 * a temporary file and only then replaces the target, so a failure before the commit leaves the
 * old file alone. Loading reads under a size limit and leaves the checking of the content to
 * snapshot_read.
 */
#include "state/snapshot_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "common/file_commit.hpp"
#include "common/file_io.hpp"

namespace tolvane {

namespace {

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

} // namespace

bool snapshot_save_file(const std::string& path, const SnapshotContext& context, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!snapshot_write(&bytes, context, error)) return false;

    // A stale temporary file is replaced, and one that is a symbolic link is
    // never followed: the bytes land beside the target, nowhere else.
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    // O_EXCL makes the open fail if the name has reappeared since the unlink.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, "snapshot: cannot open for write: " + temporary);
    // The bytes reach the disk before the rename makes them the snapshot.
    bool written = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when the write
    // failed, and an error it reports counts as well.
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
    std::vector<uint8_t> bytes;
    const FileRead read = read_regular_file(path, snapshot_size_limit(context.mod_state), bytes);
    switch (read.status) {
    case FileReadStatus::ok: break;
    case FileReadStatus::open_failed: return fail(error, "snapshot: cannot open for read: " + path);
    case FileReadStatus::not_regular: return fail(error, "snapshot: not a regular file: " + path);
    case FileReadStatus::too_large: return fail(error, "snapshot: file too large: " + path);
    case FileReadStatus::read_failed: return fail(error, "snapshot: read failed: " + path);
    }
    // A zero-length file can be read without error, so it is caught here, where the message can
    // name the path.
    if (bytes.empty()) return fail(error, "snapshot: empty/unreadable: " + path);
    return snapshot_read(bytes.data(), bytes.size(), context, error);
}

} // namespace tolvane
