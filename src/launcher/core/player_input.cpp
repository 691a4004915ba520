/*
 * Changes and reads the input side of a LauncherModel: each player's source and device, pad types,
 * deadzones, accessory paks, memory card images, light gun options and bindings. The functions
 * work on the caller's model, clamp or ignore bad arguments, and answer a null model with a
 * default or do nothing. Binding capture is a small state machine: a capture call arms a row, a
 * deliver call stores the code, and cancelling or the next map-all step ends or moves it. Binding,
 * assist, hotkey and platform-key captures share flags in the model, so starting one switches off
 * the others.
 */
#include "launcher/core/player_input.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/core/saves.hpp"

namespace tolvane {
namespace {

bool is_psx(const LauncherModel* m) { return m->profile && launcher_text_equal(m->profile->id, "psx"); }

// The model's own player limit counts here, not the profile's, so a psx model limited to 2 players
// has no multitap settings.
bool multitap_condition(const LauncherModel* m) { return is_psx(m) && m->max_players > 2; }

// Port types follow the source when the profile gives no type list.
void follow_source_with_port_type(LauncherModel* m, int player) {
    if (!m->offers_controller_types || !m->controller_types_from_profile) return;
    // Where the profile lists its types, as genesis and psx do, the user's choice must survive a
    // change of source.
    if (m->profile && m->profile->controller_types && m->profile->controller_type_count) return;
    int32_t source = m->settings.player_source[player];
    // Keyboard (1) gives port type 2 and gamepad (2) gives type 1. Source 0 leaves the last type
    // in place.
    if (source == 1) m->settings.port_type[player] = 2;
    else if (source == 2) m->settings.port_type[player] = 1;
}

// The fields are cleared together because other code tests them separately: the input label reads
// the name and then the guid, and map-all reads the guid to choose between pad and key capture.
void clear_device(LauncherModel* m, int player) {
    m->device_instance[player] = 0;
    m->settings.player_device[player] = 0;
    m->device_name[player][0] = 0;
    m->settings.player_guid[player][0] = 0;
}

// Null means no profile, no list or an id not in the list. The row count then falls back to the
// profile's total, and launcher_model_set_port_controller_type refuses the id.
const LauncherControllerType* listed_type(const LauncherModel* m, int32_t type) {
    const LauncherPlatformProfile* p = m->profile;
    if (!p || !p->controller_types) return nullptr;
    for (uint32_t i = 0; i < p->controller_type_count; ++i)
        if (p->controller_types[i].id == type) return &p->controller_types[i];
    return nullptr;
}

// Binding rows of the selected player's port (the first two ports have types).
int32_t selected_rows(const LauncherModel* m) {
    // Players 2 to 7 share port 1's row count. With selected_player 5 on a Genesis whose port 1 is
    // the 3-button type, this gives 8.
    return launcher_model_get_binding_count(m, std::min(m->selected_player, 1));
}

// The pak player count never exceeds 4, so a valid player is 0 to 3. The pak functions test this
// before they index their arrays.
bool pak_player_valid(const LauncherModel* m, int32_t player) {
    return player >= 0 && player < launcher_model_get_pak_player_count(m);
}

// Resets the other capture kinds, so one kind at most is live afterwards. It also drops
// capture_pad, which is why callers wanting a pad capture set that flag after this call. The
// map-all fields stay untouched, so a running sequence goes on.
void arm_capture(LauncherModel* m, int32_t row, int32_t column) {
    m->capture_active = 1;
    m->capture_key = 1;
    m->capture_platform_key = 0;
    m->capture_pad = 0;
    m->capture_assist = 0;
    m->capture_hotkey = 0;
    m->capture_row = row;
    m->capture_column = column == 1 ? 1 : 0;
}

// Map-all arms the next row as a pad capture for a gamepad player with a
// known controller, else as a key capture.
void arm_map_all_row(LauncherModel* m, int32_t row) {
    int p = std::clamp(m->selected_player, 0, 7);
    bool pad = m->settings.player_source[p] == 2 && m->settings.player_guid[p][0];
    launcher_model_capture_key(m, row);
    // Has to follow the capture call, which resets capture_pad to 0.
    if (pad && m->capture_active) m->capture_pad = 1;
    m->map_all_pad = pad;
}

// Profile row numbers in the order map-all asks for them, each of 0 to 23 once. For psx that is
// the D-pad, left stick, Cross, Circle, Square, Triangle, right stick, shoulder buttons, Start,
// Select, L3 and R3.
constexpr int32_t kMapAllOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

} // namespace

// ---- Players and limits ----

int32_t launcher_model_get_max_players(const LauncherModel* m) {
    if (!m) return 1;
    int32_t limit = std::clamp(m->max_players, 1, 8);
    // A psx model for 8 players reports 2 until multitap is on. Other consoles skip this step.
    if (is_psx(m) && limit > 2 && !m->settings.multitap) limit = 2;
    return limit;
}

int32_t launcher_model_get_lobby_max_players(const LauncherModel* m, int lan) {
    if (!m) return 2;
    if (m->netplay_offered && m->netplay->lobby_max_players) {
        // netplay_offered vouches for m->netplay, which is dereferenced here without a test of its
        // own. The callback's answer counts only above 1, since a lobby needs two seats; 12 would
        // be cut to 8, and 0 falls through to the model's limit.
        int32_t offered = m->netplay->lobby_max_players(m->netplay->context, lan ? 1 : 0, m->max_players);
        if (offered > 1) return std::min(offered, 8);
    }
    // A single-player console still gets a lobby for two.
    return m->max_players == 1 ? 2 : std::min(m->max_players, 8);
}

int launcher_model_has_multitap_option(const LauncherModel* m) { return m && multitap_condition(m); }

// A stored setting reads as off while the console or its player limit does not allow multitap.
int launcher_model_get_multitap(const LauncherModel* m) { return m && multitap_condition(m) && m->settings.multitap; }

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!m || !multitap_condition(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    int32_t limit = m->settings.multitap ? std::min(m->max_players, 8) : 2;
    // Turning multitap off can strand the selection: with player index 5 selected the limit drops
    // to 2 and the selection moves to 1.
    if (m->selected_player >= limit) m->selected_player = limit - 1;
}

int launcher_model_has_multitap_analog_option(const LauncherModel* m) {
    // The option is missing only when types do not come from the profile and the default type is
    // 2.
    return m && multitap_condition(m) && !(!m->controller_types_from_profile && m->default_controller_type == 2);
}

int launcher_model_get_multitap_analog(const LauncherModel* m) {
    return launcher_model_has_multitap_analog_option(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_has_multitap_analog_option(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

int launcher_model_has_virtual_stylus(const LauncherModel* m) { return m && m->offers_virtual_stylus; }

int launcher_model_get_virtual_stylus(const LauncherModel* m) {
    // Zero counts as on, so a setting nobody has touched enables the stylus. The toggle writes
    // just 1 or -1; from 0 the first toggle therefore gives -1.
    return launcher_model_has_virtual_stylus(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (launcher_model_has_virtual_stylus(m)) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---- Input sources and devices ----

void launcher_model_set_player_input(LauncherModel* m, int32_t player, int32_t source, int32_t instance_id,
                                     const char* name, const char* guid) {
    if (!m) return;
    int p = std::clamp(player, 0, 7);
    LauncherSettings& s = m->settings;
    // A negative source means none. It returns before the port type is updated, so that type stays
    // as it was.
    if (source < 0) {
        s.player_source[p] = 0;
        clear_device(m, p);
        return;
    }
    s.player_source[p] = std::min(source, 2);
    if (s.player_source[p] == 2) {
        m->device_instance[p] = instance_id;
        // Stored one higher than the instance, so instance 0 becomes 1 and stays distinct from the
        // 0 that clear_device writes.
        s.player_device[p] = instance_id + 1;
        launcher_copy_text(m->device_name[p], name ? name : "Gamepad");
        // A null guid is stored as empty text, and map-all then captures keys for this player even
        // though the source is a gamepad.
        launcher_copy_text(s.player_guid[p], guid ? guid : "");
    } else {
        clear_device(m, p);
    }
    follow_source_with_port_type(m, p);
}

void launcher_model_cycle_player_input(LauncherModel* m, int32_t player) {
    if (!m) return;
    int p = std::clamp(player, 0, 7);
    int32_t& source = m->settings.player_source[p];
    // Steps 0, 1, 2 and back to 0; a negative value restarts at 0. The device fields are left
    // alone, so a player who cycles round to gamepad finds the earlier device again.
    source = source < 0 || source >= 2 ? 0 : source + 1;
    follow_source_with_port_type(m, p);
}

void launcher_model_set_keyboard_player(LauncherModel* m, int with_mouse) {
    if (!m || !m->offers_mouse) return;
    // The source is set before follow_source_with_port_type, which reads it back from the
    // settings. Only player 0 can have the keyboard with mouse.
    m->settings.player_source[0] = 1;
    clear_device(m, 0);
    follow_source_with_port_type(m, 0);
    m->settings.keyboard_mouse = with_mouse ? 1 : 0;
}

// The result is a literal or points into the model, so it can change when that player's device is
// set again.
const char* launcher_model_get_player_input_label(const LauncherModel* m, int32_t player) {
    if (!m) return "None";
    int p = std::clamp(player, 0, 7);
    int32_t source = m->settings.player_source[p];
    if (source == 1) return p == 0 && m->offers_mouse && m->settings.keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
    if (source <= 0) return "None";
    // The generic "Gamepad" is the placeholder stored for a null name, so it is passed over in
    // favour of the guid, which at least tells two pads apart.
    if (m->device_name[p][0] && !launcher_text_equal(m->device_name[p], "Gamepad")) return m->device_name[p];
    if (m->settings.player_guid[p][0]) return m->settings.player_guid[p];
    return "Gamepad";
}

void launcher_model_set_port_controller_type(LauncherModel* m, int32_t port, int32_t type) {
    if (!m || !m->offers_controller_types || !m->controller_types_from_profile) return;
    int p = std::clamp(port, 0, 1);
    int32_t& stored = m->settings.port_type[p];
    if (m->profile && m->profile->controller_types && m->profile->controller_type_count) {
        // An id missing from the list is ignored, not clamped: Genesis takes 0 and 1 and leaves
        // the stored type alone for 2.
        if (listed_type(m, type)) stored = type;
    } else if (m->settings.player_source[p] == 1) {
        // A keyboard player accepts type 2 alone, the same type follow_source_with_port_type gives
        // to a keyboard.
        if (type == 2) stored = 2;
    } else {
        // Anything else is forced into 1 to 2, so -3 and 0 give 1 and 5 gives 2.
        stored = type < 0 ? 1 : std::clamp(type, 1, 2);
    }
}

// The type chosen for the port wins over the profile's total: Genesis type 0 gives 8 rows and type
// 1 gives 12. A model without a profile counts 12. The capture functions check rows against this
// number, so changing a type also changes which rows can be bound.
int32_t launcher_model_get_binding_count(const LauncherModel* m, int32_t port) {
    if (!m || !m->profile) return 12;
    int p = std::clamp(port, 0, 7);
    const LauncherControllerType* type = listed_type(m, m->settings.port_type[p]);
    int64_t rows = type ? type->binding_rows : m->profile->binding_row_count;
    return int32_t(std::clamp<int64_t>(rows, 0, 24));
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    // Empty text stands for the system default, and null is stored the same way.
    if (m) launcher_copy_text(m->settings.audio_device, name ? name : "");
}

const char* launcher_model_get_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

// ---- Deadzones, mouse and gyro ----

void launcher_model_set_player_deadzone(LauncherModel* m, int32_t player, int32_t percent) {
    if (m) m->settings.player_deadzone[std::clamp(player, 0, 7)] = std::clamp(percent, 0, 100);
}

void launcher_model_adjust_player_deadzone(LauncherModel* m, int32_t player, int32_t step) {
    if (!m) return;
    int32_t& zone = m->settings.player_deadzone[std::clamp(player, 0, 7)];
    // The sum is made in 64 bits so a huge step cannot overflow before the clamp; 95 plus 10 ends
    // at 100.
    zone = int32_t(std::clamp<int64_t>(int64_t(zone) + step, 0, 100));
}

void launcher_model_cycle_shared_deadzone(LauncherModel* m) {
    if (!m) return;
    // Rounds down to a multiple of 5 and then adds 5, so 12 becomes 15. A stored 50 or more
    // reaches 55 and wraps to 0. Player 0's value decides, and players 0 and 1 both receive the
    // result.
    int32_t next = std::clamp(m->settings.player_deadzone[0], 0, 50) / 5 * 5 + 5;
    if (next > 50) next = 0;
    m->settings.player_deadzone[0] = m->settings.player_deadzone[1] = next;
}

const char* launcher_model_get_shared_deadzone_label(const LauncherModel* m) {
    // One static buffer serves all calls, so the text must be used or copied before the next call.
    static char label[8];
    std::snprintf(label, sizeof label, "%d%%", m ? std::clamp(m->settings.player_deadzone[0], 0, 50) : 0);
    return label;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float sensitivity) {
    if (m) m->settings.mouse_sensitivity = std::clamp(sensitivity, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_button_input(LauncherModel* m, int32_t button, int32_t input) {
    // Any negative input is stored as -1, which leaves a single value for an unassigned button.
    // Positive inputs are stored without an upper limit.
    if (m && button >= 0 && button <= 2) m->settings.mouse_buttons[button] = input < 0 ? -1 : input;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float sensitivity) {
    if (m && m->offers_gyro) m->settings.gyro_sensitivity = std::clamp(sensitivity, 0.25f, 4.0f);
}

// ---- Accessory paks ----

int32_t launcher_model_get_pak_player_count(const LauncherModel* m) {
    if (!m) return 0;
    int32_t count = launcher_model_get_max_players(m);
    // The n64 profile gives paks to every player and so ignores pak_players. Elsewhere the smaller
    // number wins; the clamp after it also turns a negative pak_players into 0.
    if (!(m->profile && m->profile->paks_for_every_player)) count = std::min(count, m->pak_players);
    return std::clamp(count, 0, 4);
}

void launcher_model_set_pak_cartridge(LauncherModel* m, int32_t player, const char* path) {
    if (!m || !pak_player_valid(m, player)) return;
    launcher_copy_text(m->settings.pak_rom_path[player], path ? path : "");
    // Runs after the copy, so the refresh meets the new path in the settings.
    launcher_model_refresh_pak_info(m, player);
}

void launcher_model_set_pak_battery_save(LauncherModel* m, int32_t player, const char* path) {
    if (!m || !pak_player_valid(m, player)) return;
    launcher_copy_text(m->settings.pak_save_path[player], path ? path : "");
    launcher_model_refresh_pak_info(m, player);
}

void launcher_model_remove_pak_cartridge(LauncherModel* m, int32_t player) {
    if (!m || !pak_player_valid(m, player)) return;
    m->settings.pak_rom_path[player][0] = 0;
    m->settings.pak_save_path[player][0] = 0;
    // Back to 0, where the path decides; with the path just emptied, the kind reads as 0.
    m->settings.pak_kind[player] = 0;
    launcher_model_refresh_pak_info(m, player);
}

int32_t launcher_model_get_pak_kind(const LauncherModel* m, int32_t player) {
    if (!m || !pak_player_valid(m, player)) return 0;
    int32_t kind = m->settings.pak_kind[player];
    // The stored kind has three states: positive is on, negative is off, and 0 follows whether a
    // cartridge path is set.
    return kind > 0 || (kind == 0 && m->settings.pak_rom_path[player][0]) ? 1 : 0;
}

void launcher_model_toggle_pak_kind(LauncherModel* m, int32_t player) {
    if (!m || !pak_player_valid(m, player)) return;
    // Writes 1 or -1 and never 0, so from here on the path no longer decides. With a path set and
    // kind 0, the first toggle stores -1 and the pak reads as off while its path is kept.
    m->settings.pak_kind[player] = launcher_model_get_pak_kind(m, player) == 1 ? -1 : 1;
}

// ---- Memory cards, skip launcher, light gun ----

void launcher_model_create_memcard(LauncherModel* m, int32_t slot, const char* path) {
    if (!m || slot < 0 || slot > 1 || !path || !*path) return;
    // The image is written first, so a failed write leaves the slot's path and flags as they were.
    if (memcard_write_blank_image(path) != 0) return;
    launcher_copy_text(m->settings.memcard_path[slot], path);
    m->memcard_checked[slot] = 0;
    m->memcard_has_data[slot] = 0;
    m->memcard_info_valid[slot] = 0;
    if (m->memcard_info) launcher_model_set_memcard_path(m, slot, path);
    // Set last, so the slot ends up as checked whatever launcher_model_set_memcard_path did to the
    // flag.
    m->memcard_checked[slot] = 1;
}

void launcher_model_toggle_skip_launcher(LauncherModel* m) {
    if (!m) return;
    // Switching off acts at once, while switching on only raises the confirmation; the setting
    // changes in launcher_model_confirm_skip_launcher.
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->skip_launcher_confirm = 1;
}

void launcher_model_confirm_skip_launcher(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_launcher_confirm = 0;
}

void launcher_model_cancel_skip_launcher(LauncherModel* m) {
    if (m) m->skip_launcher_confirm = 0;
}

namespace {
// Per-player bindings keep the states in the settings; otherwise they live
// in the console's keyboard binding file.
void store_zapper_states(LauncherModel* m, int32_t& setting, uint8_t state) {
    if (m->per_player_bindings) {
        // Stores 1 or -1, so a chosen "off" differs from a 0 that was never set.
        setting = state ? 1 : -1;
        return;
    }
    const LauncherInputServices* services = launcher_input_services();
    // Both options go out together and are read from the model, so callers must flip their flag
    // before calling. Without the service, the change lives in the model only.
    if (services && services->zapper_keybinds_set_options)
        services->zapper_keybinds_set_options(m->zapper_mouse_active, m->zapper_crosshair_active);
}
} // namespace

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->offers_zapper) return;
    m->zapper_mouse_active = !m->zapper_mouse_active;
    store_zapper_states(m, m->settings.zapper_mouse, m->zapper_mouse_active);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->offers_zapper) return;
    m->zapper_crosshair_active = !m->zapper_crosshair_active;
    store_zapper_states(m, m->settings.zapper_crosshair, m->zapper_crosshair_active);
}

// ---- Binding capture ----

int32_t launcher_model_capture_key(LauncherModel* m, int32_t row) { return launcher_model_capture_key_column(m, row, 0); }

int32_t launcher_model_capture_key_column(LauncherModel* m, int32_t row, int32_t column) {
    if (!m) return 0;
    int32_t rows = selected_rows(m);
    // A rejected row leaves the current capture state alone and returns the row count; an armed
    // one returns 1.
    if (row < 0 || row >= rows) return rows;
    arm_capture(m, row, column);
    return 1;
}

int32_t launcher_model_capture_pad_button(LauncherModel* m, int32_t row) {
    if (!m) return 0;
    int32_t result = launcher_model_capture_key(m, row);
    // capture_pad is set after the key capture call because arming resets it.
    if (row >= 0 && row < selected_rows(m)) m->capture_pad = 1;
    else if (m->capture_active) m->capture_pad = 1;
    return result;
}

void launcher_model_capture_assist_binding(LauncherModel* m, int32_t action, int pad) {
    // Assist actions are checked against assist_count and not against the port's rows, so they do
    // not depend on the selected player.
    if (!m || action < 0 || action >= m->assist_count) return;
    m->capture_active = 1;
    m->capture_assist = 1;
    m->capture_hotkey = 0;
    m->capture_platform_key = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_row = action;
    m->capture_column = 0;
}

namespace {
// Takes a code only when its kind matches the armed one, so a key press cannot fill a pad capture.
// The capture stays armed afterwards; the caller ends it with launcher_model_cancel_capture or
// moves on with launcher_model_map_all_next.
void deliver(LauncherModel* m, int32_t code, bool pad) {
    if (!m || !m->capture_active || bool(m->capture_pad) != pad) return;
    int32_t row = m->capture_row;
    if (row < 0) return;
    if (m->capture_assist) {
        // Assist bindings are one set for all players, so selected_player is not used here.
        if (row < m->assist_count) (pad ? m->settings.assist_pads : m->settings.assist_keys)[row] = code;
        return;
    }
    int p = std::clamp(m->selected_player, 0, 7);
    // The row is checked again because the selected player or port type may have changed since
    // arming, for example from 12 rows to 8.
    if (row < selected_rows(m)) (pad ? m->settings.pad_bindings : m->settings.key_bindings)[p][row] = code;
}
} // namespace

void launcher_model_deliver_captured_key(LauncherModel* m, int32_t key_code) { deliver(m, key_code, false); }

void launcher_model_deliver_captured_pad(LauncherModel* m, int32_t pad_code) { deliver(m, pad_code, true); }

int32_t launcher_model_encode_pad_button(const LauncherModel* m, int32_t row, int32_t button) {
    // Plain codes start at 1, so 0 is free to mean that there is no code.
    if (button < 0 || button > 31) return 0;
    // A chord is 1000 plus the button's bit; bit 31 does not fit a positive
    // code, so button 31 has no chord code.
    if (m && row == m->assist_combo_row && row >= 0) return button > 30 ? 0 : 1000 + (int32_t(1) << button);
    return button + 1;
}

// Also stops a running map-all. Hotkey and platform-key captures have their own end functions and
// are not touched, and bindings already stored remain.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = 0;
    m->capture_assist = 0;
    m->capture_pad = 0;
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->map_all_step = 0;
}

void launcher_model_capture_hotkey(LauncherModel* m, int32_t index) {
    if (!m || index < 0 || index >= kLauncherHotkeyCount) return;
    // With capture_active at 0 the deliver functions ignore input, so the key meant for the hotkey
    // cannot land in a binding row.
    m->capture_active = 0;
    m->capture_platform_key = 0;
    m->capture_hotkey = 1;
    m->hotkey_index = index;
}

void launcher_model_end_hotkey_capture(LauncherModel* m) {
    if (m) m->capture_hotkey = 0;
}

void launcher_model_capture_platform_key(LauncherModel* m, int32_t row) {
    // The limit of 11 matches the twelve labels of launcher_platform_key_label.
    if (!m || row < 0 || row > 11) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->capture_hotkey = 0;
    m->capture_platform_key = 1;
    m->platform_key_row = row;
}

void launcher_model_end_platform_key_capture(LauncherModel* m) {
    if (m) m->capture_platform_key = 0;
}

void launcher_model_start_map_all(LauncherModel* m) {
    // Limited to psx because kMapAllOrder holds psx row numbers and needs all 24 rows.
    if (!m || !is_psx(m)) return;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    m->map_all_step = 0;
    arm_map_all_row(m, kMapAllOrder[0]);
}

void launcher_model_map_all_next(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    // The step is raised and tested before it is used as an index, so 23 is the last one read and
    // 24 ends the sequence. It advances whether or not a code was delivered, so a row can be
    // passed over with its old binding.
    if (++m->map_all_step > 23) {
        m->map_all_pad = 0;
        m->map_all_step = 0;
        m->capture_active = 0;
        m->capture_pad = 0;
        m->map_all_active = 0;
        return;
    }
    arm_map_all_row(m, kMapAllOrder[m->map_all_step]);
}

void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player) {
    // Without loaded defaults the copy would overwrite the player's bindings with values nobody
    // supplied.
    if (!m || !m->per_player_bindings || !m->has_defaults || player < 0 || player > 7) return;
    // The size is taken from the destination, so settings and defaults need arrays of the same
    // shape. Every row is replaced, including those beyond the current pad type's count.
    std::memcpy(m->settings.key_bindings[player], m->defaults.key_bindings[player], sizeof m->settings.key_bindings[player]);
    std::memcpy(m->settings.pad_bindings[player], m->defaults.pad_bindings[player], sizeof m->settings.pad_bindings[player]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m) return;
    // Resets all eight slots, not just the first assist_count of them.
    for (int i = 0; i < 8; ++i) {
        m->settings.assist_keys[i] = int32_t(m->assist_default_keys[i]);
        m->settings.assist_pads[i] = int32_t(m->assist_default_pads[i]);
    }
}

const char* launcher_platform_key_label(int32_t row) {
    // Same labels in the same order as kSnesRows, so keep the two in step.
    static const char* const kLabels[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                            "X",  "Y",    "L",    "R",     "Start", "Select"};
    return row >= 0 && row < 12 ? kLabels[row] : "?";
}

// Null means there is no text for this key, which covers null, empty and unknown keys alike. Other
// results are literals the caller must not free. The flag matters for "relay_unavailable" alone.
const char* launcher_netplay_start_error_text(const char* key, int flag) {
    if (!key || !*key) return nullptr;
    if (launcher_text_equal(key, "ice_not_connected"))
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by "
               "the host.";
    if (launcher_text_equal(key, "host_relay_unproven"))
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
               "show connected, then press Play again.";
    if (launcher_text_equal(key, "host_relay_spectators"))
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (launcher_text_equal(key, "relay_unavailable"))
        return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                      "to show connected and remove any spectators."
                    : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                      "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

} // namespace tolvane
