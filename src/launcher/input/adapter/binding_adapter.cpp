// The binding adapter's paths, labels and edits for every console profile.
#include "launcher/input/adapter/binding_adapter.hpp"

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/input/adapter/hotkeys.hpp"
#include "launcher/input/binding_codes.hpp"
#include "launcher/input/ini_lines.hpp"
#include "launcher/input/keybinds_file.hpp"
#include "launcher/input/pad_binds.hpp"

namespace tolvane {
namespace {

struct AdapterPaths {
    std::string config;   // "" when none was given
    std::string binding;  // "" when none was given
};
AdapterPaths g_paths;

enum class Profile { psx, n64, nes, genesis, gb, gba, snes, other };

Profile profile_of(const LauncherModel* m) {
    const char* id = m && m->profile ? m->profile->id : nullptr;
    if (!id) return Profile::other;
    static const struct {
        const char* id;
        Profile profile;
    } kIds[] = {{"psx", Profile::psx},         {"n64", Profile::n64}, {"nes", Profile::nes}, {"genesis", Profile::genesis},
                {"gb", Profile::gb},           {"gbc", Profile::gb},  {"gba", Profile::gba}, {"snes", Profile::snes}};
    for (const auto& k : kIds)
        if (std::strcmp(id, k.id) == 0) return k.profile;
    return Profile::other;
}

bool has_profile(const LauncherModel* m) { return m && m->profile && m->profile->id; }

// Rows of the generic keybinds file for the launcher's rows.
constexpr int32_t kGbaKeyRows[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
constexpr int32_t kTwelveKeyRows[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

int generic_rows(const LauncherModel* m) { return profile_of(m) == Profile::gba ? 10 : 12; }

void set_label(char* label, const std::string& text) { launcher_copy_text(label, 32, text.c_str()); }

const char* player_guid(const LauncherModel* m, int32_t player) { return m->settings.player_guid[player - 1]; }

std::string config_file() { return g_paths.config.empty() ? "config.ini" : g_paths.config; }

void refresh_generic(LauncherModel* m, int32_t p) {
    if (p < 1 || p > 2) return;
    for (int r = 0; r < generic_rows(m); ++r)
        set_label(m->key_labels[p - 1][0][r], keyboard_binding_label(keybinds_get_key(p, bindings_key_row_order(m, r))));
    if (profile_of(m) == Profile::gba && p == 1) {
        const std::string ini = bindings_input_ini_path();
        for (int r = 0; r < 10; ++r)
            pad_binds_binding_label(&gba_pad_spec, ini.c_str(), player_guid(m, 1), r, m->pad_labels[0][r], 32);
    }
}

} // namespace

const std::string& bindings_config_path() { return g_paths.config; }
const std::string& bindings_binding_path() { return g_paths.binding; }

std::string bindings_input_ini_path() { return path_beside(g_paths.binding.c_str(), "input.ini"); }

int32_t bindings_key_row_order(const LauncherModel* m, int32_t row) {
    if (row < 0 || row >= generic_rows(m)) return -1;
    return profile_of(m) == Profile::gba ? kGbaKeyRows[row] : kTwelveKeyRows[row];
}

void bindings_load_all(LauncherModel* m, const char* config_path, const char* binding_path) {
    if (!m) return;
    g_paths.config = config_path ? config_path : "";
    g_paths.binding = binding_path ? binding_path : "";
    switch (profile_of(m)) {
    default:
        // The generic file beside the binding path, the folder the game reads it from.
        keybinds_load(g_paths.binding.empty() ? nullptr : g_paths.binding.c_str());
        break;
    }
    if (profile_of(m) == Profile::gba) pad_binds_reload(&gba_pad_spec, bindings_input_ini_path().c_str());
    bindings_refresh_all_labels(m);
    nes_refresh_camera_labels(m);
    for (int i = 0; i < kHotkeyBindings; ++i) set_label(m->hotkey_labels[i], hotkey_default_label(i));
    hotkey_read_labels(config_file(), m->hotkey_labels);
}

void bindings_refresh_player_labels(LauncherModel* m, int32_t p) {
    if (!m || p < 1 || p > 8) return;
    switch (profile_of(m)) {
    default: refresh_generic(m, p); break;
    }
}

void bindings_refresh_all_labels(LauncherModel* m) {
    for (int32_t p = 1; p <= 8; ++p) bindings_refresh_player_labels(m, p);
}

void bindings_set_key(LauncherModel* m, int32_t p, int32_t r, int32_t code) {
    if (!m) return;
    switch (profile_of(m)) {
    default: {
        if (p < 1 || p > 2) return;
        const int32_t file_row = bindings_key_row_order(m, r);
        if (file_row < 0) return;
        keybinds_set_key(p, file_row, code);
        keybinds_save();
        set_label(m->key_labels[p - 1][0][r], keyboard_binding_label(code));
        break;
    }
    }
}

void bindings_set_key_column(LauncherModel* m, int32_t p, int32_t r, int32_t column, int32_t code) {
    if (!m || !has_profile(m)) return;
    (void)p, (void)r, (void)column, (void)code;
}

void bindings_set_n64_binding(LauncherModel* m, int32_t p, int32_t r, int32_t slot, int32_t kind, int32_t value) {
    if (!m || profile_of(m) != Profile::n64) return;
    (void)p, (void)r, (void)slot, (void)kind, (void)value;
}

void bindings_set_pad_binding(LauncherModel* m, int32_t p, int32_t r, int32_t kind, int32_t index, int32_t sign) {
    if (!m || !has_profile(m)) return;
    switch (profile_of(m)) {
    case Profile::gba: {
        if (p != 1 || r < 0 || r > 9 || !player_guid(m, 1)[0]) return;
        const std::string ini = bindings_input_ini_path();
        pad_binds_set_binding(&gba_pad_spec, ini.c_str(), player_guid(m, 1), r, kind, index, sign);
        pad_binds_remember_device(&gba_pad_spec, ini.c_str(), player_guid(m, 1), m->device_name[0], -1);
        bindings_refresh_all_labels(m);
        break;
    }
    default: break;
    }
}

void bindings_reset_player(LauncherModel* m, int32_t p) {
    if (!m) return;
    switch (profile_of(m)) {
    case Profile::gba:
        if (p == 1 && m->settings.player_source[0] == 2) {
            pad_binds_reset_device(&gba_pad_spec, bindings_input_ini_path().c_str(), player_guid(m, 1));
            bindings_refresh_all_labels(m);
            return;
        }
        [[fallthrough]];
    default:
        if (p < 1 || p > 2) return;
        keybinds_reset_player(p);
        keybinds_save();
        break;
    }
    bindings_refresh_player_labels(m, p);
}

void hotkey_set_binding(LauncherModel* m, int32_t index, int32_t keycode, uint32_t modifiers) {
    if (!m || index < 0 || index >= kHotkeyBindings) return;
    const std::string value = hotkey_value(keycode, modifiers);
    ini_set_value(config_file().c_str(), "KeyMap", hotkey_key_name(index), value.c_str());
    set_label(m->hotkey_labels[index], value == "None" ? "(unbound)" : value);
}

void nes_refresh_camera_labels(LauncherModel* m) {
    if (!m || profile_of(m) != Profile::nes) return;
}

void nes_set_camera_key(LauncherModel* m, int32_t row, int32_t code) {
    if (!m || profile_of(m) != Profile::nes) return;
    (void)row, (void)code;
}

void nes_reset_camera_keys(LauncherModel* m) {
    if (!m || profile_of(m) != Profile::nes) return;
    nes_refresh_camera_labels(m);
}

void zapper_keybinds_set_options(int32_t mouse, int32_t crosshair) { (void)mouse, (void)crosshair; }

} // namespace tolvane
