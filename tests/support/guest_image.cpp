/*
 * Reads and hashes whole files and looks up optional ones, reporting failure through the return
 * value.
 */
#include "guest_image.hpp"

#include "common/sha1.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace test_support {

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string file_sha1(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    // An empty file still gets a real digest; only a failed read gives "".
    return bytes ? tolvane::sha1_hex(tolvane::sha1_digest(bytes->data(), bytes->size())) : "";
}

std::optional<std::filesystem::path> existing_file(std::string_view dir, std::string_view name) {
    // Joined to an empty folder, the name would be looked up in the working directory.
    if (dir.empty()) return std::nullopt;
    std::filesystem::path path = std::filesystem::path(dir) / name;
    std::error_code ec;
    // With the error code, a failed lookup gives nullopt instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

}  // namespace test_support
