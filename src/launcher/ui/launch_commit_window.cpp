/*
 * Draws one frame of the preparation window while a worker updates the job. Progress and status
 * are copied under the job's mutex and drawn afterwards, and stop requests go back through the
 * job's cancel flag. A close request is remembered in the job, so the closing note stays on later
 * frames even if the caller passes closing as false.
 */
#include "launcher/ui/launch_commit_window.hpp"

#include <imgui.h>

#include <cmath>
#include <mutex>
#include <string>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/drawing.hpp"

namespace tolvane {

bool launch_commit_cancellable(const LauncherModCommitJob& job) { return job.apply_with_progress != nullptr; }

const char* launch_commit_note(const LauncherModCommitJob& job) {
    return job.closing ? "Closing when preparation finishes."
                       : "Checking and preparing your selected content. Please wait.";
}

void draw_launch_commit_window(LauncherModCommitJob* job, const LauncherTheme& theme, bool closing) {
    if (closing) job->closing = true;
    // Asked again each frame: a close may arrive before the worker polls.
    if (job->closing && launch_commit_cancellable(*job)) job->cancel = true;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    draw_window_background(viewport->Pos, viewport->Size);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_color(theme.window_bg));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(launcher_text("Preparing your game..."));
    float progress;
    std::string status;
    {
        // The lock covers just the two copies, so the worker does not wait for the drawing. The
        // status must be copied, as the worker may replace the string afterwards.
        std::lock_guard<std::mutex> lock(job->mutex);
        progress = job->progress;
        status = job->status;
    }
    // No figure from the job yet: this ImGui has no indeterminate bar, so a
    // fill that restarts every second stands in for one.
    float shown = progress >= 0 ? progress : float(std::fmod(ImGui::GetTime(), 1.0));
    ImGui::ProgressBar(shown, ImVec2(-1, 12), "");
    if (!status.empty()) ImGui::TextWrapped("%s", status.c_str());
    ImGui::TextWrapped("%s", launcher_text(launch_commit_note(*job)));
    if (launch_commit_cancellable(*job)) {
        // Cancel may have been set by a close as well as by the button; either way the button
        // gives way to the notice.
        if (!job->cancel) {
            if (ImGui::Button(launcher_text("Cancel"))) launcher_mod_commit_cancel(job);
        } else {
            ImGui::TextUnformatted(launcher_text("Canceling preparation..."));
        }
    }
    // ImGui needs End whatever Begin returned, so the result of Begin is not tested.
    ImGui::End();
    ImGui::PopStyleColor();
}

} // namespace tolvane
