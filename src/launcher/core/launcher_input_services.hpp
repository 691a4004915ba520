#pragma once
// The seam to the launcher's input-binding layer, which lives above the
// core: the layer installs its services once, and until then the core
// writes nothing into the binding and settings files it owns.
#include <cstddef>
#include <cstdint>

namespace tolvane {

struct LauncherModel;

struct LauncherInputServices {
    // Sets one "key = value" line inside one section of an INI file and keeps
    // every other line.
    void (*ini_set_value)(const char* path, const char* section, const char* key, const char* value);
    // The light-gun options of the keyboard binding file.
    void (*zapper_keybinds_set_options)(int32_t mouse, int32_t crosshair);
    // The active console profile's binding adapter; players count from 1.
    // Each change is written to the profile's binding file at once.
    void (*bindings_set_key)(LauncherModel* model, int32_t player, int32_t row, int32_t code) = nullptr;
    void (*bindings_set_key_column)(LauncherModel* model, int32_t player, int32_t row, int32_t column,
                                    int32_t code) = nullptr;
    // kind 1 button, 2 axis (sign -1 or 1), other kinds clear the row.
    void (*bindings_set_pad_binding)(LauncherModel* model, int32_t player, int32_t row, int32_t kind, int32_t index,
                                     int32_t sign) = nullptr;
    void (*hotkey_set_binding)(LauncherModel* model, int32_t index, int32_t keycode, int32_t modifiers) = nullptr;
    void (*nes_set_camera_key)(LauncherModel* model, int32_t row, int32_t code) = nullptr;
    void (*bindings_refresh_all_labels)(LauncherModel* model) = nullptr;
    void (*bindings_reset_player)(LauncherModel* model, int32_t player) = nullptr;
    // The connected controllers: whether one rests (no button, sticks near
    // the centre), which buttons it holds, and the instance of the first
    // one with a GUID (0: none).
    int (*gamepad_is_idle)(int32_t instance) = nullptr;
    uint32_t (*gamepad_button_mask)(int32_t instance) = nullptr;
    int32_t (*gamepad_instance_for_guid)(const char* guid) = nullptr;
    // Controller `index` of the connected ones (0 past the last): its
    // instance, name and GUID.
    int (*gamepad_list)(int32_t index, int32_t* instance, char* name, size_t name_size, char* guid,
                        size_t guid_size) = nullptr;
    // Loads the console's binding files into the model's labels; the paths
    // are the config file and the console's own binding file.
    void (*bindings_load_all)(LauncherModel* model, const char* config_path, const char* binding_path) = nullptr;
    // Starts the input report its environment asks for.
    void (*input_report_from_environment)(const LauncherModel* model, const char* config_path,
                                          const char* keybinds_path) = nullptr;
    // After the window loop: ends the report, commits the controller
    // assignment of a PLAY and closes the launcher's controllers.
    void (*input_window_closed)(LauncherModel* model) = nullptr;
};

// Installs the services (null: none). Process-wide; main thread only.
void launcher_set_input_services(const LauncherInputServices* services);
// The installed services, or null.
const LauncherInputServices* launcher_input_services();

} // namespace tolvane
