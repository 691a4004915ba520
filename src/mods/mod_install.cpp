/*
 * Puts package versions on disk under the mods root, takes them off and picks the current one. An
 * install loads the archive into memory, checks it, extracts it to a staging folder, parses the
 * extracted manifest to learn id and version, and renames the folder into place. Install and
 * removal then rescan, because the in-memory package map is built from disk. Past the null checks,
 * outcomes go through fail or succeed, which keep last_error in step with the returned 0 or 1.
 */
#include "mods/mod_install.hpp"

#include <chrono>
#include <fstream>

#include "mods/mod_manifest.hpp"
#include "mods/mod_resolution.hpp"
#include "mods/zip_archive.hpp"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

int fail(std::string text) {
    mods_manager().last_error = std::move(text);
    return 0;
}

// Clears the text last, so a success leaves last_error empty whatever the refresh put there.
int succeed() {
    mods_refresh_review();
    mods_manager().last_error.clear();
    return 1;
}

// A staging folder that did not exist before: a leftover of an earlier
// attempt, or one made in the same clock tick, is never reused.
bool create_staging(const fs::path& root, fs::path& staging, std::error_code& ec) {
    fs::create_directories(root, ec);
    if (ec) return false;
    uint64_t count = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 64; ++attempt, ++count) {
        staging = root / (".staging-" + std::to_string(count));
        // create_directory returns false without an error when the folder exists, and only then is
        // the next number tried: with .staging-500 present, the folder becomes .staging-501.
        if (fs::create_directory(staging, ec)) return true;
        if (ec) return false;
    }
    // No call failed when all 64 names were taken, so the error for the caller's message is set by
    // hand.
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

// Extracts every entry under its normalised path, which the archive reader
// has checked stays inside the staging folder.
bool extract(const std::vector<uint8_t>& image, const std::vector<ZipEntry>& entries, const fs::path& staging,
             std::string& error) {
    for (const ZipEntry& entry : entries) {
        const fs::path target = staging / fs::path(entry.relative_path);
        std::error_code ec;
        if (entry.is_directory) {
            fs::create_directories(target, ec);
            if (ec) {
                error = "cannot create archive directory: " + ec.message();
                return false;
            }
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!zip_entry_read(image, entry, bytes, error)) return false;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = "cannot create archive parent directory: " + ec.message();
            return false;
        }
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Buffered bytes may be written only now, so the stream is tested after the close to catch
        // a failed last write.
        out.close();
        if (!out) {
            error = "cannot extract archive entry: " + entry.name;
            return false;
        }
    }
    return true;
}

// Steps after the staging folder exists; the caller removes it on failure.
bool install_from_staging(const std::vector<uint8_t>& image, const std::vector<ZipEntry>& entries,
                          const fs::path& staging, std::string& error, std::string& id, std::string& version) {
    if (!extract(image, entries, staging, error)) return false;
    ModPackageManifest manifest;
    if (!parse_mod_manifest(staging / "manifest.toml", manifest, &error)) return false;
    // Manifest parsing checks a version only for being empty or too long. One such as 1.0/2 would
    // add a folder level, and the scan looks for manifests exactly two levels down.
    if (!mod_version_is_directory_name(manifest.version)) {
        error = "cannot publish installed package: " + manifest.version;
        return false;
    }
    const fs::path destination = mods_manager().root / "packages" / manifest.id / manifest.version;
    std::error_code ec;
    // symlink_status does not follow a link, so even a dangling one counts as taken.
    if (fs::exists(fs::symlink_status(destination, ec))) {
        error = manifest.id + " " + manifest.version + " is already installed";
        return false;
    }
    fs::create_directories(destination.parent_path(), ec);
    // rename needs the parent folder to exist. If creating it failed, the rename is skipped and
    // the same `ec` is reported below.
    if (!ec) fs::rename(staging, destination, ec);
    if (ec) {
        error = "cannot publish installed package: " + ec.message();
        return false;
    }
    id = manifest.id;
    version = manifest.version;
    return true;
}

} // namespace

int mods_install_archive(const char* archive_path) {
    if (!archive_path) return 0;
    const fs::path path(archive_path);
    if (path.extension().string() != ".gbamod") return fail("GBA mod archives must use the .gbamod extension");
    std::vector<uint8_t> image;
    std::vector<ZipEntry> entries;
    std::string error;
    if (!zip_archive_load(archive_path, image, error) || !zip_archive_parse(image, entries, error)) return fail(error);
    bool has_manifest = false;
    for (const ZipEntry& e : entries) has_manifest |= e.name == "manifest.toml" && !e.is_directory;
    if (!has_manifest) return fail("archive has no root manifest.toml");

    ModManager& m = mods_manager();
    fs::path staging;
    std::error_code ec;
    if (!create_staging(m.root, staging, ec)) return fail("cannot create staging directory: " + ec.message());
    std::string id, version;
    const bool published = install_from_staging(image, entries, staging, error, id, version);
    if (!published) {
        fs::remove_all(staging, ec);
        return fail(error);
    }
    if (!mods_scan_packages(m, error)) return fail(error);
    // Makes the new version current, replacing an earlier choice; without this,
    // mods_current_manifest would stay with a stored version that is still installed.
    m.package_states[id].version = version;
    return succeed();
}

int mods_remove_package_version(const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    // Both texts become part of a path that is deleted with all it holds; a version of .. would
    // turn it into the packages folder itself.
    if (!mod_id_is_valid(package_id) || !mod_version_is_directory_name(version))
        return fail("Cannot remove package version.");
    // Feature choices are stored per package and read through its current version, so removing
    // another version skips this test.
    if (const ModPackageManifest* current = mods_current_manifest(package_id); current && current->version == version) {
        bool enabled = false;
        for (const ModFeature& f : current->features) enabled |= mods_feature_enabled(*current, f);
        if (enabled) return fail("Disable this package's features before removing it.");
    }
    ModManager& m = mods_manager();
    const fs::path directory = m.root / "packages" / package_id / version;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) return fail("Cannot remove package version.");
    const auto removed = fs::remove_all(directory, ec);
    if (ec || removed == 0 || removed == static_cast<std::uintmax_t>(-1)) return fail("Cannot remove package version.");
    std::string error;
    // The stored choice may still name the removed version; mods_current_manifest then falls back
    // to the greatest one left.
    if (!mods_scan_packages(m, error)) return fail(error);
    return succeed();
}

int mods_select_package_version(const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    ModManager& m = mods_manager();
    // Looked up before package_states is touched, so an unknown id or version creates no entry
    // there.
    const auto package = m.packages.find(package_id);
    if (package == m.packages.end() || !package->second.count(version)) return fail("Unknown package version.");
    m.package_states[package_id].version = version;
    return succeed();
}

} // namespace tolvane
