/*
 * Moves the cartridge's save image between memory and its file. Reading fills a byte vector from a
 * regular file of bounded size; flushing picks the image of the enabled medium, copies the old
 * file aside if the new image is shorter, writes a temporary beside the target and commits it over
 * the save path. The dirty flag on the media drives this: a flush does nothing until it is set and
 * clears it only after the commit succeeds, so a failed flush stays pending for the next call. The
 * writability probe goes through the same folder and temporary-file steps, then removes what it
 * made.
 */
#include "state/battery_save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/file_commit.hpp"
#include "common/file_io.hpp"
#include "machine/save_media.hpp"
#include "state/file_write.hpp"

namespace tolvane {

// Ties the read limit to the chip size, so changing only one of them stops the build instead of
// refusing full-size saves at run time.
static_assert(kSaveFileLimit == gba::GbaSaveMedia::kFlashLarge, "the limit is the largest save chip");

namespace {

namespace fs = std::filesystem;

// Returns the failure code so a caller can report and leave in one statement. The dirty flag is
// not touched here.
int fail(const std::string& error) {
    std::fprintf(stderr, "[tolvane:runtime] %s\n", error.c_str());
    return kSaveFlushFailed;
}

// "game.sav" gives "game.sav.tmp" in the same folder. The probe and the flush both take the name
// from here, so the probe tests the very file a flush would open.
std::string temp_path(const std::string& path) { return path + ".tmp"; }

} // namespace

bool battery_save_writable(const std::string& path, std::string& error) {
    const std::string temp = temp_path(path);
    const fs::path parent = fs::path(temp).parent_path();
    // The folders a flush would make, outermost last.
    std::vector<fs::path> made;
    std::error_code ec;
    // For "saves/a/game.sav" with neither folder present this collects "saves/a", then "saves". A
    // relative path ends the walk with an empty parent; a root is its own parent, so the check
    // inside the loop is what ends it there.
    for (fs::path up = parent; !up.empty() && !fs::exists(up, ec); up = up.parent_path()) {
        made.push_back(up);
        if (up == up.parent_path()) break;
    }
    auto unmake = [&] {
        // Innermost first, because fs::remove deletes a folder only when it is empty. It also
        // overwrites ec, so an error text has to be built before this runs.
        for (const fs::path& folder : made) fs::remove(folder, ec);
    };
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) {
            error = "could not create save directory " + parent.string() + ": " + ec.message();
            unmake();
            return false;
        }
    }
    // An existing temporary is a leftover the next flush replaces anyway.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // O_EXCL makes this exact: true only if the open above made the file. A leftover is reopened
    // without O_TRUNC, keeps its contents and is not unlinked below.
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "could not open save file for write " + temp + ": " + std::strerror(errno);
        unmake();
        return false;
    }
    ::close(fd);
    // The file has to go before the folders, or they would not be empty and would stay.
    if (created) ::unlink(temp.c_str());
    unmake();
    return true;
}

bool read_save_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    // Only a regular file is a battery file: a FIFO (which would wait for a
    // writer), a device or a folder is refused, and so is a file larger than
    // any save chip, before it is read.
    const FileRead read = read_regular_file(path, kSaveFileLimit, bytes);
    switch (read.status) {
    case FileReadStatus::ok: return true;
    case FileReadStatus::too_large:
        error = "save file too large: " + path + " (" + std::to_string(read.size) + " bytes)";
        return false;
    case FileReadStatus::read_failed: error = "could not read " + path; return false;
    default: error = "could not open " + path; return false;
    }
}

std::vector<uint8_t> battery_save_image(const gba::GbaSaveMedia& media) {
    if (media.sram_enabled) return media.sram_image();
    if (media.flash_enabled) return media.flash_image();
    return media.eeprom_image();
}

int flush_save_file(BatterySaveFlush& save) {
    gba::GbaSaveMedia* media = save.media;
    if (!media || save.save_path.empty() || !media->dirty) return kSaveFlushNothing;
    // With every medium off the image is empty, and writing it would replace a real save with
    // nothing.
    if (!media->sram_enabled && !media->eeprom_enabled && !media->flash_enabled) return kSaveFlushNothing;
    const std::string& path = save.save_path;

    // Reached only with changes pending; clean media have already returned kSaveFlushNothing.
    if (save.file_refused) {
        save.error = "save not written: " + path + " could not be loaded at start-up";
        return fail(save.error);
    }

    const std::vector<uint8_t> image = battery_save_image(*media);

    // Before the first write that shrinks the file, keep the old one once.
    std::error_code size_ec;
    const uintmax_t existing = fs::file_size(path, size_ec);
    // A missing file sets size_ec and needs no copy. An old file of 131072 bytes and an image of
    // 32768 make one; an equal or larger image does not.
    if (!size_ec && image.size() < existing) {
        // An existing entry of that name (whatever it is) is never replaced.
        std::error_code copy_ec;
        // With skip_existing a copy from an earlier shrink counts as success, so the flush goes on
        // and the oldest copy survives.
        fs::copy_file(path, path + ".prev-size.bak", fs::copy_options::skip_existing, copy_ec);
        if (copy_ec) {
            std::fprintf(stderr,
                         "[tolvane:runtime] save not written: could not back up %s before shrinking it (%s)\n",
                         path.c_str(), copy_ec.message().c_str());
            return kSaveFlushFailed;
        }
    }

    const std::string temp = temp_path(path);
    const fs::path parent = fs::path(temp).parent_path();
    if (!parent.empty()) {
        std::error_code dir_ec;
        fs::create_directories(parent, dir_ec);
        if (dir_ec) {
            save.error = "could not create save directory " + parent.string() + ": " + dir_ec.message();
            return fail(save.error);
        }
    }
    switch (write_new_file(temp, image.data(), image.size())) {
    case FileWrite::ok:
        break;
    case FileWrite::open_failed:
        save.error = "could not open save file for write " + temp;
        return fail(save.error);
    case FileWrite::write_failed:
        // A partial image (full disk) must not stay behind as the temporary.
        ::unlink(temp.c_str());
        save.error = "could not write save file " + temp;
        return fail(save.error);
    }

    std::string commit_error;
    const FileCommitOps& ops = save.commit_ops ? *save.commit_ops : host_file_commit_ops();
    if (!replace_file_keep_backup(temp, path, &commit_error, ops)) {
        std::fprintf(stderr, "[tolvane:runtime] save %s\n", commit_error.c_str());
        return kSaveFlushFailed;
    }
    // Cleared only after the commit. Any earlier and a failure above would lose the changes, since
    // the next flush would return at the dirty check.
    media->dirty = false;
    if (!save.quiet) {
        std::printf("save_flushed path=\"%s\" size=%zu\n", path.c_str(), image.size());
        // Output to a pipe is buffered in blocks, so without this a reading process could see the
        // line much later.
        std::fflush(stdout);
    }
    return kSaveFlushWritten;
}

} // namespace tolvane
