#pragma once
// The ZORV_SCRIPT test driver: up to 64 ";"-separated commands, one run per
// frame between rendering and the buffer swap.
#include "launcher/core/launcher_window.hpp"

namespace tolvane {

struct DebugScript {
    char copy[2048];
    const char* commands[64];
    int count;
    int next;
    int wait;
    bool active;
    char text[256];
};

// Splits a script into commands (blank pieces and leading spaces dropped).
void debug_script_parse(DebugScript* script, const char* text);
// Reads ZORV_SCRIPT once into the process-wide script.
void debug_script_load();
// One frame of the process-wide script: 1 when the launcher should end.
int debug_script_step(DebugScript* script, LauncherPlatform* platform, LauncherModel* model);
int debug_script_step_with_model(LauncherPlatform* platform, LauncherModel* model);
int debug_script_step_restricted(LauncherPlatform* platform);
int push_synthetic_key(LauncherPlatform* platform, int keycode);
// PNG of the current framebuffer; 1 on success.
int debug_screenshot(const char* path, int width, int height);

} // namespace tolvane
