#pragma once
// The PlayStation profile's bindings: its keyboard file (five players, 24
// DualShock inputs, two keys each) and its controller binding set in the
// "input.ini" beside it.
#include <cstddef>
#include <cstdint>

#include "launcher/input/pad_binds.hpp"

namespace tolvane {

constexpr int kPsxPlayers = 5;
constexpr int kPsxInputs = 24;

struct PsxKeybinds {
    int32_t primary[kPsxPlayers][kPsxInputs];
    int32_t secondary[kPsxPlayers][kPsxInputs];
    bool loaded;
};
extern PsxKeybinds g_psx_keybinds;

// Key names: SDL's, the aliases ("enter", "lalt", "mouse1".."mouse5",
// "lmb", "mmb", "rmb", "none", ...), else 0.
int32_t psx_key_code_from_name(const char* text);
// Re-reads the file; a file with no PlayStation-only line is replaced by the
// defaults (an existing file that cannot be read is left alone).
void psx_keybinds_load(const char* path);
int psx_keybinds_write(const char* path);
int32_t psx_keybinds_get(const char* path, int32_t player, int32_t input);
int32_t psx_keybinds_get_column(const char* path, int32_t player, int32_t input, int32_t column);
void psx_keybinds_set(const char* path, int32_t player, int32_t input, int32_t code);
// Column 1 the second key, any other the first; a code already in the other
// column moves out of it.
void psx_keybinds_set_column(const char* path, int32_t player, int32_t input, int32_t column, int32_t code);
void psx_keybinds_save(const char* path);
void psx_keybinds_reset_player(const char* path, int32_t player);

extern const PadBindingSpec psx_pad_spec;

// The store operations with the PlayStation binding set.
PadBindingStore* psx_pad_reload(const char* ini);
size_t psx_pad_binding_label(const char* ini, const char* guid, int32_t input, char* out, size_t size);
void psx_pad_set_binding(const char* ini, const char* guid, int32_t input, int32_t kind, int32_t index, int32_t sign);
void psx_pad_reset_device(const char* ini, const char* guid);
void psx_pad_remember_device(const char* ini, const char* guid, const char* name, int32_t deadzone);
void psx_pad_set_device_settings(const char* ini, const char* guid, const char* name, int custom, int32_t deadzone);
void psx_pad_rename_device(const char* ini, const char* guid, const char* name);
void psx_pad_forget_device(const char* ini, const char* guid);
int32_t psx_pad_device_count(const char* ini);
int psx_pad_device_at(const char* ini, int32_t n, char* guid, size_t guid_size, char* name, size_t name_size);
void psx_pad_device_name(const char* ini, const char* guid, char* out, size_t size);
int psx_pad_device_name_custom(const char* ini, const char* guid);
int32_t psx_pad_deadzone(const char* ini, const char* guid);

} // namespace tolvane
