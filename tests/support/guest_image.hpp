#pragma once
// Finding and loading the images tests run: the guest programs the build
// assembles (HARROWFEN_GUEST_DIR) and the public test ROMs
// (HARROWFEN_TESTROMS_DIR). The path helpers return nullopt when the file is
// absent so a test can GTEST_SKIP() with a message.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The whole file, or nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// The file's SHA-1 in lower-case hex, or "" when it cannot be read.
std::string file_sha1(const std::filesystem::path& path);

// <dir>/<name> when <dir> is non-empty and the file exists.
std::optional<std::filesystem::path> existing_file(std::string_view dir, std::string_view name);

#ifdef HARROWFEN_GUEST_DIR
// ${HARROWFEN_GUEST_DIR}/<stem>.gba
inline std::optional<std::filesystem::path> guest_image_path(std::string_view stem) {
    std::string name(stem);
    name += ".gba";
    return existing_file(HARROWFEN_GUEST_DIR, name);
}
// A copy of the guest image in folder (so the files a run writes beside its
// ROM stay there), or an empty path when the image is not built.
inline std::filesystem::path copy_guest_image(std::string_view stem, const std::filesystem::path& folder) {
    auto built = guest_image_path(stem);
    if (!built) return {};
    const std::filesystem::path copy = folder / built->filename();
    std::filesystem::copy_file(*built, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}
// ${HARROWFEN_GUEST_DIR}/bios.bin, the project's own 16,384-byte BIOS.
inline std::optional<std::filesystem::path> guest_bios_path() {
    return existing_file(HARROWFEN_GUEST_DIR, "bios.bin");
}
#endif

#ifdef HARROWFEN_TESTROMS_DIR
// ${HARROWFEN_TESTROMS_DIR}/<name>, e.g. "arm.gba".
inline std::optional<std::filesystem::path> test_rom_path(std::string_view name) {
    return existing_file(HARROWFEN_TESTROMS_DIR, name);
}
#endif

}  // namespace test_support
