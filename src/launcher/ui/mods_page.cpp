/*
 * Lays out the mods page from top to bottom: an optional ROM patch panel, a list of packages that
 * failed to load, then either the features view or the packages view. Everything is redrawn from
 * the model each frame, and the chosen view is kept there in mods_show_packages. Without a mod
 * table the page ends after the patch panel.
 */
#include "launcher/ui/mods_page.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/mod_features_page.hpp"
#include "launcher/ui/mod_packages_page.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {
namespace {

void draw_rom_patch(LauncherModel* m, const LauncherTheme& theme) {
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    draw_section_header("ROM PATCH");
    // The checkbox edits a local copy; the setting itself changes only through the toggle call.
    bool enabled = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(launcher_text("Enable ROM patch"), &enabled)) launcher_model_toggle_rom_patch(m);
    // Leaves room for the two buttons and the gap between them: with 500 available, the offset is
    // 500 - 95 - 70 - 8 = 327.
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
    // A null path leaves the current patch alone. The callback holds the bare model pointer, so
    // the model must outlive the request.
    if (ImGui::Button(launcher_text("Browse..."), ImVec2(95, 28)))
        pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* path) {
            if (path) launcher_model_set_rom_patch_path(m, path);
        });
    ImGui::SameLine(0, 8);
    if (enabled_button(launcher_text("Clear"), ImVec2(70, 28), m->settings.rom_patch_path[0] != 0))
        launcher_model_clear_rom_patch(m);
    const char* path = m->settings.rom_patch_path[0] ? m->settings.rom_patch_path : launcher_text("No patch selected");
    char shown[384];
    // The path may be shortened to fit the row, so the tooltip below carries it in full.
    fit_text_left(path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    colored_text(theme.text_muted, shown);
    if (m->settings.rom_patch_path[0]) hover_tooltip(m->settings.rom_patch_path, false);
    if (m->rom_patch_message[0]) colored_text(theme.accent, m->rom_patch_message);
    ImGui::EndChild();
}

void draw_failed_packages(const ModServiceTable* t, const LauncherTheme& theme) {
    // Both table functions are optional, and the list is left out unless both are present.
    if (!t->failed_package_count || !t->get_failed_package) return;
    const int32_t count = t->failed_package_count(t->context);
    if (count <= 0) return;
    char title[128];
    // The translated text serves as the format string, so a translation must keep exactly one %d.
    std::snprintf(title, sizeof title,
                  launcher_text(count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"),
                  count);
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        colored_text(theme.text_muted, launcher_text("These are not installed. Fix the manifest and restart, or run: redozo "
                                                "validate <path>"));
        for (int32_t j = 0; j < count; ++j) {
            ModLoadFailureInfo info{};
            if (!t->get_failed_package(t->context, j, &info)) continue;
            // The table fills these arrays, so the last byte of each is forced to zero to make
            // printing stop inside them.
            info.detail[sizeof info.detail - 1] = info.summary[sizeof info.summary - 1] = 0;
            ImGui::PushID(j);
            colored_text(theme.warning, info.summary);
            // Passed through "%s" so that a percent sign in the detail is not read as a format.
            if (info.detail[0]) ImGui::TextWrapped("%s", info.detail);
            ImGui::Spacing();
            ImGui::PopID();
        }
    }
    ImGui::Separator();
    ImGui::Spacing();
}

} // namespace

void draw_mods_page(LauncherModel* m, const LauncherTheme& theme) {
    if (!m) return;
    if (m->offers_rom_patch) {
        draw_rom_patch(m, theme);
        if (!m->mod_table) return;
        ImGui::Dummy(ImVec2(0, 8));
    }
    const ModServiceTable* t = m->mod_table;
    if (!t) return;
    draw_failed_packages(t, theme);
    // Without feature mode there is no choice to offer, so the flag is set to match the only view
    // drawn.
    if (!mod_table_feature_mode(t)) {
        m->mods_show_packages = 1;
        draw_mod_packages(m, theme);
        return;
    }
    // The flag is read again below, so a click switches the view within the same frame.
    if (ImGui::RadioButton(launcher_text("Features"), !m->mods_show_packages)) m->mods_show_packages = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(launcher_text("Installed packages"), m->mods_show_packages != 0)) m->mods_show_packages = 1;
    ImGui::Spacing();
    if (m->mods_show_packages) draw_mod_packages(m, theme);
    else draw_mod_features(m, theme);
}

} // namespace tolvane
