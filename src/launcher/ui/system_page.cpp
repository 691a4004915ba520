#include "launcher/ui/system_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/child_window.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/game_file_request.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "menu/imgui_compat.hpp"

namespace tolvane {
namespace {

// Gives an empty string when the model, its profile or the id is null, so callers can use strcmp
// without checks.
const char* profile_id(const LauncherModel* m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }

// Asks about the item drawn last, so it must directly follow its button. ImGui does not count a
// disabled item as hovered unless also_disabled adds the flag.
void tooltip(const char* text, bool also_disabled = false) {
    if (ImGui::IsItemHovered(also_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", text);
}

bool fitted_button(const char* label, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    bool clicked = ImGui::Button(label, ImVec2(0, 34));
    if (!enabled) ImGui::EndDisabled();
    return clicked && enabled;
}

// The value text and a button flush with the right edge, on one row; a long
// value keeps its tail, so a path still shows the file's name.
bool value_and_button(const LauncherTheme& theme, const char* value, const ImVec4& value_color, const char* button,
                      float button_width) {
    // The width is measured here, after the caller's "BIOS" label and SameLine, so it is what
    // remains of the row for value and button together.
    const std::string shown = fit_bios_value(value, ImGui::GetContentRegionAvail().x, button_width, theme);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(value_color, "%s", shown.c_str());
    // SameLine counts its offset from the window's left edge, hence the window's content maximum
    // and not the width still free.
    float x = ImGui::GetWindowContentRegionMax().x - button_width;
    ImGui::SameLine(x);
    return ImGui::Button(button, ImVec2(button_width, 34));
}

void host_named_variant(LauncherModel* m, const LauncherTheme& theme) {
    const char* path = m->settings.bios_path;
    // An explicit path wins; without one, a ready BIOS must have been found by the automatic
    // search.
    const char* value = path[0] ? path : m->bios_ready ? "Found automatically" : "Not selected";
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_text("BIOS"));
    ImGui::SameLine();
    // Static, so the characters stay in place after this function returns; the next press
    // overwrites them.
    static char title[160];
    if (value_and_button(theme, value, theme_color(path[0] ? theme.text : theme.text_muted), "Select BIOS...", 120)) {
        std::snprintf(title, sizeof title, "Select %s", m->bios_label);
        request_bios_picker(m, title, false);
    }
    char status[300];
    // The model's own message comes first. Otherwise the line is built from the label: "X OK" when
    // ready, "X required" when not.
    if (m->bios_message[0]) launcher_copy_text(status, m->bios_message);
    else std::snprintf(status, sizeof status, "%s %s", m->bios_label, m->bios_ready ? "OK" : "required");
    // A refused pick turns the line to the warning colour even while an earlier BIOS is still
    // ready.
    const bool good = m->bios_ready && !m->bios_rejected;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(good ? theme.success : theme.warning));
    ImGui::TextWrapped("%s", status);
    ImGui::PopStyleColor();
    if (path[0]) {
        if (fitted_button(launcher_text("Clear"))) launcher_model_set_bios_path(m, "");
        char tip[300];
        std::snprintf(tip, sizeof tip,
                      "Forget this file and look for %s automatically (beside the game, then in bios/).",
                      m->bios_label);
        tooltip(tip);
    }
}

// The host's profile-guided FMV build, offered beside the open BIOS.
void draw_fmv_optimize_block(LauncherModel* m, const LauncherTheme& theme, float value_x) {
    // Hosts without this feature get nothing, not even the spacing.
    if (!m->pgo_optimize) return;
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::SetCursorPosX(value_x);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme.text_muted), "%s",
                       launcher_text("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                     "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::SetCursorPosX(value_x);
    // Needs content with a path, a size text other than the "--" placeholder, and no job running,
    // so a second build cannot be started from here.
    const bool ready = m->has_content && m->content_path[0] && std::strcmp(m->content_size_text, "--") != 0 &&
                       !m->job_running;
    if (fitted_button(launcher_text("Optimize FMV Playback"), ready)) launcher_model_request_fmv_optimize(m);
    // The running job is tested before the missing disc, so its reason is the one shown when both
    // apply. The final true lets a disabled button explain itself.
    tooltip(ready            ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                               "generated C (no setup wizard)."
            : m->job_running ? "A build job is already running."
                             : "Select a disc image first.",
            true);
}

// Three cases share this row: "psx" ends in the open BIOS button and the FMV block, "gba" demands
// a retail file when no path is set, and other ids fall back to the OpenBIOS text. value_x is
// taken after the label so that the lines below align with the value.
void profile_variant(LauncherModel* m, const LauncherTheme& theme) {
    const char* id = profile_id(m);
    const bool gba = std::strcmp(id, "gba") == 0, psx = std::strcmp(id, "psx") == 0;
    const char* path = m->settings.bios_path;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_text("BIOS"));
    ImGui::SameLine();
    const float value_x = ImGui::GetCursorPosX();
    const char* value = path[0] ? path : gba ? "Retail GBA BIOS required" : "OpenBIOS";
    if (value_and_button(theme, value, theme_color(path[0] ? theme.text : theme.text_muted), launcher_text("Browse"), 96))
        request_bios_picker(m, bios_picker_title(m), false);
    // A refused pick leaves the path as it was; without its reason the
    // refusal would go unseen.
    if (m->bios_rejected && m->bios_message[0]) {
        ImGui::SetCursorPosX(value_x);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.warning));
        ImGui::TextWrapped("%s", m->bios_message);
        ImGui::PopStyleColor();
    }
    // This program's own BIOS file, when the host has one.
    const char* own = launcher_model_builtin_bios_path(m);
    // With no BIOS of the program's own and no path chosen, there is nothing to switch to or
    // clear.
    if (!psx && !own[0] && !path[0]) return;
    ImGui::SetCursorPosX(value_x);
    if (psx) {
        // own can be empty here, as the check above lets "psx" through without it; the press then
        // makes the same call as Clear.
        if (fitted_button("Use OpenBIOS", path[0] != 0)) launcher_model_set_bios_path(m, own);
        tooltip(path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.", true);
        draw_fmv_optimize_block(m, theme, value_x);
        return;
    }
    if (own[0]) {
        const bool chosen = launcher_text_equal(path, own);
        if (fitted_button("Use OpenBIOS", !chosen)) launcher_model_set_bios_path(m, own);
        tooltip(chosen ? "The open BIOS of this program is selected."
                       : "Use the open BIOS that comes with this program; its BIOS services are emulated.",
                true);
        // Without a chosen path there is nothing to clear, so the row ends after one button.
        if (!path[0]) return;
        ImGui::SameLine();
    }
    if (fitted_button(launcher_text("Clear"))) launcher_model_set_bios_path(m, "");
    tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                : "Stop using this BIOS and go back to the one included with this build.");
}

} // namespace

std::string fit_bios_value(const char* value, float available, float button_width, const LauncherTheme& theme) {
    char out[640];
    // Subtracts the button and one gap: 500 available, a button of 96 and a spacing of 8 leave
    // 396. The floor of 50 keeps some text, and a positive width, in a very narrow window.
    fit_text_left(value, std::max(50.0f, available - button_width - theme.spacing_s), out, sizeof out);
    return out;
}

const char* bios_picker_title(const LauncherModel* m) {
    return std::strcmp(profile_id(m), "gba") == 0 ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file";
}

bool system_page_available(const LauncherModel* m) { return launcher_model_bios_unverified(m) != 0; }

void draw_system_page(LauncherModel* m, const LauncherTheme& theme) {
    // A bordered section that grows with its content.
    begin_child_window("system", ImVec2(0, 0), kChildBorders | kChildAutoResizeY);
    draw_system_controls(m, theme);
    end_child_window();
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& theme) {
    if (!m) return;
    draw_section_header("SYSTEM");
    // Pushed and popped around both variants, so the early returns in profile_variant cannot leave
    // the style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    if (m->bios_label) host_named_variant(m, theme);
    else profile_variant(m, theme);
    ImGui::PopStyleVar();
}

void request_bios_picker(LauncherModel* m, const char* title, bool embedded) {
    FileRequest request;
    request.kind = kFileRequestOpen;
    request.title = title && *title ? title : "Select BIOS file";
    // The host's patterns replace the default pair; null entries in its list are skipped.
    if (m && m->bios_patterns && m->bios_pattern_count > 0) {
        for (int32_t i = 0; i < m->bios_pattern_count; ++i)
            if (m->bios_patterns[i]) request.patterns.push_back(m->bios_patterns[i]);
        request.description = "BIOS image";  // the host names no description of its own
    } else {
        request.patterns = {"*.bin", "*.rom"};
        request.description = "BIOS image (.bin .rom)";
    }
    // Starts from the BIOS in use, when there is one.
    if (m && m->settings.bios_path[0]) request.start_path = m->settings.bios_path;
    request.embedded = embedded;
    // The callback keeps the bare model pointer, so the model must outlive the request. A null
    // path leaves the BIOS as it was.
    request.callback = [m](const char* path) {
        if (path) launcher_model_set_bios_path(m, path);
    };
    run_file_request(m, std::move(request));
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int64_t count,
                        const char* description, bool embedded) {
    FileRequest request;
    // The title, patterns and start values are left to the shared builder; the callback is set
    // afterwards, and must be in place before the request is moved away below.
    build_game_file_request(&request, m, title, patterns, count, description, embedded);
    request.callback = [m](const char* path) {
        if (path) launcher_model_set_content(m, path);
    };
    run_file_request(m, std::move(request));
}

} // namespace tolvane
