#pragma once
// The netplay pieces the main window draws itself: the SIGN IN page and the
// "Network Settings", "Join Lobby", "Join Direct" and "Ignored & Blocked"
// dialogs. All netplay work goes through the host's netplay table; without
// one none of them is drawn.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_sign_in_page(LauncherModel* model, const LauncherTheme& theme);
void draw_network_settings_dialog(LauncherModel* model, const LauncherTheme& theme);
void draw_join_dialogs(LauncherModel* model, const LauncherTheme& theme);
void draw_moderation_dialog(LauncherModel* model, const LauncherTheme& theme);
// The "Join" of "Join Lobby": the selected lobby with the typed password.
void netplay_join_locked_lobby(LauncherModel* model);
// "Join Direct": the lobby at "lan:<host>:<port>".
void netplay_join_direct(LauncherModel* model);
// "Join Direct" needs a host and a port of decimal digits from 1 to 65535.
bool join_direct_enabled(const char* host, const char* port);

} // namespace tolvane
