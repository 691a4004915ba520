#include "launcher/ui/main_window.hpp"

#include <imgui.h>

#include "launcher/ui/action_bar.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/game_panel.hpp"
#include "launcher/ui/system_page.hpp"
#include "menu/imgui_compat.hpp"

namespace tolvane {
namespace {

constexpr float kNavWidth = 110, kNavHeight = 34, kNavGap = 6;

ImVec4 color(const LauncherColor& c, float alpha_scale = 1) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }

bool nav_button(const char* label, float x, float y) {
    ImGui::SetCursorPos(ImVec2(x, y));
    return ImGui::Button(label, ImVec2(kNavWidth, kNavHeight));
}

void draw_navigation(LauncherModel* model, float right, float top) {
    if (model->view == kViewDashboard) {
        int n = dashboard_nav_count(model);
        float x = right - (float(n - 1) * kNavGap + float(n) * kNavWidth);
        if (nav_button("Settings", x, top)) launcher_model_set_view(model, kViewSettings);
        x += kNavWidth + kNavGap;
        if (model->mod_table) {
            if (nav_button("Mods", x, top)) launcher_model_set_view(model, kViewMods);
            x += kNavWidth + kNavGap;
        }
        if (model->offers_assist) {
            if (nav_button("Assist Tools", x, top)) launcher_model_set_view(model, kViewAssistTools);
            x += kNavWidth + kNavGap;
        }
        return;
    }
    if (nav_button("< Back", right - kNavWidth, top)) {
        bool netplay = model->view == kViewNetplay || model->view == kViewSignIn;
        launcher_model_set_view(model, netplay ? kViewNetplayMode : kViewDashboard);
    }
}

void draw_divider(const LauncherTheme& theme) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImU32 left = ImGui::GetColorU32(color(theme.accent, 0.9f)), right = ImGui::GetColorU32(color(theme.accent, 0.15f));
    draw->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), left, right, right, left);
    for (int i = 3; i >= 1; --i) {
        float g = 2.0f * float(i);
        draw->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(p.x + w / 2 + g, p.y + 2 + g),
                            ImGui::GetColorU32(color(theme.accent, float(4 - i) * 0.05f / 3)), g);
    }
    ImGui::Dummy(ImVec2(0, 12));
}

// A page body whose drawer is not part of this build shows its frame only.
void draw_panel(const char* id, const char* heading, ImVec2 size, const LauncherTheme& theme) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, color(theme.panel_bg));
    imgui_compat::begin_child(id, size, true);
    ImGui::TextColored(color(theme.text_muted), "%s", heading);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void draw_game_column(LauncherModel* model, const char* id, ImVec2 size, const LauncherTheme& theme) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, color(theme.panel_bg));
    imgui_compat::begin_child(id, size, true);
    draw_game_panel(model, theme);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// The built-in browser as a modal over the window, unless the setup wizard hosts it.
void host_builtin_browser(const LauncherTheme& theme) {
    if (!g_builtin_browser.open || g_builtin_browser.embedded) return;
    const char* id = "##builtin_picker_modal";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        draw_builtin_browser(theme, true);
        ImGui::EndPopup();
    }
}

} // namespace

int dashboard_nav_count(const LauncherModel* model) {
    return 1 + (model->mod_table ? 1 : 0) + (model->offers_assist ? 1 : 0);
}

void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int logical_width) {
    float gap = theme.spacing_m;
    float height = ImGui::GetContentRegionAvail().y;
    if (logical_width > 819) {
        draw_game_column(model, "dash_l", ImVec2(400, height), theme);
        ImGui::SameLine(0, gap);
        draw_panel("dash_r", "CONTROLLER", ImVec2(0, height), theme);
        return;
    }
    draw_game_column(model, "dash_game", ImVec2(0, height > 620 ? height - 220 : 400), theme);
    ImGui::Spacing();
    draw_panel("dash_controller", "CONTROLLER", ImVec2(0, 200), theme);
}

void draw_main_window(LauncherModel* model, const LauncherTheme& theme, int logical_width) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, color(theme.window_bg));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();

    float y0 = ImGui::GetCursorPosY();
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(model->title[0] ? model->title : "(null)");
    ImGui::SetWindowFontScale(1);
    ImGui::EndGroup();
    ImVec2 after = ImGui::GetCursorPos();
    draw_navigation(model, ImGui::GetWindowContentRegionMax().x, y0 + 6);
    ImGui::SetCursorPos(after);
    ImGui::Dummy(ImVec2(0, 8));
    draw_divider(theme);

    float avail = ImGui::GetContentRegionAvail().y - 92;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    imgui_compat::begin_child("body", ImVec2(0, avail > 80 ? avail : 80), false);
    if (model->view == kViewDashboard) draw_dashboard(model, theme, logical_width);
    if (model->view == kViewSettings && system_page_available(model)) draw_system_page(model, theme);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_action_bar(model, theme);
    host_builtin_browser(theme);
    ImGui::End();
}

} // namespace tolvane
