#pragma once
// Accessory paks of the controller pages: the per-player pak-kind combo, a
// player's pak panel, and the "tpak" page that lays several panels out.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

using PakBodyDraw = void (*)(LauncherModel* model, const LauncherTheme& theme, int player);

struct PakKind {
    int32_t kind;
    const char* name;
    PakBodyDraw body;  // null: the kind has nothing to show
};
// The kind's row; kind 0 for anything unknown.
const PakKind& pak_kind_row(int32_t kind);
// The player's pak kind has a body to draw.
bool pak_has_body(const LauncherModel* model, int player);

void draw_pak_kind_combo(LauncherModel* model, int player, float width);
void draw_pak_panel(LauncherModel* model, const LauncherTheme& theme, int player, float width);
void draw_pak_panels(LauncherModel* model, const LauncherTheme& theme);
// The "tpak" page is shown when paks are offered and some player's pak has a body.
bool tpak_page_available(const LauncherModel* model);

// Grid of the "tpak" page: columns for `panels` panels of at least 300 units.
int pak_panel_columns(float available_width, float gap, int panels);
float pak_panel_width(float available_width, float gap, int columns);

} // namespace tolvane
