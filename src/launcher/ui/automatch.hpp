#pragma once
// Automatch: the queue picker and the "Match found" dialog the main window
// draws every frame, and joining a queue.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// Enters a queue (an empty id lets the server choose).
void netplay_join_automatch(LauncherModel* model, const char* queue_id);
void draw_automatch_modals(LauncherModel* model, const LauncherTheme& theme);

} // namespace tolvane
