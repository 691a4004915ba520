#pragma once
// The SYSTEM section of the settings view (the BIOS choice) and the two
// pickers that fill the model's BIOS path and game content.
#include <cstdint>
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_system_page(LauncherModel* model, const LauncherTheme& theme);
// Offered while the BIOS step is on and no retail BIOS is verified.
bool system_page_available(const LauncherModel* model);
void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);

void request_bios_picker(LauncherModel* model, const char* title, bool embedded);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int64_t count,
                        const char* description, bool embedded);

// The BIOS value cut from its start to leave room for the row's button.
std::string fit_bios_value(const char* value, float available, float button_width, const LauncherTheme& theme);

// Title of the BIOS picker on this console's profile.
const char* bios_picker_title(const LauncherModel* model);

} // namespace tolvane
