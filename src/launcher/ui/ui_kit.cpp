#include "launcher/ui/ui_kit.hpp"

#include <imgui.h>

#include <cstring>

namespace tolvane {

LauncherNetplayTable* table_of(const LauncherModel* m) { return m && m->netplay_offered ? m->netplay : nullptr; }

bool profile_is(const LauncherModel* m, const char* id) {
    return m && m->profile && m->profile->id && id && std::strcmp(m->profile->id, id) == 0;
}

bool begin_dialog(const char* title, bool raised, float width) {
    if (!raised) return false;
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void close_dialog(uint8_t* flag) {
    if (flag) *flag = 0;
    ImGui::CloseCurrentPopup();
}

} // namespace tolvane
