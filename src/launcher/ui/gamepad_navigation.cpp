#include "launcher/ui/gamepad_navigation.hpp"

#include <imgui.h>

namespace tolvane {

bool gamepad_used = false;

void gamepad_note_event(const SDL_Event& e) {
    if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) gamepad_used = true;
}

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
