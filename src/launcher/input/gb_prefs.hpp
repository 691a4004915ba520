#pragma once
// The Game Boy profiles' two keyboard keys per button, kept as flat
// "keyboard.<input>.<slot>=key:<n>" lines of the runtime's
// "runtime_prefs.ini" among its other preferences.
#include <cstdint>

namespace tolvane {

constexpr int kGbInputs = 8;  // up, down, left, right, a, b, start, select

struct GbKeyPrefs {
    int32_t keys[kGbInputs][2];
    bool loaded;
};
extern GbKeyPrefs g_gb_key_prefs;

// Defaults, the file's entries (with a path), then no key in two slots.
void gb_prefs_load(const char* path);
void gb_prefs_read_keys(const char* path);
// Rewrites the sixteen entry lines and keeps every other line.
void gb_prefs_write_keys(const char* path);
int32_t gb_prefs_get_key(const char* path, int32_t input, int32_t slot);
int32_t gb_prefs_get_primary_key(const char* path, int32_t input);
// Refused for scancodes of 512 and above; a key moves out of every other slot.
void gb_prefs_set_key(const char* path, int32_t input, int32_t slot, int32_t scancode);
void gb_prefs_set_primary_key(const char* path, int32_t input, int32_t scancode);
void gb_prefs_reset_keys(const char* path);

} // namespace tolvane
