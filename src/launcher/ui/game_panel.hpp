#pragma once
// The dashboard's game panel: the box art, what the chosen content is, the
// buttons that choose it, the BIOS hint and the save row.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_game_panel(LauncherModel* model, const LauncherTheme& theme);
// A tick (ok) or a cross in a square of the font size at the cursor.
void draw_status_mark(bool ok, const LauncherTheme& theme);
// Without a picture: a stylised cartridge, h high, centred in w.
void draw_box_art(const LauncherTheme& theme, float h, float w);
// Opens the built-in browser for the game content directly.
void open_builtin_content_browser(LauncherModel* model);
// The hint over the "(built-in)" button, or null when it is not offered.
const char* builtin_browse_hint();

} // namespace tolvane
