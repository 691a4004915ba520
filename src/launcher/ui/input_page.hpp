#pragma once
// The INPUT settings panel: the multitap switches and the virtual stylus.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_input_page(LauncherModel* model, const LauncherTheme& theme);
// Shown when the host offers any of its three switches.
bool input_page_available(const LauncherModel* model);

} // namespace tolvane
