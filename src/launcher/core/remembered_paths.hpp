#pragma once
// The one-line files that remember the picked ROM, disc and BIOS between
// runs ("rom.cfg", "disc.cfg", "bios.cfg"), in the working folder and beside
// the program.
#include <cstddef>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// 1 when `name` (in the working folder, then beside the program) holds a
// first line naming an existing file; out receives it (at most cap - 1).
int read_cfg_path(const char* name, char* out, size_t cap);
void launcher_model_save_content_paths(LauncherModel* model);
void launcher_model_save_rom_cfg(LauncherModel* model);
void launcher_model_export_settings(LauncherModel* model, LauncherSettings* out);

} // namespace tolvane
