#pragma once
// The launcher's page table: every page by id, the profile list it belongs
// to, where the settings layout places it, when it is shown and its drawer.
// A console profile names the pages it uses; the main window and the
// settings page find them here.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

using LauncherPageDraw = void (*)(LauncherModel* model, const LauncherTheme& theme);

struct LauncherPage {
    const char* id;
    int32_t group;      // 0 dashboard, 1 settings, 2 controller configuration
    int32_t placement;  // 0 first or main panel, 1 secondary panel, 2 last panel
    bool (*visible)(const LauncherModel* model);  // null: always shown
    LauncherPageDraw draw;  // null: the page's drawer is not part of this build
};

// The table; a row with a null id ends it.
const LauncherPage* launcher_page_table();
// The row of `id` when the null-terminated `list` names it and its predicate
// holds; otherwise null.
const LauncherPage* launcher_page_lookup(const char* const* list, const char* id, const LauncherModel* model);
// Draws the page: its drawer, or for a page without one, its empty frame.
void launcher_page_draw(const LauncherPage* page, LauncherModel* model, const LauncherTheme& theme);

bool save_page_available(const LauncherModel* model);
bool solar_page_available(const LauncherModel* model);
bool identity_page_available(const LauncherModel* model);

} // namespace tolvane
