#pragma once
// The confirmation dialogs of the main window, each raised by a model flag
// and closed by the model operation behind its buttons.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// The BIOS and rebuild dialogs ("Switch BIOS?", "BIOS not ready to Play",
// "Optimize FMV Playback?", "Apply FMV Timing Opt?").
void draw_bios_dialogs(LauncherModel* model, const LauncherTheme& theme);
void draw_skip_launcher_dialog(LauncherModel* model, const LauncherTheme& theme);
void draw_restore_defaults_dialog(LauncherModel* model, const LauncherTheme& theme);
// The tooltip of a disabled Generate button, or null when it is enabled.
const char* generate_button_tooltip(const LauncherModel* model);

} // namespace tolvane
