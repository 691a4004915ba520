#pragma once
// One run of the launcher window: restores its size, builds the model,
// runs the window loop and reports what the user chose.
#include <cstddef>
#include <cstdint>

#include "launcher/core/host_descriptor.hpp"
#include "launcher/core/launcher_settings.hpp"

namespace tolvane {

enum RunWindowResult : uint32_t {
    kRunWindowPlay = 0,
    kRunWindowQuit = 1,
    kRunWindowNoWindow = 2,  // the window could not be opened
    kRunWindowRestart = 3,
    kRunWindowClosedByHost = 4,
    kRunWindowHandoffFailed = 5,  // a netplay launch record was refused
};

extern char g_launcher_restart_path[512];

uint32_t run_window(const char* title, LauncherSettings* settings, const LauncherHostDescriptor* descriptor,
                    const char* content_path, char* launch_path, size_t launch_path_size);
int run_window_restart_path(char* buffer, size_t size);

// 200..16,384 followed by nothing but blanks and line ends; else 0.
int parse_window_dimension(const char* text);
bool ascii_iequals(const char* a, const char* b);

// Path of launcher-window.ini beside config.ini ("" when there is none).
bool launcher_window_size_path(const char* config_path, char* out, size_t cap);
// Size from the file, or 1,100 x 880 when it is missing or holds a bad value.
void launcher_window_size_read(const char* path, int* width, int* height);

} // namespace tolvane
