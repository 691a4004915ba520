// The binding adapter's paths, labels and edits for every console profile.
#include "launcher/input/adapter/binding_adapter.hpp"

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/input/adapter/hotkeys.hpp"
#include "launcher/input/adapter/snes_gamepad_map.hpp"
#include "launcher/input/gb_prefs.hpp"
#include "launcher/input/genesis_settings.hpp"
#include "launcher/input/n64_input_cfg.hpp"
#include "launcher/input/nes_keybinds.hpp"
#include "launcher/input/psx_keybinds.hpp"
#include "launcher/input/binding_codes.hpp"
#include "launcher/input/ini_lines.hpp"
#include "launcher/input/keybinds_file.hpp"
#include "launcher/input/pad_binds.hpp"
#include "launcher/input/adapter/controller_assignment.hpp"

namespace tolvane {
namespace {

// Process-wide state set by bindings_load_all and read by the path helpers below, so edits go to
// the files given at the last load.
struct AdapterPaths {
    std::string config;   // "" when none was given
    std::string binding;  // "" when none was given
};
AdapterPaths g_paths;

enum class Profile { psx, n64, nes, genesis, gb, gba, snes, other };

// A null model, profile or id gives Profile::other, so callers can switch on the result without
// checks of their own. The ids "gb" and "gbc" share one profile.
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

// Differs from a test for Profile::other: a model with an unknown id still has a profile here, a
// model without an id does not.
bool has_profile(const LauncherModel* m) { return m && m->profile && m->profile->id; }

// Rows of the generic keybinds file for the launcher's rows.
constexpr int32_t kGbaKeyRows[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// The index is the launcher's row and the value the file's row. Launcher row 4, A, is file row 0,
// and row 6, X, is file row 2. The GBA table leaves out file rows 2 and 3, so there launcher row
// 6, L, is file row 4.
constexpr int32_t kTwelveKeyRows[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

int generic_rows(const LauncherModel* m) { return profile_of(m) == Profile::gba ? 10 : 12; }

void set_label(char* label, const std::string& text) { launcher_copy_text(label, 32, text.c_str()); }

// Does no range check: the player must already be known to be 1 to 8.
const char* player_guid(const LauncherModel* m, int32_t player) { return m->settings.player_guid[player - 1]; }

std::string config_file() { return g_paths.config.empty() ? "config.ini" : g_paths.config; }

// The profile's own binding file: the given binding path or its default name.
std::string binding_file(Profile profile) {
    // A given path wins for any profile; the names below are used only when the path is empty.
    if (!g_paths.binding.empty()) return g_paths.binding;
    switch (profile) {
    case Profile::n64: return "input.cfg";
    case Profile::genesis: return "settings.ini";
    case Profile::gb: return "runtime_prefs.ini";
    default: return "keybinds.ini";
    }
}

// When this holds, the NES label, key and camera functions leave the keybinds file alone, and the
// light-gun flags come from the model's settings.
bool settings_held(const LauncherModel* m) { return m->per_player_bindings != 0; }

// Needs both the gamepad source and a GUID, because pad bindings are stored under the GUID.
bool gamepad_player(const LauncherModel* m, int32_t p) {
    return m->settings.player_source[p - 1] == 2 && m->settings.player_guid[p - 1][0];
}

// Fills two key columns and one pad label per row. Players above kPsxPlayers have no keys in the
// file, so their key labels are made from code 0. Pad labels depend on the player's GUID, not on
// the player number.
void refresh_psx(LauncherModel* m, int32_t p) {
    const std::string file = binding_file(Profile::psx), ini = bindings_input_ini_path();
    for (int r = 0; r < kPsxInputs; ++r) {
        for (int c = 0; c < 2; ++c)
            set_label(m->key_labels[p - 1][c][r],
                      keyboard_binding_label(p <= kPsxPlayers ? psx_keybinds_get_column(file.c_str(), p - 1, r, c) : 0));
        psx_pad_binding_label(ini.c_str(), player_guid(m, p), r, m->pad_labels[p - 1][r], 32);
    }
}

// The key labels come from device 0, slot 0 of a file that has no player part, so every player
// shows the same keys. That is why edits to this file are followed by a refresh of all players.
void refresh_n64(LauncherModel* m, int32_t p) {
    const std::string file = binding_file(Profile::n64), ini = bindings_input_ini_path();
    for (int r = 0; r < kN64Inputs; ++r) {
        int32_t kind, value;
        n64_input_cfg_get(file.c_str(), 0, r, 0, &kind, &value);
        n64_binding_label(kind, value, m->key_labels[p - 1][0][r], 32);
        pad_binds_binding_label(&n64_pad_spec, ini.c_str(), player_guid(m, p), r, m->pad_labels[p - 1][r], 32);
    }
}

void refresh_nes(LauncherModel* m, int32_t p) {
    if (settings_held(m)) return;
    const std::string file = binding_file(Profile::nes);
    for (int r = 0; r < kNesInputs; ++r)
        set_label(m->key_labels[p - 1][0][r],
                  keyboard_binding_label(p <= kNesPlayers ? nes_keybinds_get_key(file.c_str(), p - 1, r) : 0));
}

// The zero defaults stand for players above kGenesisPlayers, whose labels are overwritten as
// having no binding instead of keeping old text.
void refresh_genesis(LauncherModel* m, int32_t p) {
    const std::string file = binding_file(Profile::genesis);
    for (int r = 0; r < kGenesisControls; ++r) {
        int32_t kind = 0, index = 0, sign = 0, key = 0;
        if (p <= kGenesisPlayers) {
            key = genesis_settings_get_key(file.c_str(), p - 1, r);
            genesis_settings_get_pad(file.c_str(), p - 1, r, &kind, &index, &sign);
        }
        set_label(m->key_labels[p - 1][0][r], keyboard_binding_label(key));
        format_sdl_binding_label(kind, index, sign, m->pad_labels[p - 1][r]);
    }
}

void refresh_gb(LauncherModel* m, int32_t p) {
    // Key labels exist for player 1 only; other players are left untouched.
    if (p != 1) return;
    const std::string file = binding_file(Profile::gb);
    for (int r = 0; r < kGbInputs; ++r)
        for (int c = 0; c < 2; ++c)
            set_label(m->key_labels[0][c][r], keyboard_binding_label(gb_prefs_get_key(file.c_str(), r, c)));
}

// Serves GBA, SNES and unknown profiles. Keys come from the keybinds module's loaded state, with
// no path passed, so keybinds_load has to run before this.
void refresh_generic(LauncherModel* m, int32_t p) {
    if (p < 1 || p > 2) return;
    for (int r = 0; r < generic_rows(m); ++r)
        set_label(m->key_labels[p - 1][0][r], keyboard_binding_label(keybinds_get_key(p, bindings_key_row_order(m, r))));
    // GBA pad bindings belong to player 1 alone.
    if (profile_of(m) == Profile::gba && p == 1) {
        const std::string ini = bindings_input_ini_path();
        for (int r = 0; r < 10; ++r)
            pad_binds_binding_label(&gba_pad_spec, ini.c_str(), player_guid(m, 1), r, m->pad_labels[0][r], 32);
    }
    // SNES pad bindings are a list of text items per player. The list has its own order, so
    // snes_row_position turns the launcher's row into a list position, and an empty item is shown
    // as unbound.
    if (profile_of(m) == Profile::snes) {
        SnesList items;
        snes_read_gamepad_map(p - 1, items);
        for (int r = 0; r < 12; ++r) {
            const char* item = items[snes_row_position(r)];
            if (*item) snes_pad_display_name(item, m->pad_labels[p - 1][r]);
            else set_label(m->pad_labels[p - 1][r], "(unbound)");
        }
    }
}

} // namespace

const std::string& bindings_config_path() { return g_paths.config; }
const std::string& bindings_binding_path() { return g_paths.binding; }

std::string bindings_input_ini_path() { return path_beside(g_paths.binding.c_str(), "input.ini"); }

// The range check depends on the profile: row 10 is valid with twelve rows but gives -1 on GBA.
// Callers must test for -1 before they use the result as a file row.
int32_t bindings_key_row_order(const LauncherModel* m, int32_t row) {
    if (row < 0 || row >= generic_rows(m)) return -1;
    return profile_of(m) == Profile::gba ? kGbaKeyRows[row] : kTwelveKeyRows[row];
}

// The paths are stored first because every path helper used below reads them. The stores are
// loaded next, and labels are built last from what was loaded.
void bindings_load_all(LauncherModel* m, const char* config_path, const char* binding_path) {
    if (!m) return;
    g_paths.config = config_path ? config_path : "";
    g_paths.binding = binding_path ? binding_path : "";
    const Profile profile = profile_of(m);
    const std::string file = binding_file(profile), ini = bindings_input_ini_path();
    switch (profile) {
    case Profile::psx:
        psx_keybinds_load(file.c_str());
        psx_pad_reload(ini.c_str());
        // Has to follow the reload of input.ini, where it looks up the stored controller names.
        psx_fill_player_names(m);
        break;
    case Profile::n64:
        n64_input_cfg_load(file.c_str());
        pad_binds_reload(&n64_pad_spec, ini.c_str());
        break;
    case Profile::nes:
        // With held settings a light-gun option counts as active from 0 upward; read from the
        // file, it is active when nonzero.
        if (settings_held(m)) {
            m->zapper_mouse_active = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair_active = m->settings.zapper_crosshair >= 0;
        } else {
            nes_keybinds_load(file.c_str());
            int32_t mouse = 0, crosshair = 0;
            nes_keybinds_get_zapper(file.c_str(), &mouse, &crosshair);
            m->zapper_mouse_active = mouse != 0;
            m->zapper_crosshair_active = crosshair != 0;
        }
        break;
    case Profile::genesis: genesis_settings_load(file.c_str()); break;
    case Profile::gb: gb_prefs_load(file.c_str()); break;
    default:
        // The generic file beside the binding path, the folder the game reads it from.
        keybinds_load(g_paths.binding.empty() ? nullptr : g_paths.binding.c_str());
        if (profile == Profile::gba) pad_binds_reload(&gba_pad_spec, ini.c_str());
        break;
    }
    bindings_refresh_all_labels(m);
    nes_refresh_camera_labels(m);
    // The defaults must go in before the config file is read into the same labels, or they would
    // replace the user's own hotkeys.
    for (int i = 0; i < kHotkeyBindings; ++i) set_label(m->hotkey_labels[i], hotkey_default_label(i));
    hotkey_read_labels(config_file(), m->hotkey_labels);
}

// This check on the player guards the p - 1 indexing in the refresh functions, which mostly do not
// check it themselves.
void bindings_refresh_player_labels(LauncherModel* m, int32_t p) {
    if (!m || p < 1 || p > 8) return;
    switch (profile_of(m)) {
    case Profile::psx: refresh_psx(m, p); break;
    case Profile::n64: refresh_n64(m, p); break;
    case Profile::nes: refresh_nes(m, p); break;
    case Profile::genesis: refresh_genesis(m, p); break;
    case Profile::gb: refresh_gb(m, p); break;
    default: refresh_generic(m, p); break;
    }
}

void bindings_refresh_all_labels(LauncherModel* m) {
    for (int32_t p = 1; p <= 8; ++p) bindings_refresh_player_labels(m, p);
}

// Writes a keyboard code to the profile's store and then updates the labels. A player or row out
// of range is ignored before anything is written.
void bindings_set_key(LauncherModel* m, int32_t p, int32_t r, int32_t code) {
    if (!m) return;
    const Profile profile = profile_of(m);
    const std::string file = binding_file(profile);
    switch (profile) {
    case Profile::n64:
        if (p < 1 || p > 8 || r < 0 || r >= kN64Inputs) return;
        // Device 0, slot 0 and kind 1 are the keyboard binding that refresh_n64 reads back. The
        // player is not part of the entry, so the labels of all players change.
        n64_input_cfg_set(file.c_str(), 0, r, 0, 1, code);
        bindings_refresh_all_labels(m);
        break;
    case Profile::psx: bindings_set_key_column(m, p, r, 0, code); break;
    case Profile::nes:
        if (settings_held(m) || p < 1 || p > 8 || r < 0 || r >= kNesInputs) return;
        nes_keybinds_set_key(file.c_str(), p - 1, r, code);
        set_label(m->key_labels[p - 1][0][r], keyboard_binding_label(code));
        break;
    case Profile::genesis:
        if (p < 1 || p > 2 || r < 0 || r >= kGenesisControls) return;
        genesis_settings_set_key(file.c_str(), p - 1, r, code);
        set_label(m->key_labels[p - 1][0][r], keyboard_binding_label(code));
        break;
    case Profile::gb:
        if (p < 1 || p > 2) return;
        bindings_set_key_column(m, p, r, 0, code);
        break;
    default: {
        if (p < 1 || p > 2) return;
        // The launcher's row has to be translated before the write, or the code would land on
        // another button.
        const int32_t file_row = bindings_key_row_order(m, r);
        if (file_row < 0) return;
        keybinds_set_key(p, file_row, code);
        // keybinds_set_key takes no path; the save is the separate step that follows each edit.
        keybinds_save();
        set_label(m->key_labels[p - 1][0][r], keyboard_binding_label(code));
        break;
    }
    }
}

// Only the GB and PSX profiles have a second key column; for other profiles this does nothing.
void bindings_set_key_column(LauncherModel* m, int32_t p, int32_t r, int32_t column, int32_t code) {
    if (!m || !has_profile(m)) return;
    const Profile profile = profile_of(m);
    const std::string file = binding_file(profile);
    if (profile == Profile::gb) {
        if (p != 1 || r < 0 || r >= kGbInputs) return;
        gb_prefs_set_key(file.c_str(), r, column, code);
        bindings_refresh_player_labels(m, 1);
    } else if (profile == Profile::psx) {
        if (p < 1 || p > 8 || r < 0 || r >= kPsxInputs) return;
        psx_keybinds_set_column(file.c_str(), p - 1, r, column, code);
        // Both columns of every row are read back from the store, so the labels show what it holds
        // after the edit and not just the code passed in.
        for (int row = 0; row < kPsxInputs; ++row)
            for (int c = 0; c < 2; ++c)
                set_label(m->key_labels[p - 1][c][row],
                          keyboard_binding_label(p <= kPsxPlayers ? psx_keybinds_get_column(file.c_str(), p - 1, row, c)
                                                                  : 0));
    }
}

void bindings_set_n64_binding(LauncherModel* m, int32_t p, int32_t r, int32_t slot, int32_t kind, int32_t value) {
    if (!m || profile_of(m) != Profile::n64 || p < 1 || p > 8 || r < 0 || r >= kN64Inputs) return;
    // Kind 1 is a key and goes to device 0. Other kinds go to device 1 for a gamepad player and to
    // device 0 otherwise: kind 3 with source 2 is written to device 1, with source 1 to device 0.
    const int32_t device = kind == 1 ? 0 : m->settings.player_source[p - 1] == 2 ? 1 : 0;
    n64_input_cfg_set(binding_file(Profile::n64).c_str(), device, r, slot, kind, value);
    bindings_refresh_all_labels(m);
}

// For GBA, PSX and N64 the binding is filed under the controller's GUID, so a player without one
// is refused. SNES and Genesis file it under the player number and need no GUID here.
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
    case Profile::psx: {
        if (p < 1 || p > 8 || r < 0 || r >= kPsxInputs || !player_guid(m, p)[0]) return;
        const std::string ini = bindings_input_ini_path();
        psx_pad_set_binding(ini.c_str(), player_guid(m, p), r, kind, index, sign);
        psx_pad_remember_device(ini.c_str(), player_guid(m, p), m->device_name[p - 1], -1);
        psx_pad_binding_label(ini.c_str(), player_guid(m, p), r, m->pad_labels[p - 1][r], 32);
        break;
    }
    case Profile::n64: {
        if (p < 1 || p > 8 || r < 0 || r >= kN64Inputs || !player_guid(m, p)[0]) return;
        const std::string ini = bindings_input_ini_path();
        pad_binds_set_binding(&n64_pad_spec, ini.c_str(), player_guid(m, p), r, kind, index, sign);
        pad_binds_remember_device(&n64_pad_spec, ini.c_str(), player_guid(m, p), m->device_name[p - 1], -1);
        // Translates the launcher's kinds into those of input.cfg: a button becomes 2, a positive
        // axis 3, a negative axis 4 and anything else 0 with value -1. Axis 2 with sign -1 is
        // stored as kind 4, value 2. A sign of 0 counts as positive.
        const int32_t cfg_kind = kind == 1 ? 2 : kind == 2 ? (sign >= 0 ? 3 : 4) : 0;
        // The N64 binding is kept twice, per controller in input.ini and for device 1 in
        // input.cfg, so both must be written together.
        n64_input_cfg_set(binding_file(Profile::n64).c_str(), 1, r, 0, cfg_kind, cfg_kind ? index : -1);
        pad_binds_binding_label(&n64_pad_spec, ini.c_str(), player_guid(m, p), r, m->pad_labels[p - 1][r], 32);
        break;
    }
    case Profile::snes:
        if (p < 1 || p > 2) return;
        snes_set_pad_binding(m, p - 1, r, kind, index, sign);
        break;
    case Profile::genesis:
        if (p < 1 || p > 2 || r < 0 || r >= kGenesisControls) return;
        genesis_settings_set_pad(binding_file(Profile::genesis).c_str(), p - 1, r, kind, index, sign);
        format_sdl_binding_label(kind, index, sign, m->pad_labels[p - 1][r]);
        break;
    default: break;
    }
}

// Chooses which bindings to restore from the player's current input. Cases that return early have
// refreshed the labels of all players; the others reach the single-player refresh at the end.
void bindings_reset_player(LauncherModel* m, int32_t p) {
    if (!m) return;
    const Profile profile = profile_of(m);
    const std::string file = binding_file(profile), ini = bindings_input_ini_path();
    switch (profile) {
    case Profile::n64:
        if (p < 1 || p > 8) return;
        // A gamepad player has both N64 stores reset, so that they do not disagree; any other
        // player has only the keyboard device reset.
        if (gamepad_player(m, p)) {
            pad_binds_reset_device(&n64_pad_spec, ini.c_str(), player_guid(m, p));
            n64_input_cfg_reset_device(file.c_str(), 1);
        } else {
            n64_input_cfg_reset_device(file.c_str(), 0);
        }
        bindings_refresh_all_labels(m);
        return;
    case Profile::psx:
        if (p < 1 || p > 8) return;
        // The GUID decides here, not the source: with one, the controller's bindings are reset and
        // the keys stay; without one, the keys are reset.
        if (player_guid(m, p)[0]) psx_pad_reset_device(ini.c_str(), player_guid(m, p));
        else psx_keybinds_reset_player(file.c_str(), p - 1);
        break;
    case Profile::nes:
        if (p < 1 || p > 8) return;
        nes_keybinds_reset_player(file.c_str(), p - 1);
        break;
    case Profile::genesis:
        if (p < 1 || p > 2) return;
        genesis_settings_reset_player(file.c_str(), p - 1);
        break;
    case Profile::gb:
        if (p != 1) return;
        gb_prefs_reset_keys(file.c_str());
        break;
    // SNES resets keys and pad map together, whatever the player's source is.
    case Profile::snes:
        if (p < 1 || p > 2) return;
        keybinds_reset_player(p);
        keybinds_save();
        snes_reset_gamepad_map(p - 1);
        break;
    case Profile::gba:
        // A GBA gamepad player resets only the pad. Otherwise the case falls through to the
        // keyboard reset below.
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

// Hotkeys live in the config file, not in the profile's binding file. The label is the written
// text itself, except that "None" is shown as unbound.
void hotkey_set_binding(LauncherModel* m, int32_t index, int32_t keycode, uint32_t modifiers) {
    if (!m || index < 0 || index >= kHotkeyBindings) return;
    const std::string value = hotkey_value(keycode, modifiers);
    ini_set_value(config_file().c_str(), "KeyMap", hotkey_key_name(index), value.c_str());
    set_label(m->hotkey_labels[index], value == "None" ? "(unbound)" : value);
}

void nes_refresh_camera_labels(LauncherModel* m) {
    if (!m || profile_of(m) != Profile::nes || settings_held(m)) return;
    const std::string file = binding_file(Profile::nes);
    for (int r = 0; r < kNesCameraKeys; ++r)
        set_label(m->camera_key_labels[r], keyboard_binding_label(nes_keybinds_get_camera_key(file.c_str(), r)));
}

// Writes straight to the NES file and sets just this row's label, so no full refresh is needed.
void nes_set_camera_key(LauncherModel* m, int32_t row, int32_t code) {
    if (!m || profile_of(m) != Profile::nes || settings_held(m) || row < 0 || row >= kNesCameraKeys) return;
    nes_keybinds_set_camera_key(binding_file(Profile::nes).c_str(), row, code);
    set_label(m->camera_key_labels[row], keyboard_binding_label(code));
}

void nes_reset_camera_keys(LauncherModel* m) {
    if (!m || profile_of(m) != Profile::nes || settings_held(m)) return;
    nes_keybinds_reset_camera(binding_file(Profile::nes).c_str());
    nes_refresh_camera_labels(m);
}

// Takes no model, so the target comes from the stored paths alone. Before bindings_load_all has
// run, that is the default file name.
void zapper_keybinds_set_options(int32_t mouse, int32_t crosshair) {
    nes_keybinds_set_zapper(binding_file(Profile::nes).c_str(), mouse, crosshair);
}

} // namespace tolvane
