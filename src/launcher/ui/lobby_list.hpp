#pragma once
// The lobby list page (the netplay view): lobbies, players online and the
// server chat, with the lobby-server connect step and this PC's addresses.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_lobby_list_page(LauncherModel* model, const LauncherTheme& theme);
void netplay_lobby_connect(LauncherModel* model);
// The list starts again: LAN rooms are listed at once, online connects
// first; no lobby stays selected.
void netplay_restart_lobby_list(LauncherModel* model);
// Up to eight addresses from the host; picks the preferred one, else the first.
void netplay_refresh_local_addresses(LauncherModel* model);

} // namespace tolvane
