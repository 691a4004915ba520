#pragma once
// The right-click menu on a player's name (ignore, block, report, the list),
// the "Report Message" dialog and the hand-over of blocked ids to the server.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_player_context_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id,
                              const char* name, const char* message_id);
void draw_report_modal(LauncherModel* model, const LauncherTheme& theme);
// "Send Report": true when the server took it (the dialog then closes).
bool send_report(LauncherModel* model);
void netplay_push_blocked_ids(LauncherModel* model);

} // namespace tolvane
