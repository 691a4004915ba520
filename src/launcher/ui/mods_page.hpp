#pragma once
// The MODS page: the ROM patch section, the packages that failed to load,
// and the features or installed packages view.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_mods_page(LauncherModel* model, const LauncherTheme& theme);

} // namespace tolvane
