/*
 * Judges the enabled features of the installed packages as one set and records each problem as an
 * issue. A first pass over the packages checks targets and hands out plugin claims; a second
 * checks the chosen asset files, so asset issues follow the others. mods_refresh_review stores the
 * result as the manager's review, and mods_describe_issues turns a result into text, looking up
 * names only then because issues carry ids.
 */
#include "mods/mod_resolution.hpp"

#include <cctype>

#include "mods/mod_host.hpp"

namespace tolvane {

namespace {

// Clears ok with each push, so during a resolve ok is false exactly when issues is not empty.
void add_issue(ModResolution& r, const std::string& package, const std::string& feature, std::string key,
               std::string message, const std::string& other_package = {}, const std::string& other_feature = {}) {
    r.ok = false;
    r.issues.push_back({package, feature, other_package, other_feature, std::move(key), std::move(message)});
}

} // namespace

// The asset must outlive the request as well, because display_name and expected_sha1 point into
// it. Copying or moving `out` afterwards would leave the request pointing at the old strings.
void mods_select_required_asset(const ModAsset& asset, ModAssetRequest& out) {
    std::string patterns;
    for (const std::string& e : asset.extensions) {
        std::string upper = e;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (!patterns.empty()) patterns += ';';
        patterns += "*." + e + ";*." + upper;
    }
    // A label and its patterns, each ended by a NUL. An asset named Font with extension bin gives
    // "Font (*.bin;*.BIN)", NUL, "*.bin;*.BIN", NUL, and the terminator of c_str() closes the
    // list.
    out.filter = asset.name + " (" + patterns + ")";
    out.filter += '\0';
    out.filter += patterns;
    out.filter += '\0';  // the empty string that ends the pairs
    out.title = "Select " + asset.name;
    out.request = gba::ImageLocateRequest{};
    out.request.display_name = asset.name.c_str();
    // Taken only after the last append, which could have moved the text.
    out.request.filter = out.filter.c_str();
    out.request.dialog_title = out.title.c_str();
    out.request.remember_file = "";
    out.request.expected_size = uint64_t(asset.size);
    out.request.expected_sha1 = asset.sha1.c_str();
    out.request.expected_crc32 = 0;
    out.request.refuse_on_mismatch = true;
    out.request.remember = false;
}

void mods_check_required_assets(ModManager& m, const ModPackageManifest& manifest, ModResolution& r) {
    // Adds nothing here, since mods_resolve_features has by then given each enabled feature of
    // such a package a target issue.
    if (!mods_manifest_targets_catalog(manifest)) return;
    mods_pinned_state(manifest);
    for (const ModAsset& asset : manifest.assets) {
        const ModFeature* feature = mods_find_feature(manifest, asset.feature);
        if (!feature || !mods_feature_enabled(manifest, *feature)) continue;
        const ModPackageState& state = m.package_states[manifest.id];
        const auto stored = state.asset_paths.find(asset.id);
        if (stored != state.asset_paths.end() && !stored->second.empty()) {
            ModAssetRequest request;
            mods_select_required_asset(asset, request);
            // Runs on every resolve, so a file accepted earlier is checked again.
            const gba::ImageLoadResult check = gba::rom_resolve_path(stored->second, request.request);
            if (!check.ok)
                add_issue(r, manifest.id, feature->id, "asset:" + asset.id,
                          "Required asset '" + asset.name + "' is unavailable or invalid: " + check.error);
        } else {
            add_issue(r, manifest.id, feature->id, "asset:" + asset.id,
                      "Required asset '" + asset.name + "' has not been selected. " + asset.purpose);
        }
    }
}

ModResolution mods_resolve_features(ModManager& m) {
    ModResolution r;
    // The first feature to name a plugin keeps it, and each later one gets an issue that points
    // back to that first. Three claimants give two issues.
    std::map<std::string, ModPluginClaim> claims;
    for (const auto& [id, versions] : m.packages) {
        const ModPackageManifest* manifest = mods_current_manifest(id);
        if (!manifest || manifest->features.empty()) continue;
        mods_pinned_state(*manifest);
        const bool targets = mods_manifest_targets_catalog(*manifest);
        for (const ModFeature& feature : manifest->features) {
            if (!mods_feature_enabled(*manifest, feature)) continue;
            if (!targets) {
                add_issue(r, id, feature.id, "target:" + m.game_id,
                          "This feature does not support the selected stock ROM.");
                // Skips the plugins too, so a feature that does not fit the game claims nothing
                // and cannot conflict with one that does.
                continue;
            }
            for (const std::string& plugin : feature.plugins) {
                const ModActivateFunction activate = mod_host_trusted_plugin(plugin);
                if (!activate) {
                    add_issue(r, id, feature.id, "plugin:" + plugin,
                              "The executable does not provide this trusted plugin.");
                    continue;
                }
                const auto claimed = claims.find(plugin);
                if (claimed == claims.end()) {
                    claims[plugin] = ModPluginClaim{plugin, id, feature.id, activate};
                } else {
                    add_issue(r, id, feature.id, "plugin:" + plugin,
                              "Two enabled features claim the same trusted plugin.", claimed->second.package_id,
                              claimed->second.feature_id);
                }
            }
        }
    }
    // Claims are handed over even when issues were found, so a filled list does not mean that ok
    // is true.
    for (auto& [plugin, claim] : claims) r.plugin_claims.push_back(std::move(claim));
    for (const auto& [id, versions] : m.packages)
        if (const ModPackageManifest* manifest = mods_current_manifest(id)) mods_check_required_assets(m, *manifest, r);
    return r;
}

namespace {

std::string feature_title(const std::string& package_id, const std::string& feature_id) {
    const ModPackageManifest* manifest = mods_current_manifest(package_id);
    const ModFeature* feature = manifest ? mods_find_feature(*manifest, feature_id) : nullptr;
    const std::string package = manifest && !manifest->name.empty() ? manifest->name : package_id;
    return package + " / " + (feature && !feature->name.empty() ? feature->name : feature_id);
}

} // namespace

std::string mods_describe_issues(const ModResolution& r) {
    std::string text;
    for (const ModIssue& issue : r.issues) {
        if (!text.empty()) text += ' ';
        std::string message = issue.message;
        if (issue.key.starts_with("plugin:")) {
            // Puts the plugin id before the full stop: with key "plugin:wide", "... this trusted
            // plugin." becomes "... this trusted plugin (wide)." The stored issue keeps its own
            // text.
            const size_t end = message.ends_with(".") ? message.size() - 1 : message.size();
            message.insert(end, " (" + issue.key.substr(7) + ")");
        }
        text += feature_title(issue.package_id, issue.feature_id) + ": " + message;
        if (!issue.other_package_id.empty())
            text += " Also claimed by " + feature_title(issue.other_package_id, issue.other_feature_id) + ".";
    }
    return text;
}

void mods_refresh_review() {
    ModManager& m = mods_manager();
    m.review = mods_resolve_features(m);
}

} // namespace tolvane
