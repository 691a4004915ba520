#pragma once
// The dashboard's game panel: the box art, what the chosen content is, the
// buttons that choose it, the BIOS hint and the save row.
#include <imgui.h>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/launcher_texture.hpp"

namespace tolvane {

// The dashboard page "game": the panel, filling its column when it has one alone.
void draw_game_page(LauncherModel* model, const LauncherTheme& theme);
// The panel in its bordered child "game": `fill` takes all the space given,
// else the height follows the content.
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
// What the child holds.
void draw_game_panel_body(LauncherModel* model, const LauncherTheme& theme);
// The name of the launcher's user-interface back end.
const char* launcher_ui_backend_name();
// A tick (ok) or a cross in a square of the font size at the cursor.
void draw_status_mark(bool ok, const LauncherTheme& theme);
// The picture fitted into a box h high and w wide, keeping its aspect and
// centred across; without one (null or empty) a stylised cartridge.
void draw_box_art(const LauncherTheme& theme, const LauncherTexture* texture, float h, float w);
// The size a texture_width x texture_height picture takes in that box.
ImVec2 box_art_size(int texture_width, int texture_height, float h, float w);
// Opens the built-in browser for the game content directly.
void open_builtin_content_browser(LauncherModel* model);
// The hint over the "(built-in)" button, or null when it is not offered.
const char* builtin_browse_hint();

} // namespace tolvane
