/*
 * Holds one process-wide, borrowed pointer to the binding layer's services; callers get null until
 * a table is installed.
 */
#include "launcher/core/launcher_input_services.hpp"

namespace tolvane {
namespace {
const LauncherInputServices* g_services = nullptr;
} // namespace

void launcher_set_input_services(const LauncherInputServices* services) { g_services = services; }

const LauncherInputServices* launcher_input_services() { return g_services; }

} // namespace tolvane
