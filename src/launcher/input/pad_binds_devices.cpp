// The store's edits of remembered controllers, their queries, and the path
// of a file beside another.
#include <SDL.h>
#include <cstring>

#include "launcher/input/pad_binds.hpp"
#include "launcher/input/pad_binding_rules.hpp"
#include "launcher/input/fixed_text.hpp"

namespace tolvane {
namespace {

using namespace pad_rules;

// The generic name "Gamepad" counts as no name at all. pad_binds_remember_device therefore does
// not store it, and pad_binds_device_at shows a label made from the GUID instead.
bool missing_name(const std::string& name) { return name.empty() || name == "Gamepad"; }

// A GUID is a key in the file: one that could end its line or start a
// section is refused rather than stored.
bool usable_guid(const char* guid) {
    if (!guid || !*guid) return false;
    // The cast matters where char is signed: without it a byte from 0x80 up would be negative,
    // pass as less than 0x20 and be refused as a control character.
    for (const char* p = guid; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == '[' || *p == ']' || *p == '=' || *p == 0x7f) return false;
    return true;
}

// The loaded store and the GUID's profile, found or created.
PadDeviceProfile* edited_profile(const PadBindingSpec* spec, const char* path, const char* guid,
                                 PadBindingStore** store_out) {
    // The store is loaded before the GUID is checked. store_out is filled in only once both are
    // usable, so callers must test the returned profile before they touch the store.
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    if (!store || !usable_guid(guid)) return nullptr;
    *store_out = store;
    return pad_binds_profile_for_guid(*store, guid);
}

// Finds a profile without ever creating one, so that queries and forgetting a device add nothing
// to the store. The match is exact, including letter case.
PadDeviceProfile* existing_profile(PadBindingStore& store, const char* guid) {
    if (!guid || !*guid) return nullptr;
    for (PadDeviceProfile& p : store.profiles)
        if (p.in_use && p.guid == guid) return &p;
    return nullptr;
}

void save(const PadBindingStore& store) { pad_binds_write(store, store.path.c_str()); }

} // namespace

// Drops the bytes that would break a line or a section of the file, then trims, then cuts to
// length, so leading blanks do not use up the allowance. " [Pad]=1 " becomes "Pad1"; null becomes
// an empty string.
std::string pad_binds_clean_name(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || c == '[' || c == ']' || c == '=') continue;
        out += char(c);
    }
    return cut(trim_right(trim_left(out)), kNameChars);
}

// Kind 1 binds a button and kind 2 one direction of an axis; any other kind stores the unbound
// entry. The entry is SDL's own name for the input, so the left stick's X axis with sign -1 is
// stored as "leftx-". A sign of 0 counts as positive.
void pad_binds_set_binding(const PadBindingSpec* spec, const char* path, const char* guid, int32_t input,
                           int32_t kind, int32_t index, int32_t sign) {
    PadBindingStore* store = nullptr;
    PadDeviceProfile* p = edited_profile(spec, path, guid, &store);
    // The input is used below as an index into the entries, so it has to lie within the inputs the
    // spec describes.
    if (!p || input < 0 || input >= input_count(*spec)) return;
    std::string entry = kUnboundEntry;
    if (kind == 1) {
        const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(index));
        // SDL returns null for a button it does not know, and a std::string must not be built from
        // null.
        entry = name ? name : "";
    } else if (kind == 2) {
        const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(index));
        entry = std::string(name ? name : "axis") + (sign < 0 ? "-" : "+");
    }
    p->entries[input] = cut(lower(entry), kEntryChars);
    save(*store);
}

void pad_binds_remember_device(const PadBindingSpec* spec, const char* path, const char* guid, const char* name,
                               int32_t deadzone) {
    PadBindingStore* store = nullptr;
    PadDeviceProfile* p = edited_profile(spec, path, guid, &store);
    if (!p) return;
    const std::string given = pad_binds_clean_name(name);
    // A name marked as custom survives the device being seen again, unless it is empty. Otherwise
    // the newest reported name wins.
    if (!missing_name(given) && (!p->name_custom || p->name.empty())) p->name = given;
    // A negative deadzone means "not given" and keeps the stored one. Only the upper bound is left
    // to enforce: 130 is stored as 100.
    if (deadzone >= 0) p->deadzone = std::min(deadzone, 100);
    save(*store);
}

// Unlike pad_binds_remember_device, this replaces a custom name too, and a negative deadzone
// selects the spec's default instead of keeping the stored value.
void pad_binds_set_device_settings(const PadBindingSpec* spec, const char* path, const char* guid, const char* name,
                                   int custom, int32_t deadzone) {
    PadBindingStore* store = nullptr;
    PadDeviceProfile* p = edited_profile(spec, path, guid, &store);
    if (!p) return;
    if (const std::string given = pad_binds_clean_name(name); !given.empty()) p->name = given;
    p->name_custom = custom != 0;
    // The clamp is applied after the default is chosen, so a default outside 0 to 100 is limited
    // as well.
    p->deadzone = std::clamp(deadzone < 0 ? spec->default_deadzone : deadzone, 0, 100);
    save(*store);
}

void pad_binds_rename_device(const PadBindingSpec* spec, const char* path, const char* guid, const char* name) {
    const std::string given = pad_binds_clean_name(name);
    // A name with nothing left after cleaning is turned away before the store is touched, so it
    // neither creates a profile nor writes the file.
    if (given.empty()) return;
    PadBindingStore* store = nullptr;
    PadDeviceProfile* p = edited_profile(spec, path, guid, &store);
    if (!p) return;
    p->name = given;
    p->name_custom = true;
    save(*store);
}

void pad_binds_forget_device(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    if (!store) return;
    // The slot is overwritten with a fresh profile rather than erased from the array, so the other
    // profiles keep their places. An unknown GUID changes nothing here.
    if (PadDeviceProfile* p = existing_profile(*store, guid)) *p = PadDeviceProfile{};
    save(*store);
}

void pad_binds_reset_device(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* store = nullptr;
    PadDeviceProfile* p = edited_profile(spec, path, guid, &store);
    if (!p) return;
    // Only the bindings go back to their defaults; the name, the custom mark and the deadzone
    // stay. Entries past the spec's input count are emptied.
    for (int i = 0; i < kPadMaxInputs; ++i) p->entries[i] = i < input_count(*spec) ? default_binding(*spec, i) : "";
    save(*store);
}

int32_t pad_binds_device_count(const PadBindingSpec* spec, const char* path) {
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    if (!store) return 0;
    int32_t n = 0;
    // Free slots are skipped, so the count can be smaller than the array. pad_binds_device_at
    // numbers the devices the same way, from 0 to this count less one.
    for (const PadDeviceProfile& p : store->profiles) n += p.in_use ? 1 : 0;
    return n;
}

int pad_binds_device_at(const PadBindingSpec* spec, const char* path, int32_t n, char* guid, size_t guid_size,
                        char* name, size_t name_size) {
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    if (!store || n < 0) return 0;
    for (const PadDeviceProfile& p : store->profiles) {
        // n drops only on slots in use, because the first test short-circuits. With slots used,
        // free, used and n = 1, the first brings n to 0, the free one is passed over and the third
        // is returned.
        if (!p.in_use || n-- > 0) continue;
        copy_cut(p.guid, guid, guid_size);
        std::string shown = p.name;
        // The substitute is an ellipsis and the last eight characters of the GUID, which helps
        // tell nameless devices apart. It is only shown; the stored name stays as it was.
        if (missing_name(shown))
            shown = p.guid.size() >= 8 ? "Controller \xE2\x80\xA6" + p.guid.substr(p.guid.size() - 8) : "Controller";
        copy_cut(shown, name, name_size);
        return 1;
    }
    return 0;
}

// Gives the stored name as it is, without the substitute label of pad_binds_device_at. An unknown
// GUID or a store that did not load gives an empty string.
void pad_binds_device_name(const PadBindingSpec* spec, const char* path, const char* guid, char* out, size_t size) {
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    const PadDeviceProfile* p = store ? existing_profile(*store, guid) : nullptr;
    copy_cut(p ? p->name : std::string(), out, size);
}

int pad_binds_device_name_custom(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* store = pad_binds_ensure_loaded(spec, path);
    const PadDeviceProfile* p = store ? existing_profile(*store, guid) : nullptr;
    return p && p->name_custom ? 1 : 0;
}

// Keeps everything up to and including the last slash of either kind: "cfg/keys.ini" with
// "input.ini" gives "cfg/input.ini". A base without a slash gives the name alone.
std::string path_beside(const char* base, const char* name) {
    const std::string_view b = base ? base : "";
    const size_t sep = b.find_last_of("/\\");
    std::string out = sep == std::string_view::npos ? std::string() : std::string(b.substr(0, sep + 1));
    return out + (name ? name : "");
}

void path_beside(const char* base, const char* name, char* out, size_t size) {
    copy_cut(path_beside(base, name), out, size);
}

} // namespace tolvane
