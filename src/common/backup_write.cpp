/*
 * Writes the new bytes to a temporary file, copies the present target to its backup name and
 * leaves the final replacement to replace_file_keep_backup.
 */
#include "common/backup_write.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/file_commit.hpp"

namespace tolvane {

bool write_file_keep_backup(const std::string& path, std::string_view bytes, std::string* error) {
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    // fwrite may only fill a buffer, so a full disk can first show at fclose. Both results count,
    // and errno is saved in between because fclose may overwrite it.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        if (error) *error = "cannot write " + temp + ": " + std::strerror(written ? errno : write_errno);
        std::remove(temp.c_str());
        return false;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec)) fs::copy_file(path, path + ".bak", fs::copy_options::overwrite_existing, ec);
    return replace_file_keep_backup(temp, path, error);
}

} // namespace tolvane
