#pragma once
// The launcher's SDL2 window with an OpenGL 3.3 core context, sized in
// logical UI units, and the boot-timing marks of its start-up.
#include "launcher/core/boot_timing.hpp"
#include "launcher/core/launcher_window.hpp"

namespace tolvane {

void platform_refresh_scale(LauncherPlatform* platform);
void platform_swap(LauncherPlatform* platform);
void platform_set_owns_sdl(int owns);
// The window icon from an image file; nothing happens without a window or
// a path, or when the image cannot be loaded.
void platform_set_window_icon(LauncherPlatform* platform, const char* path);

struct WindowSize {
    int width, height;
};
// "WxH" with both positive; false otherwise.
bool parse_usable_bounds(const char* text, int* width, int* height);
// A forced UI scale above 1 and at most 4; 0 when absent or out of range.
float parse_force_scale(const char* text);
// Shrinks a requested size to a usable desktop area, keeping 820 by 600
// where the area has room for it.
WindowSize platform_prefit(int width, int height, int usable_width, int usable_height);

// The window backend this library installs into the launcher core.
const LauncherWindowBackend* launcher_ui_backend();
void launcher_ui_install();

} // namespace tolvane
