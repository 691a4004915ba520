#pragma once
// The seam to the launcher's window. The window and its frame loop belong to
// the launcher user interface, which this build does not contain: until a
// backend is installed, platform_open reports that no window can open and
// the game starts as if there were no launcher.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

struct LauncherPlatform {
    int logical_width;   // in effect when the window closes
    int logical_height;
    void* native;
};

struct LauncherWindowBackend {
    int (*open)(LauncherPlatform* platform, const char* title, int width, int height);
    void (*close)(LauncherPlatform* platform);
    // Runs the frame loop until the model's action ends it: 1 PLAY, 2 QUIT
    // (also a closed window), 3 restart after a build.
    int (*run)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);
};

// Installs the window backend (null: none). Process-wide; main thread only.
void launcher_set_window_backend(const LauncherWindowBackend* backend);

// Zeroes the record; non-zero when a window opened.
int platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void platform_close(LauncherPlatform* platform);
int backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);
// Non-zero: the host keeps SDL running when the launcher closes.
void launcher_set_sdl_shared(int shared);
int launcher_sdl_shared();

} // namespace tolvane
