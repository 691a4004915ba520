#pragma once
// The SOLAR SENSOR settings panel: where the cartridge light sensor's level
// comes from, live sunlight at a postal code or a fixed level.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_solar_page(LauncherModel* model, const LauncherTheme& theme);
// The full-sun irradiance the slider shows: a stored value below 1 reads as 900.
int32_t solar_full_sun_shown(int32_t stored);

} // namespace tolvane
