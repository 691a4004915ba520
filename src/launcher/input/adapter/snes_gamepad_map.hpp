#pragma once
// The Super Nintendo profile's controller bindings in config.ini: a
// twelve-item button list per player in [GamepadMap], and a
// "Controller.<GUID>" section per known controller.
#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

constexpr int kSnesListItems = 12;
using SnesList = char[kSnesListItems][48];

// Player index 0 or 1: defaults, then the items of the file.
void snes_read_gamepad_map(int32_t player, SnesList items);
void snes_write_gamepad_map(int32_t player, const SnesList items);
void snes_reset_gamepad_map(int32_t player);
// Sets the item the row shows; kind 1 an SDL button 0..14, kind 2 the
// triggers pushed, kind 0 unbinds; anything else changes nothing.
void snes_set_pad_binding(LauncherModel* model, int32_t player, int32_t row, int32_t kind, int32_t index, int32_t sign);
// 1 when the controller's section holds a non-empty value for the key.
int snes_read_controller_value(const char* guid, const char* key, char* out, size_t size);
int snes_controller_has_profile(const LauncherModel* model, int32_t player);
void snes_save_controller_profile(LauncherModel* model, int32_t player);
void snes_set_controller_name(LauncherModel* model, int32_t player, const char* name);
void snes_clear_controller_profile(LauncherModel* model, int32_t player);
void snes_load_controller_profile(LauncherModel* model, int32_t player);
void snes_pad_display_name(const char* item, char* out);
// The list position a launcher row shows.
int32_t snes_row_position(int32_t row);

} // namespace tolvane
