#pragma once
// The one place that knows, per console profile, which binding file,
// section and format hold each binding: it loads them into the model's
// labels and writes every change at once. Players are 1-based, rows and
// columns 0-based.
#include <cstdint>
#include <string>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// Keeps both paths for the process (null or empty: "config.ini" and the
// profile's own default name), loads the profile's files and fills every
// label, hotkeys included.
void bindings_load_all(LauncherModel* model, const char* config_path, const char* binding_path);
void bindings_refresh_player_labels(LauncherModel* model, int32_t player);
void bindings_refresh_all_labels(LauncherModel* model);
void bindings_set_key(LauncherModel* model, int32_t player, int32_t row, int32_t code);
void bindings_set_key_column(LauncherModel* model, int32_t player, int32_t row, int32_t column, int32_t code);
void bindings_set_n64_binding(LauncherModel* model, int32_t player, int32_t row, int32_t slot, int32_t kind,
                              int32_t value);
// kind 1 an SDL button, 2 an SDL axis with its sign, any other kind unbinds.
void bindings_set_pad_binding(LauncherModel* model, int32_t player, int32_t row, int32_t kind, int32_t index,
                              int32_t sign);
void bindings_reset_player(LauncherModel* model, int32_t player);
// Writes the hotkey into [KeyMap] of the config file: "Ctrl+", "Alt+",
// "Shift+" and SDL's key name, or "None" for keycode 0.
void hotkey_set_binding(LauncherModel* model, int32_t index, int32_t keycode, uint32_t modifiers);
void nes_refresh_camera_labels(LauncherModel* model);
void nes_set_camera_key(LauncherModel* model, int32_t row, int32_t code);
void nes_reset_camera_keys(LauncherModel* model);
// The light-gun options of the NES keybinds file at the binding path.
void zapper_keybinds_set_options(int32_t mouse, int32_t crosshair);

// The generic keybinds file's row of a launcher row (-1 when none): the GBA
// rows Up, Down, Left, Right, A, B, L, R, Start, Select, or the twelve rows
// with X and Y after B.
int32_t bindings_key_row_order(const LauncherModel* model, int32_t row);
// The two paths in use ("" when none was given).
const std::string& bindings_config_path();
const std::string& bindings_binding_path();
// "input.ini" beside the binding path.
std::string bindings_input_ini_path();

} // namespace tolvane
