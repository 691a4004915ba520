#pragma once
// Who the player is to others: the display name, the "Player Name" dialog
// with the optional browser sign-in, and the dashboard's nickname section.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// The signed-in account's name when the host reports one, else the player name.
std::string netplay_display_name(const LauncherModel* model);
void open_player_name_editor(LauncherModel* model);
// "Save" in the dialog with its field's text: false keeps the dialog open
// with the error set.
bool player_name_save(LauncherModel* model, const char* name);
// "Cancel": with no name anywhere the dialog leaves netplay for the dashboard.
void player_name_cancel(LauncherModel* model);
void draw_player_name_modal(LauncherModel* model, const LauncherTheme& theme);
// The dashboard's "identity" section: the console nickname other players see.
void draw_identity_section(LauncherModel* model, const LauncherTheme& theme);
// "Your display" at the top of the netplay pages, when the host lists more
// than one display size; it changes only this player's view.
void draw_netplay_view_combo(LauncherModel* model);

} // namespace tolvane
