// The binding store table, the reload rule, the direction-group repair and
// the two queries the game's host window makes.
#include "launcher/input/pad_binds.hpp"

#include <cstdio>
#include <cstring>

#include "launcher/input/pad_binding_rules.hpp"
#include "launcher/input/fixed_text.hpp"

namespace tolvane {

// Finds, loads and queries the controller bindings of an input set that is identified by the
// address of its spec. A query goes through pad_binds_ensure_loaded, which picks the spec's slot
// in the global table, reads the file if needed, repairs the direction group and may write the
// result back. A binding is then looked up in the controller's profile, the shared mapping and the
// spec's defaults, in that order; a dead zone skips the shared mapping. Queries never create a
// profile, which is left to pad_binds_profile_for_guid.
std::array<PadBindingStore, kPadMaxStores> g_pad_binding_stores;

namespace {

using namespace pad_rules;

constexpr const char* kHostInputNames[] = {"up", "down", "left", "right", "a", "b", "l", "r", "start", "select"};
constexpr const char* kHostDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "a",
                                         "b",    "leftshoulder", "rightshoulder", "start", "back"};

PadDeviceProfile* find_profile(PadBindingStore& store, const char* guid) {
    if (!guid || !*guid) return nullptr;
    for (PadDeviceProfile& p : store.profiles)
        if (p.in_use && p.guid == guid) return &p;
    return nullptr;
}

// The store of this spec, or a free slot given to it; null when all are taken.
PadBindingStore* store_slot(const PadBindingSpec* spec) {
    // Specs are compared by address, not by contents, so host_pad_spec and gba_pad_spec get a slot
    // each. The whole table is searched for an owner before a free slot is handed out, so one spec
    // cannot end up with two.
    for (PadBindingStore& s : g_pad_binding_stores)
        if (s.spec == spec) return &s;
    for (PadBindingStore& s : g_pad_binding_stores) {
        if (s.spec) continue;
        s = PadBindingStore{};
        s.spec = spec;
        return &s;
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise VONDRA_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

} // namespace

const PadBindingSpec host_pad_spec = {kHostInputNames, kHostDefaults, 10, 4, 20, 0, nullptr, nullptr, 0};
// The launcher's own object with the same contents, so it has a store of its own.
const PadBindingSpec gba_pad_spec = {kHostInputNames, kHostDefaults, 10, 4, 20, 0, nullptr, nullptr, 0};

PadDeviceProfile* pad_binds_profile_for_guid(PadBindingStore& store, const std::string& guid) {
    for (PadDeviceProfile& p : store.profiles)
        if (p.in_use && p.guid == guid) return &p;
    for (PadDeviceProfile& p : store.profiles) {
        if (p.in_use) continue;
        p = PadDeviceProfile{};
        p.in_use = true;
        p.deadzone = store.spec->default_deadzone;
        p.guid = cut(guid, kGuidChars);
        // A shared entry that is not empty replaces the default, and that includes "unbound". The
        // values are copied once, so later changes to the shared mapping do not reach the entries
        // of an existing profile.
        for (int i = 0; i < input_count(*store.spec); ++i) {
            p.entries[i] = default_binding(*store.spec, i);
            if (!store.default_mapping[i].empty()) p.entries[i] = store.default_mapping[i];
        }
        return &p;
    }
    return nullptr;
}

// With up and down both on "dpdown", up holds down's default while down still has it, so up goes
// back to "dpup". A deliberate swap, up on "dpdown" and down on "dpup", is kept because neither
// input still holds its own default.
bool pad_binds_repair_group(const PadBindingSpec& spec, PadBindingEntries& entries) {
    const int first = std::max(spec.group_start, 0);
    // The group is clipped to the inputs in use. For n64_pad_spec this gives first = 4 and end =
    // min(4 + 4, 18) = 8.
    const int end = std::min(first + std::max(spec.group_length, 0), input_count(spec));
    bool changed = false;
    for (int i = first; i < end; ++i) {
        const std::string own = default_binding(spec, i);
        if (entries[i].empty() || entries[i] == own) continue;
        for (int j = first; j < end; ++j) {
            if (j == i) continue;
            const std::string theirs = default_binding(spec, j);
            if (entries[j] == theirs && entries[i] == theirs) {
                entries[i] = own;
                changed = true;
                break;
            }
        }
    }
    return changed;
}

PadBindingStore* pad_binds_ensure_loaded(const PadBindingSpec* spec, const char* path) {
    if (!spec) return nullptr;
    PadBindingStore* store = store_slot(spec);
    if (!store) return nullptr;
    // A null path never counts as the same file, so each call without a path reads "input.ini"
    // again.
    if (store->loaded && path && !store->path.empty() && store->path == path) return store;

    store->path = cut(path ? path : "input.ini", kPathChars);
    const PadFileRead read = pad_binds_read(*store, store->path.c_str());
    bool repaired = pad_binds_repair_group(*spec, store->default_mapping);
    // The |= form runs the repair for each profile in use, even when an earlier one has already
    // changed; a short-circuiting || would skip the rest.
    for (PadDeviceProfile& p : store->profiles)
        if (p.in_use) repaired |= pad_binds_repair_group(*spec, p.entries);
    const bool prefixes_ok = !spec->required_prefixes || read.prefix_seen;
    // A file that is there but could not be read is left alone.
    const bool keep_file = read.exists && (!read.readable || (!repaired && prefixes_ok));
    if (!keep_file) pad_binds_write(*store, store->path.c_str());
    // Set whatever the read and write gave, so a file that failed is not tried again on each call
    // with the same path.
    store->loaded = true;
    return store;
}

PadBindingStore* pad_binds_reload(const PadBindingSpec* spec, const char* path) {
    if (!spec) return nullptr;
    // Clearing the flag defeats the early return in pad_binds_ensure_loaded, even for an unchanged
    // path. A spec without a slot has nothing to clear and is simply loaded for the first time.
    for (PadBindingStore& s : g_pad_binding_stores)
        if (s.spec == spec) s.loaded = false;
    return pad_binds_ensure_loaded(spec, path);
}

int32_t pad_binds_deadzone(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    // There is no store when the spec is null, which gives 0, or when the table is full, which
    // still gives the spec's own default.
    if (!store) return spec ? spec->default_deadzone : 0;
    const PadDeviceProfile* p = find_profile(*store, guid);
    return p ? p->deadzone : spec->default_deadzone;
}

size_t pad_binds_binding_label(const PadBindingSpec* spec, const char* path, const char* guid, int32_t index,
                               char* out, size_t size) {
    if (!out || size < 1) return 0;
    std::string label = "(unbound)";
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    if (store && index >= 0 && index < input_count(*spec)) {
        const PadDeviceProfile* p = find_profile(*store, guid);
        if (p && !p->entries[index].empty()) label = p->entries[index];
        else if (!store->default_mapping[index].empty()) label = store->default_mapping[index];
        else if (const std::string d = default_binding(*spec, index); !d.empty()) label = d;
        // The marker becomes display text only after the search, because as a non-empty entry it
        // first has to win over the levels below it.
        if (label == kUnboundEntry) label = "(unbound)";
    }
    return copy_cut(label, out, size);
}

} // namespace tolvane
