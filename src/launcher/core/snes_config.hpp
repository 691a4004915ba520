#pragma once
// The Super Nintendo configuration bridge: the launcher's settings read from
// and written back to the console's own config.ini sections. Both do
// nothing unless the descriptor is a Super Nintendo one.
#include "launcher/core/host_descriptor.hpp"
#include "launcher/core/launcher_settings.hpp"

namespace tolvane {

// Platform name "SUPER NINTENDO", exact length, ASCII case ignored.
bool descriptor_is_super_nintendo(const LauncherHostDescriptor* descriptor);
void snes_config_import(LauncherSettings* settings, const LauncherHostDescriptor* descriptor);
// Writes each value that differs between the two blocks through the input
// layer's INI setter.
void snes_config_export(const LauncherSettings* now, const LauncherSettings* before,
                        const LauncherHostDescriptor* descriptor);

} // namespace tolvane
