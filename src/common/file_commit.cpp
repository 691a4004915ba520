#include "common/file_commit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace tolvane {

namespace {

namespace fs = std::filesystem;

void host_rename(const std::string& from, const std::string& to, std::error_code& ec) {
    fs::rename(from, to, ec);
}

void host_remove(const std::string& path, std::error_code& ec) { fs::remove(path, ec); }

bool host_exists(const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status);
}

// Pushes the file's data (or the folder's entries) to the storage device, so
// a power loss after the rename does not leave an empty target. Best effort.
void sync_path(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void sync_parent_folder(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    sync_path(parent.empty() ? std::string(".") : parent.string(), O_RDONLY | O_DIRECTORY);
}

void set_error(std::string* error, const std::string& target, const std::error_code& ec,
               const std::string& temp, const std::string& suffix = {}) {
    if (error) *error = "cannot replace " + target + " (" + ec.message() + "); new data kept in " + temp + suffix;
}

} // namespace

const FileCommitOps& host_file_commit_ops() {
    static const FileCommitOps ops{host_rename, host_remove, host_exists};
    return ops;
}

bool replace_file_keep_backup(const std::string& temp_path, const std::string& target_path,
                              std::string* error) {
    return replace_file_keep_backup(temp_path, target_path, error, host_file_commit_ops());
}

bool replace_file_keep_backup(const std::string& temp_path, const std::string& target_path,
                              std::string* error, const FileCommitOps& ops) {
    // Only a file (or a link) under the target's name is replaced: a folder,
    // a FIFO or a device (a save path of /dev/null) is not a copy of this
    // file, and is never replaced nor moved aside.
    struct stat target {};
    if (::lstat(target_path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
        const char* kind = S_ISDIR(target.st_mode) ? "a folder" : "not a regular file";
        if (error) *error = "cannot replace " + target_path + ": it is " + kind + "; new data kept in " + temp_path;
        return false;
    }
    sync_path(temp_path, O_RDONLY);

    std::error_code first;
    ops.rename(temp_path, target_path, first);
    if (!first) {
        sync_parent_folder(target_path);
        return true;
    }

    // Fallback: move the old target aside, rename again, put it back on failure.
    const std::string backup_path = target_path + ".bak";
    std::error_code ignored;
    ops.remove(backup_path, ignored);

    bool moved_aside = false;
    if (ops.exists(target_path)) {
        std::error_code aside;
        ops.rename(target_path, backup_path, aside);
        if (aside) {
            set_error(error, target_path, first, temp_path);
            return false;
        }
        moved_aside = true;
    }

    std::error_code second;
    ops.rename(temp_path, target_path, second);
    if (!second) {
        ops.remove(backup_path, ignored);
        sync_parent_folder(target_path);
        return true;
    }

    std::string suffix;
    if (moved_aside) {
        std::error_code back;
        ops.rename(backup_path, target_path, back);
        if (back) suffix = ", previous copy in " + backup_path;
    }
    set_error(error, target_path, second, temp_path, suffix);
    return false;
}

} // namespace tolvane
