// Assigning controllers to gamepad players and carrying their names and
// deadzones into the binding store.
#include "launcher/input/adapter/controller_assignment.hpp"

#include <algorithm>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/adapter/binding_adapter.hpp"
#include "launcher/input/adapter/snes_gamepad_map.hpp"
#include "launcher/input/n64_input_cfg.hpp"
#include "launcher/input/pad_binds.hpp"
#include "launcher/input/psx_keybinds.hpp"

namespace tolvane {
namespace {

// The player_source value that marks a gamepad player.
constexpr int kGamepad = 2;

bool is_profile(const LauncherModel* m, const char* id) {
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// "Gamepad" is a placeholder, so it counts as no name and may be replaced by a stored or fallback
// name.
bool missing(const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; }

// Players are counted from 0 in these helpers, while public functions with a player argument count
// from 1.
const char* guid_of(const LauncherModel* m, int k) { return m->settings.player_guid[k]; }

bool gamepad(const LauncherModel* m, int k) { return m->settings.player_source[k] == kGamepad; }

// Another player (among the first `limit`) that is a gamepad player with this GUID.
bool taken(const LauncherModel* m, int k, const char* guid, int limit) {
    // An empty GUID identifies no controller, so it never counts as taken.
    if (!guid || !*guid) return false;
    for (int j = 0; j < limit; ++j)
        if (j != k && gamepad(m, j) && guid_of(m, j)[0] && std::strcmp(guid_of(m, j), guid) == 0) return true;
    return false;
}

void assign(LauncherModel* m, int k, const GamepadDeviceRecord& d) {
    launcher_model_set_player_input(m, k, kGamepad, int32_t(d.instance_id), d.name, d.guid);
}

// Finds the live record for a GUID. A null list gives null, as does a controller that is not
// plugged in.
const GamepadDeviceRecord* connected(const GamepadDeviceRecord* list, int32_t count, const char* guid) {
    for (int32_t i = 0; list && i < count; ++i)
        if (std::strcmp(list[i].guid, guid) == 0) return &list[i];
    return nullptr;
}

std::string ini() { return bindings_input_ini_path(); }

// Files the player's name and deadzone under the controller's GUID. The custom-name flag is read
// and passed back unchanged, so saving does not turn a device name into a user's name or the
// reverse.
void save_profile(LauncherModel* m, int32_t player, const PadBindingSpec* spec) {
    if (player < 1 || player > 8) return;
    const int k = player - 1;
    if (!gamepad(m, k) || !guid_of(m, k)[0]) return;
    const std::string path = ini();
    const std::string name = missing(m->device_name[k]) ? controller_fallback_name(guid_of(m, k)) : m->device_name[k];
    pad_binds_set_device_settings(spec, path.c_str(), guid_of(m, k), name.c_str(),
                                  pad_binds_device_name_custom(spec, path.c_str(), guid_of(m, k)),
                                  std::clamp(m->settings.player_deadzone[k], 0, 100));
    // The name that was saved goes back into the model, so a fallback name shows at once.
    launcher_copy_text(m->device_name[k], name.c_str());
}

// A name that is empty after cleaning is ignored, so a rename cannot blank the stored name. The
// player needs a GUID but does not have to be set to gamepad.
void rename(LauncherModel* m, int32_t player, const char* name, const PadBindingSpec* spec) {
    if (player < 1 || player > 8) return;
    const int k = player - 1;
    const std::string clean = pad_binds_clean_name(name);
    if (clean.empty() || !guid_of(m, k)[0]) return;
    pad_binds_rename_device(spec, ini().c_str(), guid_of(m, k), clean.c_str());
    launcher_copy_text(m->device_name[k], clean.c_str());
}

void forget(LauncherModel* m, int32_t player, const PadBindingSpec* spec) {
    if (player < 1 || player > 8 || !guid_of(m, player - 1)[0]) return;
    // Must be a copy: the loop below resets players, this one included, and a pointer into the
    // settings would change before the later players are compared.
    const std::string guid = guid_of(m, player - 1);
    pad_binds_forget_device(spec, ini().c_str(), guid.c_str());
    // Every player using this controller is moved off it, not just the one named.
    for (int k = 0; k < 8; ++k)
        if (gamepad(m, k) && guid == guid_of(m, k)) launcher_model_set_player_input(m, k, 1, 0, nullptr, nullptr);
    bindings_refresh_all_labels(m);
}

} // namespace

// Builds a name from the end of the GUID. "0123456789abcdef" gives "Controller", an ellipsis and
// "89abcdef"; a GUID shorter than 8 characters is appended whole. The escaped bytes are the
// ellipsis in UTF-8.
std::string controller_fallback_name(const char* guid) {
    const size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0) return "Controller";
    if (n < 8) return std::string("Controller ") + guid;
    return "Controller \xE2\x80\xA6" + std::string(guid + n - 8);
}

// Brings gamepad players in line with the connected controllers. A player without a GUID is given
// a controller; a player with one keeps it and has the name and instance updated.
void bindings_sync_playstation_players(LauncherModel* m, const GamepadDeviceRecord* list, int32_t count) {
    if (!is_profile(m, "psx")) return;
    const int n = std::clamp(launcher_model_get_max_players(m), 1, 8);
    const std::string path = ini();
    for (int k = 0; k < n; ++k) {
        if (!gamepad(m, k)) continue;
        if (!guid_of(m, k)[0]) {
            if (list && count > 0) {
                // The first record is the fallback, so when every controller is taken two players
                // share it instead of one having none.
                const GamepadDeviceRecord* chosen = &list[0];
                for (int32_t i = 0; i < count; ++i)
                    if (list[i].guid[0] && !taken(m, k, list[i].guid, 8)) {
                        chosen = &list[i];
                        break;
                    }
                assign(m, k, *chosen);
            } else {
                // With nothing connected, the first remembered controller that no other player
                // uses is taken, with instance 0.
                for (int32_t i = 0; i < psx_pad_device_count(path.c_str()); ++i) {
                    char guid[40], name[64];
                    if (!psx_pad_device_at(path.c_str(), i, guid, sizeof guid, name, sizeof name)) break;
                    if (taken(m, k, guid, 8)) continue;
                    char stored[64];
                    psx_pad_device_name(path.c_str(), guid, stored, sizeof stored);
                    const std::string shown = missing(stored) ? controller_fallback_name(guid) : stored;
                    launcher_model_set_player_input(m, k, kGamepad, 0, shown.c_str(), guid);
                    break;
                }
            }
            continue;
        }
        const char* guid = guid_of(m, k);
        if (const GamepadDeviceRecord* d = connected(list, count, guid)) {
            m->device_instance[k] = int32_t(d->instance_id);
            // Stored one higher than the instance id, so instance 0 becomes 1.
            m->settings.player_device[k] = int32_t(d->instance_id) + 1;
            // A name the user chose wins over the one the device reports.
            if (psx_pad_device_name_custom(path.c_str(), guid)) {
                char stored[64];
                psx_pad_device_name(path.c_str(), guid, stored, sizeof stored);
                if (stored[0]) launcher_copy_text(m->device_name[k], stored);
            } else if (!missing(d->name)) {
                // The comparison must come before the copy. It limits the write to input.ini to
                // names that really changed.
                const bool changed = std::strcmp(m->device_name[k], d->name) != 0;
                launcher_copy_text(m->device_name[k], d->name);
                if (changed) psx_pad_remember_device(path.c_str(), guid, d->name, -1);
            }
        } else {
            // For an unplugged controller the stored name comes first, then the name already in
            // the model, then the fallback.
            char stored[64];
            psx_pad_device_name(path.c_str(), guid, stored, sizeof stored);
            if (!missing(stored)) launcher_copy_text(m->device_name[k], stored);
            else if (missing(m->device_name[k])) launcher_copy_text(m->device_name[k], controller_fallback_name(guid).c_str());
            m->device_instance[k] = 0;
        }
    }
}

// Gives remaining gamepad players a controller and then writes names and deadzones to input.ini.
// It covers all eight players, whereas the sync above stops at the model's player limit.
void bindings_commit_playstation_controllers(LauncherModel* m, const GamepadDeviceRecord* list, int32_t count) {
    if (!is_profile(m, "psx")) return;
    const std::string path = ini();
    for (int k = 0; k < 8; ++k) {
        if (!gamepad(m, k)) continue;
        if (!guid_of(m, k)[0] && list && count > 0) {
            const GamepadDeviceRecord* chosen = &list[0];
            // The first player takes the first controller. Later players look only at those before
            // them, so with two controllers, players 0 and 1 get one each and player 2 falls back
            // to the first.
            if (k > 0)
                for (int32_t i = 0; i < count; ++i)
                    if (!taken(m, k, list[i].guid, k)) {
                        chosen = &list[i];
                        break;
                    }
            assign(m, k, *chosen);
        }
        // Read after the assignment, which may just have filled it in. Without a GUID there is
        // nothing to store the settings under.
        const char* guid = guid_of(m, k);
        if (!guid[0]) continue;
        const int custom = psx_pad_device_name_custom(path.c_str(), guid);
        std::string name;
        if (custom) {
            char stored[64];
            psx_pad_device_name(path.c_str(), guid, stored, sizeof stored);
            name = stored[0] ? stored : controller_fallback_name(guid);
        } else {
            name = missing(m->device_name[k]) ? controller_fallback_name(guid) : m->device_name[k];
            // For a name that is not custom, the connected device's own name replaces the one from
            // the model, and the instance is updated with it.
            for (int32_t i = 0; list && i < count; ++i)
                if (std::strcmp(list[i].guid, guid) == 0 && list[i].name[0]) {
                    name = list[i].name;
                    launcher_copy_text(m->device_name[k], list[i].name);
                    m->device_instance[k] = int32_t(list[i].instance_id);
                    break;
                }
        }
        psx_pad_set_device_settings(path.c_str(), guid, name.c_str(), custom,
                                    std::clamp(m->settings.player_deadzone[k], 0, 100));
    }
}

// Replaces only missing or placeholder names, so a name already in the model stays.
void psx_fill_player_names(LauncherModel* m) {
    if (!is_profile(m, "psx")) return;
    const std::string path = ini();
    for (int k = 0; k < 8; ++k) {
        if (!gamepad(m, k) || !guid_of(m, k)[0] || !missing(m->device_name[k])) continue;
        char stored[64];
        psx_pad_device_name(path.c_str(), guid_of(m, k), stored, sizeof stored);
        launcher_copy_text(m->device_name[k], missing(stored) ? controller_fallback_name(guid_of(m, k)).c_str() : stored);
    }
}

void psx_controller_load_profile(LauncherModel* m, int32_t index) {
    if (!is_profile(m, "psx")) return;
    // Unlike the save, rename and forget calls, this takes a 0-based index and clamps it, so -1
    // loads the first player. The label refresh counts from 1, hence the k + 1 below.
    const int k = std::clamp(index, 0, 7);
    if (!gamepad(m, k) || !guid_of(m, k)[0]) return;
    const std::string path = ini();
    char stored[64];
    psx_pad_device_name(path.c_str(), guid_of(m, k), stored, sizeof stored);
    if (!missing(stored)) launcher_copy_text(m->device_name[k], stored);
    // The stored deadzone replaces the model's value, so unsaved changes to it are lost.
    m->settings.player_deadzone[k] = psx_pad_deadzone(path.c_str(), guid_of(m, k));
    bindings_refresh_player_labels(m, k + 1);
}

void psx_controller_save_profile(LauncherModel* m, int32_t player) {
    if (!is_profile(m, "psx")) return;
    save_profile(m, player, &psx_pad_spec);
    bindings_refresh_player_labels(m, player);
}

void psx_controller_rename(LauncherModel* m, int32_t player, const char* name) {
    if (is_profile(m, "psx")) rename(m, player, name, &psx_pad_spec);
}

void psx_controller_forget(LauncherModel* m, int32_t player) {
    if (is_profile(m, "psx")) forget(m, player, &psx_pad_spec);
}

int32_t psx_known_controller_count() { return psx_pad_device_count(ini().c_str()); }

int psx_known_controller_at(int32_t index, char* guid, size_t guid_size, char* name, size_t name_size) {
    return psx_pad_device_at(ini().c_str(), index, guid, guid_size, name, name_size);
}

// A null or empty GUID answers 0 without a lookup.
int psx_controller_has_custom_name(const char* guid) {
    return guid && *guid ? psx_pad_device_name_custom(ini().c_str(), guid) : 0;
}

void bindings_save_playstation_keys(LauncherModel* m, int32_t player) {
    if (!is_profile(m, "psx")) return;
    const std::string& binding = bindings_binding_path();
    // Uses the same default file name as the binding adapter, so keys are saved where they were
    // loaded from.
    psx_keybinds_save(binding.empty() ? "keybinds.ini" : binding.c_str());
    bindings_refresh_player_labels(m, player);
}

void n64_controller_save_profile(LauncherModel* m, int32_t player) {
    if (!is_profile(m, "n64")) return;
    save_profile(m, player, &n64_pad_spec);
    // All players are refreshed, as elsewhere for N64, while the PSX version refreshes only the
    // saved player.
    bindings_refresh_all_labels(m);
}

void n64_controller_rename(LauncherModel* m, int32_t player, const char* name) {
    if (is_profile(m, "n64")) rename(m, player, name, &n64_pad_spec);
}

void n64_controller_forget(LauncherModel* m, int32_t player) {
    if (is_profile(m, "n64")) forget(m, player, &n64_pad_spec);
}

// Works in two passes: the first gives free controllers to gamepad players without a GUID, the
// second sets names for those that have one, including the ones just assigned.
void bindings_sync_super_nintendo_controllers(LauncherModel* m, const GamepadDeviceRecord* list, int32_t count) {
    if (!is_profile(m, "snes")) return;
    if (list && count >= 1) {
        for (int k = 0; k < 2; ++k) {
            if (!gamepad(m, k) || guid_of(m, k)[0]) continue;
            const int other = 1 - k;
            for (int32_t i = 0; i < count; ++i) {
                if (!list[i].guid[0]) continue;
                // Two players never get the same controller here. With one controller connected
                // and both players waiting, player 0 takes it and player 1 stays without a GUID.
                if (gamepad(m, other) && std::strcmp(list[i].guid, guid_of(m, other)) == 0) continue;
                assign(m, k, list[i]);
                // Follows the assignment because the player's GUID has to be in the model by then;
                // this call counts players from 1.
                snes_load_controller_profile(m, k + 1);
                break;
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (!gamepad(m, k) || !guid_of(m, k)[0]) continue;
        char name[64];
        // A name stored for the controller wins over the one the connected device reports.
        if (snes_read_controller_value(guid_of(m, k), "Name", name, sizeof name)) {
            launcher_copy_text(m->device_name[k], name);
        } else if (const GamepadDeviceRecord* d = connected(list, count, guid_of(m, k))) {
            launcher_copy_text(m->device_name[k], d->name);
            m->device_instance[k] = int32_t(d->instance_id);
        }
    }
}

} // namespace tolvane
