#pragma once
// The records of installed mod packages (one per manifest), the user's
// choices for them, and the result of resolving the enabled features.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "debugserver/cheat_engine.hpp"

namespace tolvane {

// Ids of packages, features, options, assets and trusted plugins: 1 to 96
// bytes of a-z, 0-9, '-', '.', '_', not starting or ending with '.'.
constexpr size_t kModIdMaxBytes = 96;
bool mod_id_is_valid(const std::string& id);

// 40 lowercase hexadecimal digits.
bool mod_sha1_text_is_valid(const std::string& text);

// Versions travel in the launcher's 32-byte records, so a manifest version
// is at most 31 bytes.
constexpr size_t kModVersionMaxBytes = 31;

struct ModTarget {
    std::string game_id;
    std::string rom_sha1;
};

struct ModFeature {
    std::string id, name, description;
    std::string group = "General";
    bool default_enabled = false;
    std::vector<std::string> plugins;  // trusted plugin ids
};

enum class ModOptionType { boolean = 0, choice = 1, integer = 2 };

struct ModOptionChoice {
    std::string value, label;
};

struct ModOption {
    std::string feature, id, label, description, group;
    ModOptionType type = ModOptionType::boolean;
    std::string default_value = "false";
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<ModOptionChoice> choices;
};

struct ModAsset {
    std::string feature, id, name, sha1;
    int64_t size = 0;
    std::vector<std::string> extensions;
    std::string purpose;
};

struct ModCheat {
    std::string feature, format;
    std::vector<std::string> codes;
    std::vector<CheatOp> ops;
};

struct ModPackageManifest {
    int32_t format_version = 0;
    std::string id, version, name, author, description, license;
    std::filesystem::path directory;
    std::vector<ModTarget> targets;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModAsset> assets;
    std::vector<ModCheat> cheats;
};

// The manifest's feature of that id, or null.
inline const ModFeature* mods_find_feature(const ModPackageManifest& m, std::string_view id) {
    for (const ModFeature& f : m.features)
        if (f.id == id) return &f;
    return nullptr;
}

struct ModFeatureState {
    bool enabled = false;
    bool enabled_set = false;  // else the feature's default_enabled applies
    std::map<std::string, std::string> values;  // option id -> value text
};

struct ModPackageState {
    std::string version;  // selected version; empty = none recorded
    std::map<std::string, ModFeatureState> features;
    std::map<std::string, std::string> asset_paths;  // asset id -> accepted file
};

using ModActivateFunction = void (*)();

struct ModPluginClaim {
    std::string plugin_id, package_id, feature_id;
    ModActivateFunction activate = nullptr;
};

struct ModIssue {
    std::string package_id, feature_id, other_package_id, other_feature_id;
    std::string key;      // "target:", "plugin:" or "asset:" and an id
    std::string message;  // shown to the user
};

struct ModResolution {
    bool ok = true;
    std::vector<ModIssue> issues;
    std::vector<ModPluginClaim> plugin_claims;  // ordered by plugin id
};

struct ModCheatEntry {
    std::string package_id, feature_id;
    std::vector<CheatOp> ops;
};

} // namespace tolvane
