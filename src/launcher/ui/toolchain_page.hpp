#pragma once
// The setup modal's first page for hosts that compile the game: download the
// portable build toolchain or pick its release zip, and update or skip.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// The update variant: a toolchain is installed, a newer one is known and the
// user has not skipped it.
bool toolchain_update_variant(const LauncherModel* model);
void draw_toolchain_page(LauncherModel* model, const LauncherTheme& theme, float wrap);

} // namespace tolvane
