/*
 * Draws the setup page that obtains the build toolchain, either by automatic download or from a
 * zip the user picks. toolchain_update_variant decides between the first-install and the update
 * wording, and whether Skip is offered. The checkbox and the picker change the model first, and
 * launcher_model_toolchain_ready is asked afterwards, so the Next button already reflects this
 * frame's checkbox. Next hands over to launcher_model_start_toolchain_install, and texts the model
 * holds in job_status and launcher_message are shown above the buttons.
 */
#include "launcher/ui/toolchain_page.hpp"

#include <imgui.h>

#include <cstdio>

#include "launcher/core/launcher_job.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/setup_wizard.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {

bool toolchain_update_variant(const LauncherModel* m) {
    return m->toolchain_installed && m->toolchain_update_available && !m->toolchain_update_skipped;
}

void draw_toolchain_page(LauncherModel* m, const LauncherTheme& theme, float wrap) {
    bool update = toolchain_update_variant(m);
    // An empty title would leave the sentences below without a subject.
    const char* title = m->title[0] ? m->title : "this game";
    char text[400];
    if (update) {
        colored_text(theme.url_text, "Toolchain update");
        std::snprintf(text, sizeof text,
                      "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                      "install for this session, or install from an offline zip.",
                      title);
    } else {
        colored_text(theme.url_text, "Build tools");
        std::snprintf(text, sizeof text,
                      "%s builds game sources on your machine. Install the portable cmake/clang pack (trelkit-v1), "
                      "or provide a matching zip for offline setup.",
                      title);
    }
    wrapped_text(theme.text_muted, text, wrap);
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextUnformatted("1. Portable toolchain");
    wrapped_text(theme.text_muted,
                 "Automatic download pulls the latest trelkit-v1 release and caches it for reuse across titles (no "
                 "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
                 "asset from the repo below).",
                 wrap);
    // The line appears as soon as one version is known; the unknown one shows as a dash.
    if (update || m->toolchain_installed_version[0] || m->toolchain_latest_version[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        char versions[160];
        std::snprintf(versions, sizeof versions, "Installed: %s   Latest: %s",
                      m->toolchain_installed_version[0] ? m->toolchain_installed_version : "\xE2\x80\x94",
                      m->toolchain_latest_version[0] ? m->toolchain_latest_version : "\xE2\x80\x94");
        colored_text(update ? theme.warning : theme.success, versions);
    }
    ImGui::Spacing();
    colored_text(theme.text_muted, "Source / manual download:");
    ImGui::SameLine();
    draw_text_link("Plenwick/ostrago-toolchains", m->toolchain_url, theme);
    ImGui::Spacing();
    bool automatic = m->toolchain_download_allowed != 0;
    // The checkbox edits a local bool because the model keeps the flag as an integer. The "##tc"
    // ending is part of the id and is not shown.
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &automatic)) {
        m->toolchain_download_allowed = automatic ? 1 : 0;
        // Going back to automatic drops the old message; as it is drawn further down, it
        // disappears in this same frame.
        if (automatic) m->launcher_message[0] = 0;
    }
    // The zip section exists just for the offline route; a path picked earlier stays in the model
    // while it is hidden.
    if (!automatic) {
        ImGui::Spacing();
        ImGui::TextUnformatted("Toolchain zip");
        wrapped_text(theme.text_muted, "Select a trelkit-v1-*.zip from Plenwick/ostrago-toolchains releases.", wrap);
        draw_text_link("Open ostrago-toolchains releases", m->toolchain_releases_url, theme);
        ImGui::Spacing();
        bool set = m->toolchain_zip_path[0] != 0;
        colored_text(set ? theme.success : theme.warning, set ? "OK" : "Needed");
        ImGui::SameLine();
        char shown[320];
        // Cuts a long path from its start to fit 320 pixels, so the file's name stays readable.
        fit_text_left(set ? m->toolchain_zip_path : "(none selected)", 320, shown, sizeof shown);
        colored_text(set ? theme.text : theme.text_muted, shown);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        // The button comes first in the condition so that it is drawn even when no picker is
        // installed; the null test then guards the call.
        if (ImGui::Button("Browse zip…##tc", ImVec2(128, 32)) && g_setup_pickers.toolchain_zip)
            g_setup_pickers.toolchain_zip(m);
        ImGui::PopStyleVar();
    }
    if (m->job_status[0]) {
        ImGui::Spacing();
        wrapped_text(theme.success, m->job_status, wrap);
    }
    if (m->launcher_message[0]) {
        ImGui::Spacing();
        wrapped_text(theme.warning, m->launcher_message, wrap);
    }
    ImGui::Dummy(ImVec2(0, 14));
    // Asked after the controls above, not at the top, or the button would lag one frame behind the
    // checkbox.
    bool ready = launcher_model_toolchain_ready(m) != 0;
    if (enabled_button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), ready))
        launcher_model_start_toolchain_install(m);
    // Names the two ways to enable the button, so it is left out once one of them is met.
    if (!ready) hover_tooltip("Enable automatic download or select a toolchain zip");
    // Keeps the cursor on the button row. The same call after Skip does so too, so whatever is
    // drawn after this page continues beside its last button.
    ImGui::SameLine();
    if (update) {
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain(m);
        hover_tooltip("Keep the installed toolchain for this session.", false);
        ImGui::SameLine();
    }
}

} // namespace tolvane
