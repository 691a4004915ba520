/*
 * Null-tolerant lookups on the launcher model, and ImGui helpers for modal dialogs and links. A
 * dialog follows a flag its caller owns: begin_dialog reads it each frame, and close_dialog lowers
 * it as well as closing the popup, since a flag left raised would open the popup again on the next
 * frame.
 */
#include "launcher/ui/ui_kit.hpp"

#include <SDL.h>
#include <imgui.h>

#include <cstring>

#include "launcher/ui/mod_links.hpp"

namespace tolvane {

LauncherNetplayTable* table_of(const LauncherModel* m) { return m && m->netplay_offered ? m->netplay : nullptr; }

bool profile_is(const LauncherModel* m, const char* id) {
    return m && m->profile && m->profile->id && id && std::strcmp(m->profile->id, id) == 0;
}

bool begin_dialog(const char* title, bool raised, float width) {
    if (!raised) return false;
    // Opened once, not on every frame the flag stays raised.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void close_dialog(uint8_t* flag) {
    if (flag) *flag = 0;
    ImGui::CloseCurrentPopup();
}

bool draw_text_link(const char* label, const char* url, const LauncherTheme& theme) {
    ImGui::TextColored(ImVec4(theme.url_text.r, theme.url_text.g, theme.url_text.b, theme.url_text.a), "%s", label);
    if (!ImGui::IsItemHovered()) return false;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SetTooltip("%s", url ? url : "");
    // The address must pass mod_link_openable before SDL sees it; SDL_OpenURL returns 0 on
    // success.
    if (!ImGui::IsMouseClicked(0) || !mod_link_openable(url)) return false;
    return SDL_OpenURL(url) == 0;
}

} // namespace tolvane
