#pragma once
// The HOTKEYS settings panel: the running game's keyboard shortcuts in a
// grid of buttons, each starting a key capture.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_hotkeys_page(LauncherModel* model, const LauncherTheme& theme);
// Bit i offers hotkey i: the profile's mask (0x7ff without one), plus the
// three solar hotkeys when the host offers the sensor, plus "Open launcher"
// when the game offers it.
uint32_t hotkey_set_mask(const LauncherModel* model);
// 1..3 columns of 280 units.
int hotkey_columns(float content_width);
// The first other hotkey of the set bound to the same key, or -1.
int hotkey_duplicate_of(const LauncherModel* model, uint32_t mask, int index);

} // namespace tolvane
