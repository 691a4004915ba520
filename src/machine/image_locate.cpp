/*
 * Finds a usable image file and checks it against the size and hashes in a request. The search
 * tries the given path, then the one remembered from an earlier run, then a file dialog that
 * repeats until a file passes or the user cancels. Each candidate goes through the same
 * verification, which returns the bytes with their hashes, an error, or an accepted result with a
 * warning. A path accepted from the caller or the dialog is stored for the next run if the request
 * asks for it.
 */
#include "machine/image_locate.hpp"

#include "common/crc32.hpp"
#include "common/file_io.hpp"
#include "common/sha1.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace gba {

namespace {

namespace fs = std::filesystem;

using tolvane::path_exists;

// Hex digests compare equal in either letter case; the lengths must match.
bool same_digest_text(const std::string& got, const char* expected) {
    std::string_view want = expected;
    if (want.size() != got.size()) return false;
    for (size_t i = 0; i < want.size(); ++i) {
        char a = got[i], b = want[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string hex32(uint32_t value) {
    // Eight digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string size_mismatch(const ImageLocateRequest& request, uint64_t size) {
    return std::string(request.display_name) + " size mismatch: got " + std::to_string(size) +
           " bytes, expected " + std::to_string(request.expected_size) + " bytes.";
}

std::string too_large(const ImageLocateRequest& request, uint64_t size) {
    return std::string(request.display_name) + " too large: got " + std::to_string(size) + " bytes, at most " +
           std::to_string(request.max_size) + " bytes.";
}

// The first line of the remembered-path file without its line end; empty
// when the file cannot be read. Like every start-up file it is read only as
// a regular file (a FIFO there must not block) of a path's length.
std::string read_remembered_path(const std::string& file) {
    std::vector<uint8_t> bytes;
    // A file that cannot be read or is above 65536 bytes counts as no remembered path.
    if (!tolvane::read_regular_file(file, 65536, bytes).ok()) return {};
    std::string line(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t('\n')));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The search above stops at the line feed, so a carriage return from a CRLF ending is what
    // remains to be stripped.
    return line;
}

ImageLoadResult no_file_selected(const ImageLocateRequest& request) {
    ImageLoadResult result;
    result.error = std::string(request.display_name) + ": no file selected (dialog cancelled).";
    return result;
}

} // namespace

// Checks run from cheap to costly: size, then content, then hashes. The result's ok flag is set
// only at the end, so every early return is a refusal with its reason in the error text.
ImageLoadResult verify_rom_image(const std::string& path, const ImageLocateRequest& request) {
    ImageLoadResult result;
    result.path = path;

    // A file of the wrong size, or larger than any image, is refused before
    // it is read, so picking a huge file never loads it into memory.
    const uint64_t limit = request.expected_size != 0 ? request.expected_size : request.max_size;
    const tolvane::FileRead read = tolvane::read_regular_file(path, limit ? limit : UINT64_MAX, result.bytes);
    switch (read.status) {
    case tolvane::FileReadStatus::ok: break;
    case tolvane::FileReadStatus::too_large:
        result.error = request.expected_size != 0 ? size_mismatch(request, read.size) : too_large(request, read.size);
        return result;
    case tolvane::FileReadStatus::read_failed: result.error = "short read: " + path; return result;
    default: result.error = "open failed: " + path; return result;
    }
    // Refuses an empty file even when the request states no size.
    if (result.bytes.empty()) {
        result.error = "read failed: " + path;
        return result;
    }
    // Catches files that are too short; longer ones were already stopped by the read limit.
    if (request.expected_size != 0 && result.bytes.size() != request.expected_size) {
        result.error = size_mismatch(request, result.bytes.size());
        return result;
    }

    result.sha1 = tolvane::sha1_hex(tolvane::sha1_digest(result.bytes.data(), result.bytes.size()));
    result.crc = tolvane::crc32(result.bytes.data(), result.bytes.size());

    // A null or empty SHA-1 and a CRC of 0 each mean that hash is not checked. With neither given,
    // any file of an acceptable size passes.
    bool has_sha1 = request.expected_sha1 && *request.expected_sha1;
    bool mismatch = false;
    if (has_sha1 && !same_digest_text(result.sha1, request.expected_sha1)) mismatch = true;
    if (!mismatch && request.expected_crc32 != 0 && request.expected_crc32 != result.crc) mismatch = true;
    if (!mismatch) {
        result.ok = true;
        return result;
    }

    std::string report = std::string(request.display_name) + " hash mismatch:\n";
    report += "  SHA-1 got " + result.sha1;
    if (has_sha1) report += std::string("\n        expected ") + request.expected_sha1;
    report += "\n  CRC32 got " + hex32(result.crc);
    if (request.expected_crc32 != 0) report += "\n        expected " + hex32(request.expected_crc32);

    // A mismatch is either fatal or a warning. In the second case ok is true as well, so callers
    // have to look at the warning text to notice it.
    if (request.refuse_on_mismatch) {
        result.error = report;
    } else {
        result.warning = report +
            "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
        result.ok = true;
    }
    return result;
}

// Checks one chosen path with no search, dialog or remembering. The file test comes first to give
// a missing file its own message.
ImageLoadResult rom_resolve_path(const std::string& path, const ImageLocateRequest& request) {
    ImageLoadResult result;
    if (path.empty()) {
        result.error = std::string(request.display_name) + ": no file selected.";
        return result;
    }
    if (!tolvane::regular_file_exists(path)) {
        result.path = path;
        result.error = std::string(request.display_name) + ": file is missing or is not a regular file.";
        return result;
    }
    return verify_rom_image(path, request);
}

// Chooses the folder in three steps: that of the running executable, else that of the program
// path, else the current folder.
std::string remembered_path_file(const std::string& program_path, const char* remember_file) {
    // The folder of the real executable, not of whatever the starter passed
    // as the program name.
    std::string exe = tolvane::executable_path();
    fs::path folder;
    if (!exe.empty()) {
        folder = fs::path(exe).parent_path();
    } else if (!fs::path(program_path).parent_path().empty()) {
        // The error_code form reports failure without throwing; the path as given then serves.
        std::error_code ec;
        fs::path absolute = fs::absolute(program_path, ec);
        folder = ec ? fs::path(program_path).parent_path() : absolute.parent_path();
    }
    if (folder.empty()) folder = ".";
    return (folder / remember_file).string();
}

void remember_rom_path(const std::string& file, const std::string& path) {
    // Stored absolute: whoever reads it next starts from another folder.
    std::error_code ec;
    const fs::path absolute = path.empty() ? fs::path() : fs::absolute(path, ec);
    // Falls back to the path as given if it cannot be made absolute. From /home/u, roms/../a.gba
    // is stored as /home/u/a.gba.
    const std::string text = path.empty() || ec ? path : absolute.lexically_normal().string();
    // Written beside the target and renamed over it, so an interrupted
    // write never leaves an empty file.
    std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return;
        out << text << '\n';
        // Closing flushes the buffered text, so a full disk shows up in the test below, before the
        // old file is replaced.
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return;
        }
    }
    // If the rename fails, the temporary file is removed. No failure in this function is reported
    // to the caller.
    if (std::rename(temp.c_str(), file.c_str()) != 0) std::remove(temp.c_str());
}

ImageLocateDialogs host_image_dialogs() {
    return {tolvane::open_file_dialog, tolvane::show_message_box};
}

ImageLoadResult locate_rom_image(const std::string& given_path, const ImageLocateRequest& request,
                                 const std::string& program_path) {
    return locate_rom_image(given_path, request, program_path, host_image_dialogs());
}

ImageLoadResult locate_rom_image(const std::string& given_path, const ImageLocateRequest& request,
                                 const std::string& program_path, const ImageLocateDialogs& dialogs) {
    // Computed before the remember flag is looked at, so remember_file must point to a name on
    // every call.
    const std::string remembered_file = remembered_path_file(program_path, request.remember_file);

    // A path the user named and that cannot be used is reported, so a
    // fallback to another image is never silent: the line names both paths.
    std::string given_refusal;
    if (!given_path.empty()) {
        if (path_exists(given_path)) {
            ImageLoadResult result = verify_rom_image(given_path, request);
            if (result.ok) {
                // Stored even when the image was accepted with a warning; that warning goes back
                // to the caller and is not shown here.
                if (request.remember) remember_rom_path(remembered_file, given_path);
                return result;
            }
            given_refusal = std::string(request.display_name) + ": given path " + given_path + " refused: " + result.error;
        } else {
            given_refusal = std::string(request.display_name) + ": given path " + given_path + " does not exist";
        }
    }

    if (request.remember) {
        std::string remembered = read_remembered_path(remembered_file);
        if (!remembered.empty() && path_exists(remembered)) {
            // A remembered file that no longer passes is skipped without a message, and its entry
            // stays until another path is stored.
            ImageLoadResult result = verify_rom_image(remembered, request);
            if (result.ok) {
                if (!given_refusal.empty())
                    std::fprintf(stderr, "%s; using the remembered %s instead\n", given_refusal.c_str(),
                                 remembered.c_str());
                return result;
            }
        }
    }
    if (!given_refusal.empty()) std::fprintf(stderr, "%s\n", given_refusal.c_str());

    // Without a dialog (a headless run) nothing more can be found.
    if (!dialogs.open_file) {
        ImageLoadResult result;
        result.error = std::string(request.display_name) +
                       ": file is missing (no usable given or remembered path, and no file dialog in a headless run).";
        return result;
    }

    const tolvane::DialogFilter filter = tolvane::parse_dialog_filter(request.filter);
    // Ends in two ways: an accepted file returns from inside, and a cancelled dialog or empty
    // choice breaks out.
    for (;;) {
        std::optional<std::string> picked = dialogs.open_file(request.dialog_title, filter);
        if (!picked || picked->empty()) break;
        ImageLoadResult result = verify_rom_image(*picked, request);
        if (result.ok) {
            // The message box is optional, so it is tested before each use; without it a refused
            // file simply opens the dialog again.
            if (!result.warning.empty() && dialogs.message_box)
                dialogs.message_box(result.warning, request.display_name, tolvane::MessageBoxIcon::warning);
            if (request.remember) remember_rom_path(remembered_file, *picked);
            return result;
        }
        if (dialogs.message_box)
            dialogs.message_box(result.error + "\n\nPlease pick a different file.", request.display_name,
                                tolvane::MessageBoxIcon::error);
    }
    return no_file_selected(request);
}

} // namespace gba
