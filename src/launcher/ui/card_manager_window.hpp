#pragma once
// The "Memory Card Manager" modal over the card drafts: backup folders, two
// card panes with their block maps and save lists, the status line and the
// save and delete confirmations.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/card_manager_actions.hpp"

namespace tolvane::card_manager_ui {

void draw(LauncherModel* model, const LauncherTheme& theme);
void draw_card_pane(int card, float width, float height, const LauncherTheme& theme);
void dialogs(const LauncherTheme& theme);

} // namespace tolvane::card_manager_ui
