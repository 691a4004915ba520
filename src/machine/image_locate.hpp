#pragma once
// Finding, reading and identifying a user-supplied image (the BIOS or the
// game ROM): by size, SHA-1 and CRC-32 against what the caller expects, from
// a given path, the path remembered from an earlier run, or a file dialog.

#include "common/file_dialog.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gba {

// The largest cartridge image the console maps (the matrix mapper's whole
// ROM): a larger file is refused before it is read.
inline constexpr uint64_t kImageSizeLimit = 64ull << 20;

// Texts are borrowed and must outlive the call.
struct ImageLocateRequest {
    const char* display_name = "";    // error prefix and message box caption
    const char* filter = nullptr;     // NUL-separated (description, patterns) pairs, empty string last
    const char* dialog_title = "";
    const char* remember_file = "";   // file name of the remembered-path file
    uint64_t expected_size = 0;       // 0: any size up to max_size
    uint64_t max_size = kImageSizeLimit;  // 0: no limit
    const char* expected_sha1 = nullptr;  // hex text; null or empty: no SHA-1 check
    uint32_t expected_crc32 = 0;      // 0: no CRC-32 check
    bool refuse_on_mismatch = false;  // else a digest mismatch is accepted with a warning
    bool remember = false;            // read and write the remembered-path file
};

struct ImageLoadResult {
    bool ok = false;
    std::string path;
    std::vector<uint8_t> bytes;
    std::string sha1;   // 40 lowercase hex digits once the size check passed
    uint32_t crc = 0;
    std::string warning;
    std::string error;
};

// The host's dialog and message box; tests replace them.
struct ImageLocateDialogs {
    std::function<std::optional<std::string>(const std::string& title, const tolvane::DialogFilter& filter)> open_file;
    std::function<void(const std::string& text, const std::string& caption, tolvane::MessageBoxIcon icon)> message_box;
};
// tolvane::open_file_dialog and tolvane::show_message_box.
ImageLocateDialogs host_image_dialogs();

ImageLoadResult verify_rom_image(const std::string& path, const ImageLocateRequest& request);
// verify_rom_image after checking that path names an existing regular file.
ImageLoadResult rom_resolve_path(const std::string& path, const ImageLocateRequest& request);
// Given path, then the remembered path, then the file dialog until a file is
// accepted or the dialog is cancelled.
ImageLoadResult locate_rom_image(const std::string& given_path, const ImageLocateRequest& request,
                                 const std::string& program_path);
ImageLoadResult locate_rom_image(const std::string& given_path, const ImageLocateRequest& request,
                                 const std::string& program_path, const ImageLocateDialogs& dialogs);

// Full name of the remembered-path file: remember_file in the folder of the
// running executable, or (when that is unknown) in the folder of
// program_path, or in "." when program_path has no folder part.
std::string remembered_path_file(const std::string& program_path, const char* remember_file);
// Writes the one line path to file; failures are ignored.
void remember_rom_path(const std::string& file, const std::string& path);

} // namespace gba
