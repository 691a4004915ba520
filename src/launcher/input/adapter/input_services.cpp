#include "launcher/input/adapter/input_services.hpp"

#include <cstdlib>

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
    if (!path || !*path) return;
    input_report_begin(path, model, config_path, keybinds_path,
                       input_report_duration(std::getenv("SARVIK_INPUT_REPORT_MS")));
}

LauncherInputServices make_services() {
    LauncherInputServices s{};
    s.ini_set_value = ini_set_value;
    s.zapper_keybinds_set_options = zapper_keybinds_set_options;
    s.bindings_load_all = bindings_load_all;
    s.input_report_from_environment = report_from_environment;
    s.input_window_closed = launcher_input_window_closed;
    s.bindings_set_key = bindings_set_key;
    s.bindings_set_key_column = bindings_set_key_column;
    s.bindings_set_pad_binding = bindings_set_pad_binding;
    s.hotkey_set_binding = [](LauncherModel* m, int32_t index, int32_t keycode, int32_t modifiers) {
        hotkey_set_binding(m, index, keycode, uint32_t(modifiers));
    };
    s.nes_set_camera_key = nes_set_camera_key;
    s.bindings_refresh_all_labels = bindings_refresh_all_labels;
    s.bindings_reset_player = bindings_reset_player;
    s.gamepad_is_idle = gamepad_is_idle;
    s.gamepad_button_mask = gamepad_button_mask;
    s.gamepad_instance_for_guid = gamepad_instance_for_guid;
    return s;
}

} // namespace

void launcher_input_install_services() {
    static const LauncherInputServices services = make_services();
    launcher_set_input_services(&services);
}

} // namespace tolvane
