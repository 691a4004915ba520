#pragma once
// The Settings view: the console's settings panels, DISPLAY on the left,
// AUDIO and the secondary panels on the right, HOTKEYS across the bottom;
// one column when the window is too narrow for two.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_settings_page(LauncherModel* model, const LauncherTheme& theme);

// Whether the page of the current frame uses two columns; the panels size
// their frames from it.
extern bool settings_two_columns;

// Whether the two columns fit in a content width of `avail`.
bool settings_fit_two_columns(float avail, float gap);

} // namespace tolvane
