#pragma once
// Moving through the launcher with a controller: ImGui's gamepad navigation
// comes on only after a controller button has reached the window, and stays
// off while a capture or the mod commit job owns the controller.
#include <SDL.h>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// Set by the first controller or joystick button press of the window's run.
extern bool gamepad_used;

// Notes a button press; other events leave the flag as it is.
void gamepad_note_event(const SDL_Event& event);
// A controller's Start or right face button went down among the events
// routed before this frame.
bool gamepad_focus_pressed();
bool gamepad_navigation_allowed(const LauncherModel* model, bool commit_running);
// Switches ImGui's gamepad navigation for this frame.
void gamepad_navigation_update(const LauncherModel* model, bool commit_running);

} // namespace tolvane
