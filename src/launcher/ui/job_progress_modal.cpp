/*
 * Draws a modal for a running job. The outer function opens and places the popup, and the body
 * fills it, ends it and reopens it if it closed while the job still runs. Status text that is too
 * tall is shortened by measuring candidate prefixes, so the progress bar keeps its place.
 */
#include "launcher/ui/job_progress_modal.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/ui/drawing.hpp"

namespace tolvane {
namespace {

// Both the visible title and the popup's ImGui id, so opening, beginning and querying must use
// this same string.
constexpr const char* kPopup = "Setup progress";
constexpr const char* kEllipsis = "\xE2\x80\xA6";

} // namespace

// fits must keep failing once a prefix is too long. With 10 ASCII bytes of which 6 fit, the probes
// are 5, 8, 6, 7 and then 6 again, which ends the search. If nothing fits, the ellipsis alone is
// returned.
std::string shorten_status(const std::string& text, const std::function<bool(const std::string&)>& fits) {
    // Texts are built in 260 bytes with the ellipsis and the terminator.
    const size_t limit = text.size() < 256 ? text.size() : utf8_char_start(text, 256);
    size_t low = 0, high = limit;
    for (;;) {
        size_t probe = utf8_char_start(text, (low + high + 1) / 2);
        if (probe <= low) break;
        if (fits(text.substr(0, probe) + kEllipsis)) low = probe;
        else high = probe - 1;
    }
    return text.substr(0, low) + kEllipsis;
}

bool job_status_is_alert(const std::string& s) {
    return s.rfind("WARNING", 0) == 0 || s.find("Do not close") != std::string::npos ||
           s.find("DO NOT") != std::string::npos;
}

const char* job_progress_title(const LauncherModel* m) { return m && m->job_title[0] ? m->job_title : "Setup"; }

void draw_job_progress_modal(LauncherModel* m, const LauncherTheme& theme) {
    ImGui::OpenPopup(kPopup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
    if (ImGui::BeginPopupModal(kPopup, nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize))
        draw_job_progress_body(m, theme);
}

// Call this only after BeginPopupModal returned true, because the body itself calls EndPopup.
void draw_job_progress_body(LauncherModel* m, const LauncherTheme& theme) {
    const float wrap = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::TextColored(theme_color(theme.accent), "%s", job_progress_title(m));
    char line[300];
    std::snprintf(line, sizeof line, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                  m->title[0] ? m->title : "this game");
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextColored(theme_color(theme.text_muted), "%s", line);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));

    const std::string status = m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6";
    // Room for two lines plus one unit of slack: at font size 16 the area is 33, so two lines (32)
    // fit and three (48) do not.
    const float area = 2 * ImGui::GetFontSize() + 1, width = ImGui::GetContentRegionAvail().x;
    const ImVec2 start = ImGui::GetCursorPos();
    auto fits = [&](const std::string& t) { return ImGui::CalcTextSize(t.c_str(), nullptr, false, width).y <= area; };
    const std::string shown = fits(status) ? status : shorten_status(status, fits);
    // Tested on the full status, so a warning phrase cut off by the shortening still sets the
    // colour.
    const bool alert = job_status_is_alert(status);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(theme_color(alert ? theme.warning : theme.accent), "%s", shown.c_str());
    ImGui::PopTextWrapPos();
    // Moves to the end of the reserved area whether one line or two were drawn.
    ImGui::SetCursorPos(ImVec2(start.x, start.y + area));

    ImGui::Dummy(ImVec2(0, 8));
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_spinner, ImVec2(-1, 14), "");
    if (m->launcher_message[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushTextWrapPos(wrap);
        ImGui::TextColored(theme_color(theme.warning), "%s", m->launcher_message);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
    // Popup ids depend on the current window, so this check must follow EndPopup to find the id
    // that was opened outside the modal.
    if (m->job_running && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
}

} // namespace tolvane
