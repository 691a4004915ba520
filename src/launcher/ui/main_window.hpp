#pragma once
// The launcher's one full-window ImGui window: background, header,
// navigation, divider, the body of the current page and the dialogs.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_main_window(LauncherModel* model, const LauncherTheme& theme, int logical_width);
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int logical_width);
// Navigation buttons of the dashboard header, in order.
int dashboard_nav_count(const LauncherModel* model);
// Netplay room tracking, every frame: a joined or hosted room opens the
// lobby view; leaving it returns to the lobby list.
void track_netplay_room(LauncherModel* model);
// The header's label on the lobby view: "LOBBY" without mods, else the
// enabled mods ("Mods: vanilla match", "Mods: %s", "Mods: %s +%d more").
std::string lobby_header_label(const LauncherModel* model);
// The view "< Back" leads to from `view`.
int32_t back_view_of(int32_t view);

// Dashboard layout values, set by draw_dashboard before it draws the pages.
extern float g_dashboard_height;
extern bool game_panel_alone;

} // namespace tolvane
