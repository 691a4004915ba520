#pragma once
// The controller binding store: which game-controller control drives each
// console input, as a shared mapping and per controller model (keyed by the
// SDL joystick GUID text), mirrored in "input.ini". The launcher and the
// game's host window read the same file through the same operations, each
// naming its input set by a pointer to a static PadBindingSpec.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

struct PadBindingSpec {
    const char* const* input_names;       // lower case, the keys in the file
    const char* const* default_bindings;  // entries may be null
    int32_t input_count;                  // only the first 24 are used; negative: none
    int32_t group_length;                 // the direction group, see the repair pass
    int32_t default_deadzone;             // percent
    int32_t key_width;                    // key column width; 0 or less: computed
    const char* new_file_header;          // written when nothing else is kept; may be null
    const char* const* required_prefixes; // null-terminated, or null
    int32_t group_start;                  // negative counts as 0
};

constexpr int kPadMaxInputs = 24;
constexpr int kPadMaxDevices = 16;
constexpr int kPadMaxStores = 4;

using PadBindingEntries = std::array<std::string, kPadMaxInputs>;  // empty: not set at this level

struct PadDeviceProfile {
    std::string guid;  // at most 39 characters
    std::string name;  // at most 63 characters
    bool name_custom = false;
    int32_t deadzone = 0;
    PadBindingEntries entries;
    bool in_use = false;
};

struct PadBindingStore {
    const PadBindingSpec* spec = nullptr;  // null: a free slot
    PadBindingEntries default_mapping;
    std::array<PadDeviceProfile, kPadMaxDevices> profiles;
    bool loaded = false;
    std::string path;  // at most 1,023 characters
};

// The process-wide table, searched in slot order.
extern std::array<PadBindingStore, kPadMaxStores> g_pad_binding_stores;

// The Game Boy Advance inputs as the game's host window reads them: up,
// down, left, right, a, b, l, r, start, select on the d-pad, the face
// buttons, the shoulders, start and back; dead zone 20.
extern const PadBindingSpec host_pad_spec;
// The same inputs as the launcher edits them (a separate object, so a
// separate store that re-reads the file the host window also reads).
extern const PadBindingSpec gba_pad_spec;

// The entry a controller's input holds when the user unbound it: unlike an
// empty entry it stops the fall-back to the shared mapping and the default,
// and its label is "(unbound)", which names no button and no axis.
constexpr const char* kUnboundEntry = "unbound";

// Every operation takes the binding set and the file path first; a null path means
// "input.ini" in the current folder.

// The binding set's store, loaded from the path: a store already loaded from the
// same given path is returned as is; otherwise the file is read, the
// direction group repaired, and the file written when it was missing, a
// repair changed something or a required prefix is absent. Null when all
// store slots belong to other specs.
PadBindingStore* pad_binds_ensure_loaded(const PadBindingSpec* spec, const char* path);
// Forces a fresh read of the file.
PadBindingStore* pad_binds_reload(const PadBindingSpec* spec, const char* path);
// The dead zone (0..100) of the controller's profile, else the binding set's default.
int32_t pad_binds_deadzone(const PadBindingSpec* spec, const char* path, const char* guid);
// The effective binding of one input: the controller's own, else the shared
// mapping's, else the binding set's default, else "(unbound)"; cut to size - 1 and
// terminated. Returns its length; nothing is written without a buffer.
size_t pad_binds_binding_label(const PadBindingSpec* spec, const char* path, const char* guid, int32_t index,
                               char* out, size_t size);

// Editing a controller's profile. Each finds or creates the GUID's profile
// (none for an empty GUID or when all 16 are taken) and rewrites the file.
// kind 1: SDL button `index`; kind 2: SDL axis `index` with "-" for a
// negative sign, else "+"; any other kind unbinds the input.
void pad_binds_set_binding(const PadBindingSpec* spec, const char* path, const char* guid, int32_t input,
                           int32_t kind, int32_t index, int32_t sign);
// A name that is not empty and not "Gamepad" replaces the stored one (for a
// controller the user named, only while none is stored); a deadzone of 0 or
// more is stored, at most 100.
void pad_binds_remember_device(const PadBindingSpec* spec, const char* path, const char* guid, const char* name,
                               int32_t deadzone);
// A non-empty name replaces the stored one; a negative deadzone means the
// binding set's default.
void pad_binds_set_device_settings(const PadBindingSpec* spec, const char* path, const char* guid, const char* name,
                                   int custom, int32_t deadzone);
void pad_binds_rename_device(const PadBindingSpec* spec, const char* path, const char* guid, const char* name);
void pad_binds_forget_device(const PadBindingSpec* spec, const char* path, const char* guid);
// Every input of the controller back to the binding set's default.
void pad_binds_reset_device(const PadBindingSpec* spec, const char* path, const char* guid);
int32_t pad_binds_device_count(const PadBindingSpec* spec, const char* path);
// The n-th remembered controller: its GUID and its name, or "Controller …"
// with the GUID's last 8 characters when the name is missing or "Gamepad".
// 1, or 0 when there is no n-th.
int pad_binds_device_at(const PadBindingSpec* spec, const char* path, int32_t n, char* guid, size_t guid_size,
                        char* name, size_t name_size);
void pad_binds_device_name(const PadBindingSpec* spec, const char* path, const char* guid, char* out, size_t size);
int pad_binds_device_name_custom(const PadBindingSpec* spec, const char* path, const char* guid);

// The base path's folder (up to its last "/" or "\\") followed by the name;
// just the name for a base without a separator. Cut to the destination.
void path_beside(const char* base, const char* name, char* out, size_t size);
std::string path_beside(const char* base, const char* name);

// A controller or user name as it may be stored: control characters and
// the brackets and "=" that would start a section or a key are dropped.
std::string pad_binds_clean_name(const char* name);

// What reading the file found.
struct PadFileRead {
    bool exists = false;       // the file is there (read or not)
    bool readable = false;     // it was opened and read
    bool prefix_seen = false;  // a line begins with one of the binding set's required prefixes
};

// The store's parts, for its own files and tests. Reading starts from the
// binding set's defaults and no profiles; writing keeps every line of the previous
// file outside the store's own sections.
PadFileRead pad_binds_read(PadBindingStore& store, const char* path);
bool pad_binds_write(const PadBindingStore& store, const char* path);
// Puts an input of the group back to its own default when it took the
// default of another input that still holds it; true when it changed any.
bool pad_binds_repair_group(const PadBindingSpec& spec, PadBindingEntries& entries);
// The profile of that GUID, created from the shared mapping when new; null
// when all profiles are taken.
PadDeviceProfile* pad_binds_profile_for_guid(PadBindingStore& store, const std::string& guid);

} // namespace tolvane
