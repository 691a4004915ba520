#pragma once
// The CREDITS page: the host's credits text under a section header.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_credits_page(LauncherModel* model, const LauncherTheme& theme);
// The text the page shows: the host's, or the note that none was supplied.
const char* credits_page_text(const LauncherModel* model);

} // namespace tolvane
