#pragma once
// The controller page: player limits, input sources and devices, port
// types, deadzones, mouse, gyro, paks, light gun, and binding capture. The
// window loop arms a capture, routes the next key or pad event to a deliver
// operation, and ends the capture itself.
//
// Pad codes: 0 unbound; 1..99 button index + 1; 100..999 an axis direction
// (100 + axis * 2 + direction); 1000 and above a chord, 1000 + button mask.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// Players and limits.
int32_t launcher_model_get_max_players(const LauncherModel* model);
int32_t launcher_model_get_lobby_max_players(const LauncherModel* model, int lan);
int launcher_model_has_multitap_option(const LauncherModel* model);
int launcher_model_get_multitap(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_has_multitap_analog_option(const LauncherModel* model);
int launcher_model_get_multitap_analog(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
int launcher_model_has_virtual_stylus(const LauncherModel* model);
int launcher_model_get_virtual_stylus(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);

// Input sources and devices.
void launcher_model_set_player_input(LauncherModel* model, int32_t player, int32_t source, int32_t instance_id,
                                     const char* name, const char* guid);
void launcher_model_cycle_player_input(LauncherModel* model, int32_t player);
void launcher_model_set_keyboard_player(LauncherModel* model, int with_mouse);
const char* launcher_model_get_player_input_label(const LauncherModel* model, int32_t player);
void launcher_model_set_port_controller_type(LauncherModel* model, int32_t port, int32_t type);
int32_t launcher_model_get_binding_count(const LauncherModel* model, int32_t port);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_get_audio_device_label(const LauncherModel* model);

// Deadzones, mouse and gyro.
void launcher_model_set_player_deadzone(LauncherModel* model, int32_t player, int32_t percent);
void launcher_model_adjust_player_deadzone(LauncherModel* model, int32_t player, int32_t step);
void launcher_model_cycle_shared_deadzone(LauncherModel* model);
const char* launcher_model_get_shared_deadzone_label(const LauncherModel* model);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float sensitivity);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_button_input(LauncherModel* model, int32_t button, int32_t input);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float sensitivity);

// Accessory paks.
int32_t launcher_model_get_pak_player_count(const LauncherModel* model);
void launcher_model_set_pak_cartridge(LauncherModel* model, int32_t player, const char* path);
void launcher_model_set_pak_battery_save(LauncherModel* model, int32_t player, const char* path);
void launcher_model_remove_pak_cartridge(LauncherModel* model, int32_t player);
int32_t launcher_model_get_pak_kind(const LauncherModel* model, int32_t player);
void launcher_model_toggle_pak_kind(LauncherModel* model, int32_t player);

// Memory cards, skip-launcher confirmation and the light gun.
void launcher_model_create_memcard(LauncherModel* model, int32_t slot, const char* path);
void launcher_model_toggle_skip_launcher(LauncherModel* model);
void launcher_model_confirm_skip_launcher(LauncherModel* model);
void launcher_model_cancel_skip_launcher(LauncherModel* model);
// With per-player bindings the settings hold 1 or -1; otherwise both states
// go to the binding layer's light-gun options.
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// Binding capture.
int32_t launcher_model_capture_key(LauncherModel* model, int32_t row);
int32_t launcher_model_capture_key_column(LauncherModel* model, int32_t row, int32_t column);
int32_t launcher_model_capture_pad_button(LauncherModel* model, int32_t row);
void launcher_model_capture_assist_binding(LauncherModel* model, int32_t action, int pad);
void launcher_model_deliver_captured_key(LauncherModel* model, int32_t key_code);
void launcher_model_deliver_captured_pad(LauncherModel* model, int32_t pad_code);
int32_t launcher_model_encode_pad_button(const LauncherModel* model, int32_t row, int32_t button);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_capture_hotkey(LauncherModel* model, int32_t index);
void launcher_model_end_hotkey_capture(LauncherModel* model);
void launcher_model_capture_platform_key(LauncherModel* model, int32_t row);
void launcher_model_end_platform_key_capture(LauncherModel* model);
void launcher_model_start_map_all(LauncherModel* model);
void launcher_model_map_all_next(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int32_t player);
void launcher_model_reset_assist_bindings(LauncherModel* model);

const char* launcher_platform_key_label(int32_t row);
// Message for a netplay host's start-failure key, or null.
const char* launcher_netplay_start_error_text(const char* key, int flag);

} // namespace tolvane
