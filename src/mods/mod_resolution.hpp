#pragma once
// Checking the enabled features of every installed package together: the
// catalog target, the trusted plugins they claim and the asset files the
// user chose. Every problem becomes an issue; nothing stops early.
#include "machine/image_locate.hpp"
#include "mods/mod_manager.hpp"

namespace tolvane {

ModResolution mods_resolve_features(ModManager& manager);
void mods_check_required_assets(ModManager& manager, const ModPackageManifest& manifest, ModResolution& resolution);

// The request an asset's file is verified with. Its texts point into
// `storage`, which must outlive the request.
struct ModAssetRequest {
    std::string filter, title;
    gba::ImageLocateRequest request;
};
void mods_select_required_asset(const ModAsset& asset, ModAssetRequest& out);

// One sentence per issue naming the package and feature by their names, and
// the plugin or the other feature of a conflict: "Wide View / Wide rooms:
// This feature does not support the selected stock ROM."
std::string mods_describe_issues(const ModResolution& resolution);

// Resolves the manager and makes the result its review.
void mods_refresh_review();

} // namespace tolvane
