#pragma once
// The band under every page: the skip-launcher checkbox or Restore
// Defaults on the left, QUIT GAME or NETPLAY and PLAY on the right; the
// netplay footer on the lobby list and the room bar in a lobby room.
#include <cstddef>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_action_bar(LauncherModel* model, const LauncherTheme& theme);
// What PLAY does when pressed: the BIOS question, the ROM patch, the mods,
// then the play action when all went well.
void action_bar_play(LauncherModel* model);
bool play_enabled(const LauncherModel* model);
// Why PLAY is disabled (one line), for its tooltip.
const char* play_disabled_reason(const LauncherModel* model, char* out, size_t cap);
// Where the content itself carries the reason: the content's one-line status
// for the tooltip's first line (the reason is the content note); false
// when an earlier reason applies or there is no note.
bool play_disabled_by_content_note(const LauncherModel* model, char* status, size_t cap);
// Backspace, or a controller's Start or right face button, this frame: the
// focus moves to the action bar's first button. Not while a text field,
// an active item or a popup has the keys.
bool action_bar_focus_shortcut();

} // namespace tolvane
