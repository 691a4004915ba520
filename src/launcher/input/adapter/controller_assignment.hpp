#pragma once
// Which controller a gamepad player gets, by SDL joystick GUID, and the
// naming, saving and forgetting of a player's controller.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/input/gamepad_slots.hpp"

namespace tolvane {

// "Controller …" and the GUID's last 8 characters; "Controller <GUID>" for
// a shorter one; "Controller" for none.
std::string controller_fallback_name(const char* guid);

// PlayStation.
void bindings_sync_playstation_players(LauncherModel* model, const GamepadDeviceRecord* list, int32_t count);
void bindings_commit_playstation_controllers(LauncherModel* model, const GamepadDeviceRecord* list, int32_t count);
void psx_fill_player_names(LauncherModel* model);
void psx_controller_load_profile(LauncherModel* model, int32_t player_index);
void psx_controller_save_profile(LauncherModel* model, int32_t player);
void psx_controller_rename(LauncherModel* model, int32_t player, const char* name);
void psx_controller_forget(LauncherModel* model, int32_t player);
int32_t psx_known_controller_count();
int psx_known_controller_at(int32_t index, char* guid, size_t guid_size, char* name, size_t name_size);
int psx_controller_has_custom_name(const char* guid);
void bindings_save_playstation_keys(LauncherModel* model, int32_t player);

// Nintendo 64.
void n64_controller_save_profile(LauncherModel* model, int32_t player);
void n64_controller_rename(LauncherModel* model, int32_t player, const char* name);
void n64_controller_forget(LauncherModel* model, int32_t player);

// Super Nintendo.
void bindings_sync_super_nintendo_controllers(LauncherModel* model, const GamepadDeviceRecord* list, int32_t count);

} // namespace tolvane
