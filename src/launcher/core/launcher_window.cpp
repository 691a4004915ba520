/*
 * Passes the launcher's window calls on to one installed table of function pointers and answers in
 * its place when the table or the function is absent: opening gives 0, running gives kActionQuit,
 * and closing or setting the icon does nothing. Only the pointer is kept, so the table must
 * outlive its use.
 */
#include "launcher/core/launcher_window.hpp"

#include <cstring>

namespace tolvane {
namespace {
const LauncherWindowBackend* g_backend = nullptr;
int g_sdl_shared = 0;
} // namespace

void launcher_set_window_backend(const LauncherWindowBackend* backend) { g_backend = backend; }

int platform_open(LauncherPlatform* platform, const char* title, int width, int height) {
    if (!platform) return 0;
    // Cleared before the backend check, so the record is zeroed even when there is no backend.
    std::memset(platform, 0, sizeof *platform);
    if (!g_backend || !g_backend->open) return 0;
    return g_backend->open(platform, title, width, height);
}

void platform_close(LauncherPlatform* platform) {
    if (platform && g_backend && g_backend->close) g_backend->close(platform);
}

void launcher_set_window_icon(LauncherPlatform* platform, const char* path) {
    if (platform && g_backend && g_backend->set_window_icon) g_backend->set_window_icon(platform, path);
}

int backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme) {
    if (!g_backend || !g_backend->run) return kActionQuit;
    return g_backend->run(platform, model, theme);
}

void launcher_set_sdl_shared(int shared) { g_sdl_shared = shared != 0; }
int launcher_sdl_shared() { return g_sdl_shared; }

} // namespace tolvane
