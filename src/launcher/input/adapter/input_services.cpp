/*
 * Gives the launcher core its input functions as one table of function pointers, so that the core
 * calls bindings, controller queries and the input report through LauncherInputServices.
 * Installing builds the table once and passes on its address. Most entries point straight at
 * adapter functions, while the local ones fit a signature or read the environment first. The
 * controller queries defined here read the list left by the last frame's refresh.
 */
#include "launcher/input/adapter/input_services.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/input/adapter/binding_adapter.hpp"
#include "launcher/input/adapter/input_frame.hpp"
#include "launcher/input/adapter/input_report.hpp"
#include "launcher/input/gamepad_slots.hpp"
#include "launcher/input/ini_lines.hpp"

namespace tolvane {
namespace {

// SARVIK_INPUT_REPORT names the file; SARVIK_INPUT_REPORT_MS its duration.
void report_from_environment(const LauncherModel* model, const char* config_path, const char* keybinds_path) {
    const char* path = std::getenv("SARVIK_INPUT_REPORT");
    // An unset or empty variable means no report, so a normal start creates no file.
    if (!path || !*path) return;
    input_report_begin(path, model, config_path, keybinds_path,
                       input_report_duration(std::getenv("SARVIK_INPUT_REPORT_MS")));
}

// One connected controller of the last refresh.
int list_gamepad(int32_t index, int32_t* instance, char* name, size_t name_size, char* guid, size_t guid_size) {
    // Valid indexes run from 0 to the count less one, so a caller can count up until it gets 0.
    if (index < 0 || index >= g_gamepad_device_count) return 0;
    const GamepadDeviceRecord& d = g_gamepad_devices[index];
    if (instance) *instance = int32_t(d.instance_id);
    // Each output is optional; snprintf cuts a long name to the buffer and still ends it with a
    // zero.
    if (name && name_size) std::snprintf(name, name_size, "%s", d.name);
    if (guid && guid_size) std::snprintf(guid, guid_size, "%s", d.guid);
    return 1;
}

LauncherInputServices make_services() {
    // Value initialisation leaves an entry that is not assigned below as null rather than
    // indeterminate.
    LauncherInputServices s{};
    s.ini_set_value = ini_set_value;
    s.zapper_keybinds_set_options = zapper_keybinds_set_options;
    s.bindings_load_all = bindings_load_all;
    s.input_report_from_environment = report_from_environment;
    s.input_window_closed = launcher_input_window_closed;
    s.bindings_set_key = bindings_set_key;
    s.bindings_set_key_column = bindings_set_key_column;
    s.bindings_set_pad_binding = bindings_set_pad_binding;
    // The table's modifiers are signed and hotkey_set_binding gets them unsigned. The lambda
    // captures nothing, which is what lets it convert to a plain function pointer.
    s.hotkey_set_binding = [](LauncherModel* m, int32_t index, int32_t keycode, int32_t modifiers) {
        hotkey_set_binding(m, index, keycode, uint32_t(modifiers));
    };
    s.nes_set_camera_key = nes_set_camera_key;
    s.bindings_refresh_all_labels = bindings_refresh_all_labels;
    s.bindings_reset_player = bindings_reset_player;
    s.gamepad_is_idle = gamepad_is_idle;
    s.gamepad_button_mask = gamepad_button_mask;
    s.gamepad_instance_for_guid = gamepad_instance_for_guid;
    s.gamepad_list = list_gamepad;
    return s;
}

} // namespace

void launcher_input_install_services() {
    // Static, so the address handed over stays valid after this function returns; a second call
    // passes the same table.
    static const LauncherInputServices services = make_services();
    launcher_set_input_services(&services);
}

} // namespace tolvane
