#pragma once
// Small pieces every launcher page uses: the host's netplay table when
// netplay is offered, the console profile test, and the centred modal
// dialog that opens while its flag is raised.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// The host's netplay table, or null when netplay is not offered.
LauncherNetplayTable* table_of(const LauncherModel* model);
// Whether the model's console profile has this short id.
bool profile_is(const LauncherModel* model, const char* id);
inline bool is_psx(const LauncherModel* model) { return profile_is(model, "psx"); }

// Opens the modal popup while `raised` holds, centred on the main viewport
// when it appears (given `width` then, when positive) and sized to its
// content; true while it is open (the caller then ends it with EndPopup).
bool begin_dialog(const char* title, bool raised, float width = 0);
// Lowers the dialog's flag and closes the current popup.
void close_dialog(uint8_t* flag);

// A clickable text in the theme's link colour that opens an http or https
// address in the browser; the address is its tooltip.
bool draw_text_link(const char* label, const char* url, const LauncherTheme& theme);

} // namespace tolvane
