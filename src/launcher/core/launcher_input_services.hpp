#pragma once
// The seam to the launcher's input-binding layer, which lives above the
// core: the layer installs its services once, and until then the core
// writes nothing into the binding and settings files it owns.
#include <cstdint>

namespace tolvane {

struct LauncherModel;

struct LauncherInputServices {
    // Sets one "key = value" line inside one section of an INI file and keeps
    // every other line.
    void (*ini_set_value)(const char* path, const char* section, const char* key, const char* value);
    // The light-gun options of the keyboard binding file.
    void (*zapper_keybinds_set_options)(int32_t mouse, int32_t crosshair);
    // Loads the console's binding files into the model's labels; the paths
    // are the config file and the console's own binding file.
    void (*bindings_load_all)(LauncherModel* model, const char* config_path, const char* binding_path);
    // Starts the input report its environment asks for, and ends it.
    void (*input_report_from_environment)(const LauncherModel* model, const char* config_path,
                                          const char* keybinds_path);
    void (*input_report_close)(const LauncherModel* model);
};

// Installs the services (null: none). Process-wide; main thread only.
void launcher_set_input_services(const LauncherInputServices* services);
// The installed services, or null.
const LauncherInputServices* launcher_input_services();

} // namespace tolvane
