#pragma once
// The seam to the launcher's window. The window and its frame loop belong to
// the launcher user interface, a library above this one that installs itself
// as the window backend: until it does, platform_open reports that no window
// can open and the game starts as if there were no launcher.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

struct SDL_Window;

namespace tolvane {

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int logical_width;   // UI units; the size in effect when the window closes
    int logical_height;
    int drawable_width;  // physical pixels
    int drawable_height;
    float ui_scale;      // 1 = 96 DPI
    float pixel_ratio;   // window pixels per logical unit
    uint8_t close_requested;
};

struct LauncherWindowBackend {
    int (*open)(LauncherPlatform* platform, const char* title, int width, int height);
    void (*close)(LauncherPlatform* platform);
    // Runs the frame loop until the model's action ends it: 1 PLAY, 2 QUIT
    // (also a closed window), 3 restart after a build.
    int (*run)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);
    void (*set_window_icon)(LauncherPlatform* platform, const char* path);  // may be null
};

// Installs the window backend (null: none). Process-wide; main thread only.
void launcher_set_window_backend(const LauncherWindowBackend* backend);

// Zeroes the record; non-zero when a window opened.
int platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void platform_close(LauncherPlatform* platform);
// Through the backend; nothing happens without one.
void launcher_set_window_icon(LauncherPlatform* platform, const char* path);
int backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);
// Non-zero: the host keeps SDL running when the launcher closes.
void launcher_set_sdl_shared(int shared);
int launcher_sdl_shared();

} // namespace tolvane
