#pragma once
// The controller profile buttons of the binding editor's source section:
// save, rename and forget the selected player's controller, for the
// profiles that keep controller profiles (Super Nintendo, Nintendo 64,
// PlayStation), with their rename dialogs.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// On the line of the source combo; nothing for the other profiles.
void draw_controller_profile_buttons(LauncherModel* model, const LauncherTheme& theme, int player);
// The rename dialogs, while one is open.
void draw_controller_rename_dialogs(LauncherModel* model, int player);

} // namespace tolvane
