#pragma once
// A mods root in a fresh test folder with helpers that write manifests and
// state files, and a catalog identity that the manifests target.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_folder.hpp"

namespace mods_test {

constexpr const char* kGame = "quelmarch-us";
constexpr const char* kSha1 = "0123456789abcdef0123456789abcdef01234567";

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A valid manifest header with one target and no features; append sections.
inline std::string manifest_head(const std::string& id, const std::string& version, const std::string& sha1 = kSha1) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + id +
           "\"\n\n[[target]]\ngame_id = \"" + std::string(kGame) + "\"\nrom_sha1 = \"" + sha1 + "\"\n";
}

inline std::string feature(const std::string& id, bool default_enabled = false) {
    return "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
           (default_enabled ? "true" : "false") + "\n";
}

inline std::string plugin(const std::string& feature_id, const std::string& id) {
    return "\n[[plugin]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\n";
}

inline void install_manifest(const std::filesystem::path& root, const std::string& id, const std::string& version,
                             const std::string& text) {
    write_text(root / "packages" / id / version / "manifest.toml", text);
}

} // namespace mods_test
