/*
 * Holds the single ModManager and answers questions about installed packages and the user's
 * choices. mods_scan_packages fills `packages` from disk; the lookups then combine those manifests
 * with `package_states`, where a stored choice wins over the manifest's default. Manifests live
 * inside the map, so pointers returned here are good only until the next scan, which clears it.
 * Asking whether a feature is enabled or what value an option has also creates state entries, so
 * these reads change the manager.
 */
#include "mods/mod_manager.hpp"

#include <system_error>

#include "mods/mod_manifest.hpp"

namespace tolvane {

// Accepts 1 to kModIdMaxBytes characters, such as my.mod-2, but not .mod or My.mod. With no slash
// and no dot at either end, an id can serve as one folder name and is never . or .. itself.
bool mod_id_is_valid(const std::string& id) {
    if (id.empty() || id.size() > kModIdMaxBytes || id.front() == '.' || id.back() == '.') return false;
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

// Lower case only: mods_manifest_targets_catalog compares hashes as plain text, where two
// spellings of one hash would not match.
bool mod_sha1_text_is_valid(const std::string& text) {
    if (text.size() != 40) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool mod_version_is_directory_name(const std::string& version) {
    return !version.empty() && version != "." && version != ".." &&
           version.find_first_of("/\\:") == std::string::npos;
}

ModManager& mods_manager() {
    static ModManager manager;
    return manager;
}

bool mods_scan_packages(ModManager& m, std::string& error) {
    namespace fs = std::filesystem;
    m.packages.clear();
    const fs::path packages = m.root / "packages";
    std::error_code ec;
    fs::create_directories(packages, ec);
    if (ec) {
        error = "cannot create mods directory: " + ec.message();
        return false;
    }
    // Separate from `ec`, so an entry whose type cannot be read is skipped instead of ending the
    // scan.
    std::error_code type_ec;
    fs::directory_iterator outer(packages, ec), end;
    for (; !ec && outer != end; outer.increment(ec)) {
        if (!outer->is_directory(type_ec)) continue;
        fs::directory_iterator inner(outer->path(), ec);
        for (; !ec && inner != end; inner.increment(ec)) {
            if (!inner->is_directory(type_ec)) continue;
            const fs::path manifest_path = inner->path() / "manifest.toml";
            std::error_code file_ec;
            if (!fs::is_regular_file(manifest_path, file_ec)) continue;
            ModPackageManifest manifest;
            if (!parse_mod_manifest(manifest_path, manifest, &error)) return false;
            // Install and removal build the path from id and version, so the folder names must
            // agree with the manifest: packages/a/1.0 holding version 1.1 fails the scan.
            if (outer->path().filename().string() != manifest.id ||
                inner->path().filename().string() != manifest.version) {
                error = "package directory does not match manifest: " + manifest_path.string();
                return false;
            }
            manifest.directory = inner->path();
            std::string id = manifest.id, version = manifest.version;
            m.packages[id][version] = std::move(manifest);
        }
        // Leaves before outer.increment(ec) can overwrite the error from the inner folder.
        if (ec) break;
    }
    if (ec) {
        error = "cannot scan mods directory: " + ec.message();
        return false;
    }
    return true;
}

const ModPackageManifest* mods_current_manifest(const std::string& package_id) {
    const ModManager& m = mods_manager();
    const auto package = m.packages.find(package_id);
    if (package == m.packages.end() || package->second.empty()) return nullptr;
    const auto state = m.package_states.find(package_id);
    if (state != m.package_states.end() && !state->second.version.empty()) {
        const auto version = package->second.find(state->second.version);
        if (version != package->second.end()) return &version->second;
    }
    // The map is ordered by text, not by number: of 1.10 and 1.9, the last is 1.9.
    return &package->second.rbegin()->second;
}

ModPackageState& mods_pinned_state(const ModPackageManifest& manifest) {
    ModPackageState& state = mods_manager().package_states[manifest.id];
    if (state.version.empty()) state.version = manifest.version;
    return state;
}

bool mods_feature_enabled(const ModPackageManifest& manifest, const ModFeature& feature) {
    const ModFeatureState& state = mods_pinned_state(manifest).features[feature.id];
    // enabled_set tells a feature that was turned off from one never touched: with default_enabled
    // true, the first is off and the second on.
    return state.enabled_set ? state.enabled : feature.default_enabled;
}

std::string mods_option_value(const ModPackageManifest& manifest, const ModFeature& feature, const ModOption& option) {
    const ModFeatureState& state = mods_pinned_state(manifest).features[feature.id];
    const auto value = state.values.find(option.id);
    return value != state.values.end() ? value->second : option.default_value;
}

bool mods_manifest_targets_catalog(const ModPackageManifest& manifest) {
    const ModManager& m = mods_manager();
    // Game id and hash must match within one target; halves of two targets do not add up.
    for (const ModTarget& t : manifest.targets)
        if (t.game_id == m.game_id && t.rom_sha1 == m.rom_sha1) return true;
    return false;
}

std::vector<const ModPackageManifest*> mods_list_packages() {
    std::vector<const ModPackageManifest*> list;
    for (const auto& [id, versions] : mods_manager().packages)
        if (const ModPackageManifest* current = mods_current_manifest(id)) list.push_back(current);
    return list;
}

std::vector<std::pair<const ModPackageManifest*, const ModFeature*>> mods_list_features() {
    std::vector<std::pair<const ModPackageManifest*, const ModFeature*>> list;
    for (const ModPackageManifest* manifest : mods_list_packages())
        for (const ModFeature& feature : manifest->features) list.emplace_back(manifest, &feature);
    return list;
}

} // namespace tolvane
