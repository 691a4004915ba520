#pragma once
// Hands the launcher core the binding layer's services (INI line editing,
// the light-gun options, loading the bindings into the model).

namespace tolvane {

void launcher_input_install_services();

} // namespace tolvane
