/*
 * Turns the user's mod choices into text on disk and back, and takes them from load through review
 * to publication on the one manager that mods_manager() returns. Loading replaces that manager's
 * content, scans the packages, reads state.toml into package_states and resolves a first review. A
 * commit does its work only while session_active is set, as a successful load leaves it: it checks
 * the ROM hash, fills asset_paths, resolves again, writes the file and then copies the result into
 * the active fields. A commit step that fails puts its text in last_error and leaves the active
 * fields untouched.
 */
#include "mods/mod_state_file.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "audio/host_audio_api.hpp"
#include "common/sha1.hpp"
#include "mods/mod_resolution.hpp"
#include "mods/toml_values.hpp"
#include "mods/zip_archive.hpp"

namespace tolvane {

namespace {

// Returns false so that a caller can record the text and leave in one statement. A null error
// pointer is allowed, and last_error is set either way.
bool fail(ModManager& m, std::string* error, std::string text) {
    m.last_error = std::move(text);
    if (error) *error = m.last_error;
    return false;
}

// Replaces state.toml with one rename, so the published file is always
// either the old or the new content; a failed write removes its temporary file.
bool write_state_file(ModManager& m, std::string* error) {
    std::error_code ec;
    // The result is not tested here: without the folder the fopen below fails and reports it.
    std::filesystem::create_directories(m.root, ec);
    // The process id keeps two running processes off the same temporary file. It lies beside the
    // target because a rename cannot cross file systems.
    const std::filesystem::path temp = m.root / ("state.toml." + std::to_string(::getpid()) + ".tmp");
    const std::filesystem::path target = m.root / "state.toml";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail(m, error, "cannot write mod state");
    const std::string text = mods_state_text(m);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The data must reach the disk before the rename, or a power loss could leave the published
    // name on an incomplete file. The '&=' form still runs fclose after an earlier failure, so the
    // handle is released.
    ok &= std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    ok &= std::fclose(f) == 0;
    if (!ok) {
        std::filesystem::remove(temp, ec);
        return fail(m, error, "cannot finish writing mod state");
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        // Read before the remove call, which may change errno.
        const std::string reason = std::strerror(errno);
        std::filesystem::remove(temp, ec);
        return fail(m, error, "cannot publish mod state: " + reason);
    }
    return true;
}

// A commit that fails keeps what the last one published.
void publish(ModManager& m) {
    m.active = m.review;
    // Everything is rebuilt from nothing, so the values, paths and cheats of a feature switched
    // off since the last commit disappear.
    m.active_values.clear();
    m.active_asset_paths.clear();
    m.active_cheats.clear();
    for (const auto& [id, versions] : m.packages) {
        const ModPackageManifest* manifest = mods_current_manifest(id);
        if (!manifest || !mods_manifest_targets_catalog(*manifest)) continue;
        const ModPackageState& state = mods_pinned_state(*manifest);
        // Gives null both for an unknown feature id and for a disabled feature, so one test in
        // each loop below covers the two cases.
        auto enabled_feature = [&](const std::string& feature_id) -> const ModFeature* {
            const ModFeature* f = mods_find_feature(*manifest, feature_id);
            return f && mods_feature_enabled(*manifest, *f) ? f : nullptr;
        };
        for (const ModOption& option : manifest->options)
            if (const ModFeature* f = enabled_feature(option.feature))
                m.active_values[id][f->id][option.id] = mods_option_value(*manifest, *f, option);
        for (const ModAsset& asset : manifest->assets) {
            if (!enabled_feature(asset.feature)) continue;
            // An asset without an entry in asset_paths is left out instead of being published with
            // an empty path.
            const auto path = state.asset_paths.find(asset.id);
            if (path != state.asset_paths.end()) m.active_asset_paths[id][asset.id] = path->second;
        }
        for (const ModCheat& cheat : manifest->cheats)
            if (const ModFeature* f = enabled_feature(cheat.feature)) m.active_cheats.push_back({id, f->id, cheat.ops});
    }
}

} // namespace

// Each feature and asset block repeats its package id, so the reader needs no nesting. Feature f
// of package p, switched on with option o set to 1, gives a [[feature]] block with package_id =
// "p", id = "f" and enabled = true, then [feature.values] with o = "1".
std::string mods_state_text(const ModManager& m) {
    std::string out = "format_version = 1\n";
    for (const auto& [id, state] : m.package_states)
        out += "\n[[package]]\nid = " + toml_quote_string(id) + "\nversion = " + toml_quote_string(state.version) + "\n";
    for (const auto& [id, state] : m.package_states) {
        for (const auto& [feature_id, feature] : state.features) {
            out += "\n[[feature]]\npackage_id = " + toml_quote_string(id) + "\nid = " + toml_quote_string(feature_id) + "\n";
            // Left out when no choice was made, so that a reload can still tell that case from an
            // explicit false.
            if (feature.enabled_set) out += std::string("enabled = ") + (feature.enabled ? "true" : "false") + "\n";
            if (feature.values.empty()) continue;
            out += "\n[feature.values]\n";
            for (const auto& [option_id, value] : feature.values) out += option_id + " = " + toml_quote_string(value) + "\n";
        }
    }
    // Empty paths are dropped. The reader creates such an entry as soon as it sees an asset id,
    // before any path.
    for (const auto& [id, state] : m.package_states)
        for (const auto& [asset_id, path] : state.asset_paths)
            if (!path.empty())
                out += "\n[[asset]]\npackage_id = " + toml_quote_string(id) + "\nid = " + toml_quote_string(asset_id) +
                       "\npath = " + toml_quote_string(path) + "\n";
    return out;
}

// A header selects the section, and the ids read after it decide where later values go. Nothing
// already in package_states is cleared, so the caller empties it first; when a setting is
// repeated, the last one wins.
void mods_read_state_text(std::istream& in, ModManager& m) {
    enum class Section { none, package, feature, values, asset } section = Section::none;
    std::string package_id, item_id;  // item: the feature or asset of the block
    std::string raw;
    while (std::getline(in, raw)) {
        // The comment is cut first, so that spaces in front of the '#' are trimmed too.
        const std::string line = toml_trim(toml_strip_comment(raw));
        if (line.empty()) continue;
        if (line == "[[package]]" || line == "[[feature]]" || line == "[[asset]]") {
            section = line == "[[package]]" ? Section::package : line == "[[feature]]" ? Section::feature : Section::asset;
            // Without this, a block that lacks an id would write into the entry of the block
            // before it.
            package_id.clear();
            item_id.clear();
            continue;
        }
        // The ids are kept here, because the values belong to the feature block just above.
        if (line == "[feature.values]") {
            section = Section::values;
            continue;
        }
        // Splits at the first '=', so a value may hold more of them: path = "a=b" gives the key
        // path and the value a=b.
        const size_t equals = line.find('=');
        if (equals == std::string::npos || section == Section::none) continue;
        const std::string key = toml_trim(line.substr(0, equals));
        const std::string raw_value = toml_trim(line.substr(equals + 1));
        std::string value;
        bool flag = false;
        const bool is_string = toml_parse_string(raw_value, value);
        switch (section) {
        case Section::package:
            if (!is_string) break;
            if (key == "id") {
                package_id = value;
                // Indexing alone creates the entry, so a package with an id but no version is
                // kept.
                m.package_states[package_id];
            } else if (key == "version" && !package_id.empty()) {
                m.package_states[package_id].version = value;
            }
            break;
        case Section::feature:
            if (key == "package_id" && is_string) {
                package_id = value;
                m.package_states[package_id];
            } else if (key == "id" && is_string) {
                // The id is remembered even if package_id has not come yet; an enabled line or a
                // value creates the feature once both are known.
                item_id = value;
                if (!package_id.empty()) m.package_states[package_id].features[item_id];
            } else if (key == "enabled" && toml_parse_boolean(raw_value, flag) && !package_id.empty() &&
                       !item_id.empty()) {
                ModFeatureState& f = m.package_states[package_id].features[item_id];
                f.enabled = flag;
                f.enabled_set = true;
            }
            break;
        case Section::values:
            if (is_string && !package_id.empty() && !item_id.empty())
                m.package_states[package_id].features[item_id].values[key] = value;
            break;
        case Section::asset:
            if (!is_string) break;
            if (key == "package_id") {
                package_id = value;
                m.package_states[package_id];
            } else if (key == "id" && !package_id.empty()) {
                // Unlike in a feature block, package_id has to come before id, which is the order
                // mods_state_text writes.
                item_id = value;
                m.package_states[package_id].asset_paths[item_id];
            } else if (key == "path" && !package_id.empty() && !item_id.empty()) {
                m.package_states[package_id].asset_paths[item_id] = value;
            }
            break;
        case Section::none: break;
        }
    }
}

bool mods_load_state(const std::filesystem::path& root, const std::string& game_id, const std::string& rom_sha1,
                     std::string* error) {
    audio_api_reset();
    ModManager& m = mods_manager();
    // Nothing of the previous session survives, even when one of the checks below fails.
    m = ModManager{};
    m.root = root;
    m.game_id = game_id;
    m.rom_sha1 = rom_sha1;
    // The failure stays as the last error, so a session that finds no
    // catalog can say why.
    auto failed = [&](std::string text) {
        m.last_error = std::move(text);
        if (error) *error = m.last_error;
        return false;
    };
    if (game_id.empty() || !mod_sha1_text_is_valid(rom_sha1)) return failed("invalid GBA mod target identity");
    std::string scan_error;
    if (!mods_scan_packages(m, scan_error)) return failed(scan_error);
    m.package_states.clear();
    const std::filesystem::path state = root / "state.toml";
    std::error_code ec;
    // A missing file is not an error and leaves the choices empty. Only a failed lookup, reported
    // in ec, ends the load.
    if (std::filesystem::exists(state, ec)) {
        std::ifstream in(state, std::ios::binary);
        // A folder in its place opens but cannot be read.
        if (!in || std::filesystem::is_directory(state, ec)) return failed("cannot read mod state");
        mods_read_state_text(in, m);
        // getline also stops at the normal end of the file, while bad() marks a read error. The
        // choices read so far are then dropped rather than used in part.
        if (in.bad()) {
            m.package_states.clear();
            return failed("cannot read mod state");
        }
    } else if (ec) {
        return failed("cannot read mod state");
    }
    m.review = mods_resolve_features(m);
    // Set last, so a load that returned early does not enable commits.
    m.session_active = true;
    m.last_error.clear();
    return true;
}

bool mods_commit_state(const std::string& rom_path, bool allow_prompts, std::string* error) {
    ModManager& m = mods_manager();
    // Without a session the call reports success and neither checks the ROM nor writes a file.
    if (!m.session_active) return true;
    // An empty path skips just this hash check; the later steps still run. The loader is the one
    // used for archives, so its size limit applies to the ROM too.
    if (!rom_path.empty()) {
        std::vector<uint8_t> rom;
        std::string load_error;
        if (!zip_archive_load(rom_path, rom, load_error)) return fail(m, error, load_error);
        if (sha1_hex(sha1_digest(rom.data(), rom.size())) != m.rom_sha1)
            return fail(m, error, "The selected ROM does not match this mod catalog target.");
    }
    const std::string picker = (m.root.parent_path() / "tolvane-mod-asset-picker.exe").string();
    for (const auto& [id, versions] : m.packages) {
        const ModPackageManifest* manifest = mods_current_manifest(id);
        if (!manifest || !mods_manifest_targets_catalog(*manifest)) continue;
        mods_pinned_state(*manifest);
        for (const ModAsset& asset : manifest->assets) {
            const ModFeature* feature = mods_find_feature(*manifest, asset.feature);
            if (!feature || !mods_feature_enabled(*manifest, *feature)) continue;
            ModAssetRequest request;
            mods_select_required_asset(asset, request);
            std::map<std::string, std::string>& paths = m.package_states[id].asset_paths;
            const auto stored = paths.find(asset.id);
            const std::string candidate = stored == paths.end() ? std::string() : stored->second;
            const gba::ImageLoadResult result = allow_prompts
                                                    ? gba::locate_rom_image(candidate, request.request, picker)
                                                    : gba::rom_resolve_path(candidate, request.request);
            if (!result.ok)
                return fail(m, error, "Required asset '" + asset.name + "' was not accepted: " + result.error);
            // Stored in memory at once, so if a later asset fails, the next commit starts from the
            // paths accepted so far.
            paths[asset.id] = result.path;
        }
    }
    // Choices may have changed since the review made at load time, and publish copies this newer
    // result.
    m.review = mods_resolve_features(m);
    if (!m.review.ok)
        return fail(m, error, "Resolve the highlighted mod conflicts before Play. " + mods_describe_issues(m.review));
    // Writing comes before publishing, so a failed write leaves the session on what the last
    // commit published.
    if (!write_state_file(m, error)) return false;
    publish(m);
    m.last_error.clear();
    return true;
}

int mods_init(const char* root, const char* game_id, const char* rom_sha1) {
    // Null arguments become the folder "mods" or empty strings. An empty game id makes the load
    // fail and gives 0, with the reason in last_error.
    return mods_load_state(root ? root : "mods", game_id ? game_id : "", rom_sha1 ? rom_sha1 : "", nullptr) ? 1 : 0;
}

bool mods_validate_for_launch(const std::filesystem::path& rom_path, std::string& error) {
    return mods_commit_state(rom_path.string(), false, &error);
}

int mods_validate_rom_path(const char* rom_path) {
    std::string error;
    // A null path is passed on as an empty one, which leaves out the hash check. The local error
    // text is dropped, but last_error keeps it.
    return mods_validate_for_launch(rom_path ? rom_path : "", error) ? 1 : 0;
}

} // namespace tolvane
