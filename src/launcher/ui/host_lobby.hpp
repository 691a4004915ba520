#pragma once
// Hosting a lobby and joining one: the "Host Lobby" action and dialog, its
// Create Lobby with the local UDP port choice, the join of the lobby chosen
// in the list, and the room-address panel guests need.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void netplay_open_host_dialog(LauncherModel* model);
void draw_host_lobby_modal(LauncherModel* model, const LauncherTheme& theme);
// Create Lobby: true when the host table made it; otherwise the dialog's
// error line says why (or the lobby name error, for a rejected name).
bool netplay_create_lobby(LauncherModel* model);
// The dialog's error line; cleared when the dialog closes.
const std::string& host_dialog_error();
void netplay_join_selected_lobby(LauncherModel* model);
// Whether a port field holds only digits with a value of 1 to 65535.
bool port_text_valid(const char* text);
void draw_room_address_panel(LauncherModel* model, const LauncherTheme& theme, LauncherNetplayTable* table);

} // namespace tolvane
