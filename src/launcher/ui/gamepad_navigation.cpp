#include "launcher/ui/gamepad_navigation.hpp"

#include <imgui.h>

namespace tolvane {

bool gamepad_used = false;

namespace {

int g_focus_press_frame = -2;

} // namespace

void gamepad_note_event(const SDL_Event& e) {
    if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) gamepad_used = true;
    // Events are routed between frames: the press belongs to the next one.
    if (e.type == SDL_CONTROLLERBUTTONDOWN &&
        (e.cbutton.button == SDL_CONTROLLER_BUTTON_START || e.cbutton.button == SDL_CONTROLLER_BUTTON_B))
        g_focus_press_frame = ImGui::GetFrameCount() + 1;
}

bool gamepad_focus_pressed() { return g_focus_press_frame == ImGui::GetFrameCount(); }

bool gamepad_navigation_allowed(const LauncherModel* m, bool commit_running) {
    if (!gamepad_used || commit_running) return false;
    // A capture reads the controller itself; navigation would act on the same press.
    return !m || !(m->capture_active || m->capture_hotkey || m->capture_platform_key || m->map_all_active);
}

void gamepad_navigation_update(const LauncherModel* m, bool commit_running) {
    ImGuiIO& io = ImGui::GetIO();
    if (gamepad_navigation_allowed(m, commit_running)) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
}

} // namespace tolvane
