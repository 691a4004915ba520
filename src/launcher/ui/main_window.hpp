#pragma once
// The launcher's one full-window ImGui window: header, navigation, divider
// and the body of the current page.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_main_window(LauncherModel* model, const LauncherTheme& theme, int logical_width);
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int logical_width);
// Navigation buttons of the dashboard header, in order.
int dashboard_nav_count(const LauncherModel* model);

} // namespace tolvane
