#pragma once
// The process-wide state of the mods subsystem: the installed packages found
// on disk, the user's choices, the resolution shown to the launcher, what a
// commit made active for the session, the plugins' host requests and the
// last failure text. Used from one thread at a time; nothing is locked.
//
// Layout under `root`: packages/<id>/<version>/manifest.toml, state.toml.
#include <optional>
#include <utility>

#include "mods/mod_records.hpp"

namespace tolvane {

struct ModManager {
    std::filesystem::path root;
    std::string game_id;
    std::string rom_sha1;
    std::map<std::string, std::map<std::string, ModPackageManifest>> packages;  // id -> version -> manifest
    std::map<std::string, ModPackageState> package_states;
    ModResolution review;
    ModResolution active;
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> active_values;
    std::map<std::string, std::map<std::string, std::string>> active_asset_paths;
    std::vector<ModCheatEntry> active_cheats;
    std::string last_error;
    bool session_active = false;
    bool adaptive_view = false;
    int32_t flag_request = -1;
    uint32_t internal_scale = 0;
    uint32_t view_width = 0;
};

ModManager& mods_manager();

// Rebuilds `packages` from disk; one bad package fails the whole scan.
bool mods_scan_packages(ModManager& manager, std::string& error);

// The selected version when it is installed, else the greatest installed one
// in byte order. Creates no state.
const ModPackageManifest* mods_current_manifest(const std::string& package_id);

// Both create the package state (pinning the version) and the feature state.
bool mods_feature_enabled(const ModPackageManifest& manifest, const ModFeature& feature);
std::string mods_option_value(const ModPackageManifest& manifest, const ModFeature& feature, const ModOption& option);

bool mods_manifest_targets_catalog(const ModPackageManifest& manifest);

// Current manifests in package-id order, and their features in that order:
// the launcher's indexes.
std::vector<const ModPackageManifest*> mods_list_packages();
std::vector<std::pair<const ModPackageManifest*, const ModFeature*>> mods_list_features();

// Gets or creates the package state, pinning an empty version to the manifest's.
ModPackageState& mods_pinned_state(const ModPackageManifest& manifest);

// A version usable as one directory name.
bool mod_version_is_directory_name(const std::string& version);

} // namespace tolvane
