/*
 * Implements the launcher's C functions on top of the one shared mod manager. Getters look up a
 * package, feature or option by index or id, zero the caller's record and fill it, returning 1, or
 * 0 when the lookup fails. The enable and option setters change the state of the package's current
 * version and end in refreshed(), which resolves everything again. That step matters because the
 * attention flags and issue rows are read from the stored review, not worked out on demand.
 */
#include "mods/mod_service_table.hpp"

#include <cstring>
#include <string>

#include "mods/mod_install.hpp"
#include "mods/mod_manifest.hpp"
#include "mods/mod_resolution.hpp"
#include "mods/mod_state_file.hpp"

namespace tolvane {

namespace {

// Copies text into a field of `size` bytes, cut at a UTF-8 character
// boundary and always terminated.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    size_t length = text.size() < N - 1 ? text.size() : N - 1;
    // Steps back while the first byte left out is a continuation byte, so a split character is
    // dropped whole. With a 32-byte field, 30 ASCII bytes and a two-byte character make 32 bytes:
    // length starts at 31, text[31] is a continuation byte, and the cut moves to 30.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// A null feature_id matches an issue of any feature in the package. The answer is as old as the
// last refresh of the review.
bool has_issue(const std::string& package_id, const std::string* feature_id) {
    for (const ModIssue& issue : mods_manager().review.issues)
        if (issue.package_id == package_id && (!feature_id || issue.feature_id == *feature_id)) return true;
    return false;
}

bool any_feature_enabled(const ModPackageManifest& m) {
    bool enabled = false;
    for (const ModFeature& f : m.features) enabled |= mods_feature_enabled(m, f);
    return enabled;
}

// A null feature_id counts the options of the whole package.
int32_t count_options(const ModPackageManifest& m, const std::string* feature_id) {
    int32_t n = 0;
    for (const ModOption& o : m.options) n += !feature_id || o.feature == *feature_id;
    return n;
}

int32_t package_count(void*) { return int32_t(mods_list_packages().size()); }

int32_t get_package(void*, int32_t index, ModPackageInfo* out) {
    // The list is fetched again on each call, so an index from an earlier count may mean another
    // package after an install or removal.
    const auto list = mods_list_packages();
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    const ModPackageManifest& m = *list[size_t(index)];
    // Fields that are not set below, such as the author links and the source texts, then read as
    // empty or zero.
    std::memset(out, 0, sizeof *out);
    put(out->id, m.id);
    put(out->version, m.version);
    put(out->name, m.name);
    put(out->author, m.author);
    put(out->description, m.description);
    put(out->license, m.license);
    const bool enabled = any_feature_enabled(m);
    const bool attention = has_issue(m.id, nullptr);
    // Attention wins over the enabled state in the text, while the enabled field still reports
    // that state.
    put(out->status, attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
    out->enabled = enabled;
    out->option_count = count_options(m, nullptr);
    out->removable = 1;
    out->needs_attention = attention;
    return 1;
}

// Options belong to features here; a package has none of its own.
int32_t get_package_option(void*, const char*, int32_t, ModOptionInfo*) { return 0; }
int32_t get_package_option_choice(void*, const char*, const char*, int32_t, ModOptionChoiceInfo*) { return 0; }

// Null for a null or unknown id, which the callers treat as no versions. The result points into
// the manager's own map, so it must not be kept across a removal.
const std::map<std::string, ModPackageManifest>* versions_of(const char* package_id) {
    if (!package_id) return nullptr;
    const auto& packages = mods_manager().packages;
    const auto package = packages.find(package_id);
    return package == packages.end() ? nullptr : &package->second;
}

int32_t package_version_count(void*, const char* package_id) {
    const auto* versions = versions_of(package_id);
    return versions ? int32_t(versions->size()) : 0;
}

int32_t get_package_version(void*, const char* package_id, int32_t index, ModPackageVersionInfo* out) {
    const auto* versions = versions_of(package_id);
    if (!versions || !out || index < 0 || size_t(index) >= versions->size()) return 0;
    auto it = versions->begin();
    // Versions are counted in the map's text order, not by number: "1.10.0" comes before "1.9.0".
    std::advance(it, index);
    const ModPackageManifest* current = mods_current_manifest(package_id);
    std::memset(out, 0, sizeof *out);
    put(out->version, it->first);
    // Compares addresses, which works because both pointers refer to records held by the manager,
    // not to copies.
    out->is_current = current == &it->second;
    // A version that is not current can be removed at once; the current one only while none of its
    // features is enabled.
    out->removable = !out->is_current || !any_feature_enabled(it->second);
    return 1;
}

// Installing, removing and selecting pass their arguments and result straight through, without the
// id checks and the refreshed() call of the setters below.
int32_t install_archive(void*, const char* path) { return mods_install_archive(path); }
int32_t remove_package_version(void*, const char* id, const char* version) {
    return mods_remove_package_version(id, version);
}
int32_t select_package_version(void*, const char* id, const char* version) {
    return mods_select_package_version(id, version);
}

// Last step of each successful setter. It returns 1 even if the new review has issues: the change
// is kept, and the problems show up in the status texts.
int32_t refreshed() {
    mods_refresh_review();
    mods_manager().last_error.clear();
    return 1;
}

int32_t set_package_enabled(void*, const char* package_id, int32_t flag) {
    if (!package_id) return 0;
    const ModPackageManifest* m = mods_current_manifest(package_id);
    if (!m) return 0;
    ModPackageState& state = mods_pinned_state(*m);
    for (const ModFeature& f : m->features) {
        state.features[f.id].enabled = flag != 0;
        // Without this mark the feature's default_enabled would still apply, and switching off a
        // feature that is on by default would have no effect.
        state.features[f.id].enabled_set = true;
    }
    return refreshed();
}

int32_t set_package_option(void*, const char*, const char*, const char*) {
    mods_manager().last_error = "Package-level options are not used; edit the feature.";
    return 0;
}

// A null path is passed on as empty text.
int32_t apply_for_rom(void*, const char* rom_path) {
    return mods_commit_state(rom_path ? rom_path : "", true, nullptr) ? 1 : 0;
}

// Points into the manager's string, so the caller must use or copy the text before an operation
// that changes last_error.
const char* last_error(void*) { return mods_manager().last_error.c_str(); }

int32_t feature_count(void*) { return int32_t(mods_list_features().size()); }

int32_t get_feature(void*, int32_t index, ModFeatureInfo* out) {
    const auto list = mods_list_features();
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    // One index runs over the features of different packages, so the record carries both ids,
    // which the calls for options, issues and changes ask for.
    const auto [m, f] = list[size_t(index)];
    std::memset(out, 0, sizeof *out);
    put(out->feature_id, f->id);
    put(out->package_id, m->id);
    put(out->package_version, m->version);
    put(out->package_name, m->name);
    put(out->name, f->name);
    put(out->package_author, m->author);
    put(out->description, f->description);
    put(out->group, f->group);
    const bool enabled = mods_feature_enabled(*m, *f);
    // Looks at this feature alone: its problem marks the package too, but not the package's other
    // features.
    const bool attention = has_issue(m->id, &f->id);
    put(out->status, attention ? "Needs attention" : enabled ? "Enabled" : "Disabled");
    out->enabled = enabled;
    out->option_count = count_options(*m, &f->id);
    out->needs_attention = attention;
    return 1;
}

const ModOption* find_option(const ModPackageManifest& m, const char* feature_id, int32_t index) {
    if (index < 0) return nullptr;
    for (const ModOption& o : m.options)
        if (o.feature == feature_id && index-- == 0) return &o;
    return nullptr;
}

int32_t get_option(void*, const char* package_id, const char* feature_id, int32_t index, ModOptionInfo* out) {
    if (!package_id || !feature_id || !out) return 0;
    const ModPackageManifest* m = mods_current_manifest(package_id);
    const ModFeature* f = m ? mods_find_feature(*m, feature_id ? feature_id : "") : nullptr;
    const ModOption* o = f ? find_option(*m, feature_id, index) : nullptr;
    if (!o) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->id, o->id);
    put(out->label, o->label);
    put(out->description, o->description);
    put(out->group, o->group);
    put(out->value, mods_option_value(*m, *f, *o));
    put(out->default_value, o->default_value);
    // The enum's numbers are the ones the launcher's record uses, so they must not be reordered.
    out->type = int32_t(o->type);
    out->min = o->min;
    out->max = o->max;
    out->step = o->step;
    out->choice_count = int32_t(o->choices.size());
    return 1;
}

// Matches feature and option id together, so two features may each have an option of the same id.
const ModOption* option_by_id(const ModPackageManifest& m, const char* feature_id, const char* option_id) {
    for (const ModOption& o : m.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

int32_t get_option_choice(void*, const char* package_id, const char* feature_id, const char* option_id,
                          int32_t index, ModOptionChoiceInfo* out) {
    // A negative index has to be refused here, because the cast to size_t below would turn it into
    // a huge one.
    if (!package_id || !feature_id || !option_id || !out || index < 0) return 0;
    const ModPackageManifest* m = mods_current_manifest(package_id);
    const ModOption* o = m ? option_by_id(*m, feature_id, option_id) : nullptr;
    if (!o || size_t(index) >= o->choices.size()) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return 1;
}

int32_t set_feature_enabled(void*, const char* package_id, const char* feature_id, int32_t flag) {
    if (!package_id || !feature_id) return 0;
    const ModPackageManifest* m = mods_current_manifest(package_id);
    const ModFeature* f = m ? mods_find_feature(*m, feature_id ? feature_id : "") : nullptr;
    if (!f) return 0;
    // Creates the feature's entry if the user has made no choice for it yet.
    ModFeatureState& state = mods_pinned_state(*m).features[f->id];
    state.enabled = flag != 0;
    state.enabled_set = true;
    return refreshed();
}

int32_t set_option_value(void*, const char* package_id, const char* feature_id, const char* option_id,
                         const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    const ModPackageManifest* m = mods_current_manifest(package_id);
    const ModFeature* f = m ? mods_find_feature(*m, feature_id ? feature_id : "") : nullptr;
    const ModOption* o = f ? option_by_id(*m, feature_id, option_id) : nullptr;
    if (!o) return 0;
    std::string error;
    // Checked before anything is stored, so a refused value leaves the old one and the review as
    // they were. Only this refusal sets last_error; a null argument or unknown id returns 0 and
    // leaves the earlier text.
    if (!mods_validate_option_value(*o, value, &error)) {
        mods_manager().last_error = error;
        return 0;
    }
    mods_pinned_state(*m).features[f->id].values[o->id] = value;
    return refreshed();
}

// Counts the review's issues for the feature, including target and plugin problems, not the assets
// its manifest declares.
int32_t asset_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    int32_t n = 0;
    for (const ModIssue& issue : mods_manager().review.issues)
        n += issue.package_id == package_id && issue.feature_id == feature_id;
    return n;
}

int32_t get_asset(void*, const char* package_id, const char* feature_id, int32_t index, ModAssetInfo* out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    for (const ModIssue& issue : mods_manager().review.issues) {
        // The index drops only on issues of this feature: with index 1 the first match is passed
        // over and the second returned. Rows keep the order of the review.
        if (issue.package_id != package_id || issue.feature_id != feature_id || index-- != 0) continue;
        std::memset(out, 0, sizeof *out);
        out->kind = 2;
        put(out->key, issue.key);
        put(out->message, issue.message);
        put(out->other_package_id, issue.other_package_id);
        put(out->other_feature_id, issue.other_feature_id);
        return 1;
    }
    return 0;
}

// Filled by position, so the order must be that of ModServiceTable. Several neighbours share a
// signature, such as remove_package_version and select_package_version, and the compiler would
// accept them swapped. The context is null because the functions reach their state through
// mods_manager().
const ModServiceTable kTable = {
    nullptr,
    package_count,
    get_package,
    get_package_option,
    get_package_option_choice,
    package_version_count,
    get_package_version,
    install_archive,
    remove_package_version,
    set_package_enabled,
    select_package_version,
    set_package_option,
    apply_for_rom,
    last_error,
    feature_count,
    get_feature,
    get_option,
    get_option_choice,
    set_feature_enabled,
    set_option_value,
    asset_count,
    get_asset,
    ".gbamod",
    "GBA mod package",
    // None of the optional words is offered.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

const ModServiceTable* mods_service_table() { return &kTable; }

// Tests the session on each call, so the launcher can get null at one time and the table at
// another; the table itself is static and stays valid.
const ModServiceTable* mod_host_service_table() { return mods_manager().session_active ? &kTable : nullptr; }

} // namespace tolvane
