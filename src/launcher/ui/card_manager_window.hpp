#pragma once
// The "Memory Card Manager" modal over the card drafts: backup folders, two
// card panes with their block maps and save lists, the status line and the
// save and delete confirmations.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane::card_manager_ui {

void draw(LauncherModel* model, const LauncherTheme& theme);
void draw_card_pane(int card, float width, float height, const LauncherTheme& theme);
void dialogs(const LauncherTheme& theme);
// "Save" in the save confirmation: writes the card unless its draft changed
// since the confirmation was armed. Clears the request either way.
void confirm_save();
// "Delete" in the delete confirmation, with the same stale-draft check.
void confirm_delete();

} // namespace tolvane::card_manager_ui
