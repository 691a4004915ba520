#include "launcher/input/adapter/input_services.hpp"

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/input/adapter/binding_adapter.hpp"
#include "launcher/input/ini_lines.hpp"

namespace tolvane {

void launcher_input_install_services() {
    static const LauncherInputServices services{ini_set_value, zapper_keybinds_set_options, bindings_load_all};
    launcher_set_input_services(&services);
}

} // namespace tolvane
