#pragma once
// The router of binding captures: while the model waits for a key, button
// or stick for a binding row, a hotkey or a camera key, every SDL event
// comes here before ImGui sees it. Bindings go to the model when it holds
// them, else through the console profile's binding adapter.
#include <SDL_events.h>

#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// 0 when no capture runs (the event goes on to ImGui); 1 otherwise, the
// event consumed whatever it did.
int binding_capture_handle_event(LauncherModel* model, const SDL_Event* event);
// The controller a pad capture of the selected player listens to; 0 = any.
int32_t capture_expected_controller(const LauncherModel* model);
// Ends a release wait when the controller rests.
void capture_check_release(LauncherModel* model, int32_t instance);
// True once after the router ended a capture on Escape (ImGui never sees that
// key); the flag stays until taken, so a taker drops what it did not cause.
bool capture_take_escape();
// Keyboard columns per binding row of the model's profile.
int capture_key_columns(const LauncherModel* model);

} // namespace tolvane
