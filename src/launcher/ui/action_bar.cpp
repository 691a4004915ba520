/*
 * Draws the strip of action buttons for the current view and handles a press of PLAY.
 * draw_action_bar places its controls by absolute position from one origin and finally moves the
 * cursor below the band, so what follows does not depend on which buttons were drawn. A press of
 * PLAY goes to action_bar_play, which runs its checks in order and, if they all pass, records
 * kActionPlay in the model; the game is not launched here. play_enabled decides whether the button
 * works, and the two reason functions are consulted only for the tooltip of a disabled button.
 */
#include "launcher/ui/action_bar.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/mod_commit_job.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/core/rom_patch.hpp"
#include "launcher/ui/game_file_request.hpp"
#include "launcher/ui/lobby_room.hpp"
#include "launcher/ui/netplay_footer.hpp"
#include "launcher/ui/themed_buttons.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/gamepad_navigation.hpp"
#include "menu/imgui_compat.hpp"

namespace tolvane {
namespace {

constexpr float kBandHeight = 70, kButtonHeight = 46, kPlayWidth = 210, kSecondaryWidth = 170;

// The two upper corners share one colour and the two lower ones another, so the shade changes only
// from top to bottom. Painting through the draw list leaves the layout cursor where it was, and
// draw_action_bar relies on that when it takes its origin afterwards.
void draw_band(const LauncherTheme& theme) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImU32 top = ImGui::GetColorU32(theme_color(theme.panel_bg, 0.4f)), bottom = ImGui::GetColorU32(theme_color(theme.panel_bg));
    draw->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + kBandHeight), top, top, bottom, bottom);
}

} // namespace

// A missing BIOS alone does not disable PLAY: the press is let through so that action_bar_play can
// raise the BIOS question.
bool play_enabled(const LauncherModel* m) {
    return launcher_model_content_ready(m) || launcher_model_play_needs_bios(m);
}

namespace {

// The disabled reasons in order; 0 when none of them applies.
int first_disabled_reason(const LauncherModel* m) {
    // These tests repeat those of play_disabled_reason in the same order. Change both together, or
    // the content note could take the place of an earlier reason. The caller only looks at whether
    // the result is 0.
    if (m->bios_label && *m->bios_label && launcher_model_bios_missing(m)) return 1;
    if (m->bios_step && !m->bios_ready) return 2;
    if (!m->has_content || std::strcmp(m->identified_as, "--") == 0) return 3;
    if (launcher_model_has_content_identity(m) && m->content_status != kContentVerified) return 4;
    if (m->job_running) return 5;
    return 0;
}

} // namespace

bool play_disabled_by_content_note(const LauncherModel* m, char* status, size_t cap) {
    // The status buffer is written only when the result is true, so the caller must not read it
    // otherwise.
    if (!m || first_disabled_reason(m) != 0 || !m->content_note[0]) return false;
    launcher_model_format_content_status(m, status, cap);
    return true;
}

bool action_bar_focus_shortcut() {
    const bool pressed = imgui_compat::key_pressed(ImGuiKey_Backspace) || gamepad_focus_pressed();
    // An empty id together with both "any" flags asks ImGui about every popup at every level, not
    // about one popup by name.
    return pressed && !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// The first matching reason wins, so the user is told about the BIOS before the content, and about
// the content before a running job. The last branch catches a disabled PLAY that none of the tests
// explains. The buffer is returned so that the call can stand directly as a tooltip argument.
const char* play_disabled_reason(const LauncherModel* m, char* out, size_t cap) {
    const char* noun = content_noun(m);
    if (m->bios_label && *m->bios_label && launcher_model_bios_missing(m))
        std::snprintf(out, cap, "Select the %s first", m->bios_label);
    else if (m->bios_step && !m->bios_ready)
        std::snprintf(out, cap, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    else if (!m->has_content || std::strcmp(m->identified_as, "--") == 0)
        std::snprintf(out, cap, "Select a valid %s first", noun);
    else if (launcher_model_has_content_identity(m) && m->content_status != kContentVerified)
        std::snprintf(out, cap, "Select a verified %s first", noun);
    else if (m->job_running)
        std::snprintf(out, cap, "Wait for the current setup job to finish");
    else
        std::snprintf(out, cap, "Select a valid %s first", noun);
    return out;
}

void action_bar_play(LauncherModel* m) {
    if (!m || !play_enabled(m)) return;
    if (launcher_model_play_needs_bios(m)) return launcher_model_show_bios_not_ready(m);
    if (!launcher_model_prepare_patched_rom(m)) {
        // When the patched ROM could not be prepared and patching is switched on, the user is
        // taken to the mods view; in either case the start ends here.
        if (m->offers_rom_patch && m->settings.rom_patch_enabled) launcher_model_set_view(m, kViewMods);
        return;
    }
    LauncherModCommitJob* job = g_launch_commit_job;
    // Any result other than kCommitStartGame ends this press without a play action.
    if (launcher_mod_commit_play(m, job) != kCommitStartGame) return;
    if (m->bios_step && (m->bios_check || m->bios_check_ex)) {
        // The BIOS file may have changed since it was chosen.
        launcher_model_verify_bios(m);
        // Readiness is read again after the check, not before it. On failure the BIOS message is
        // copied to mods_message and no play action is set.
        if (!m->bios_ready) {
            launcher_copy_text(m->mods_message, m->bios_message);
            return;
        }
    }
    m->launcher_action = kActionPlay;
}

void draw_action_bar(LauncherModel* m, const LauncherTheme& theme) {
    if (!m) return;
    draw_band(theme);
    // Centres the buttons in the band: (70 - 46) / 2 puts them 12 below its top.
    const float y0 = ImGui::GetCursorPosY() + (kBandHeight - kButtonHeight) / 2;
    const float x0 = ImGui::GetCursorPosX();
    const float right = ImGui::GetWindowContentRegionMax().x;
    if (m->view == kViewLobby || m->view == kViewNetplay) {
        if (m->view == kViewLobby) draw_room_bar(m, theme, x0, y0, right - x0);
        else draw_netplay_footer(m, theme, x0, y0, right - x0);
        // Takes the 12 off again and adds the full height, so the cursor ends exactly at the lower
        // edge of the band however much the footer drew.
        ImGui::SetCursorPos(ImVec2(x0, y0 - (kBandHeight - kButtonHeight) / 2 + kBandHeight));
        return;
    }
    if (m->view == kViewDashboard) {
        // The checkbox is lower than the buttons, so it is centred on their height: a frame 20
        // high starts 13 further down.
        ImGui::SetCursorPos(ImVec2(x0, y0 + (kButtonHeight - ImGui::GetFrameHeight()) / 2));
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_model_toggle_skip_launcher(m);
    } else if (m->view == kViewSettings && launcher_model_has_default_settings(m)) {
        ImGui::SetCursorPos(ImVec2(x0, y0 + 6));
        if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }

    // Laid out from the right edge: with right at 1000, PLAY starts at 790 and the second button
    // at 790 - 12 - 170 = 608.
    const float play_x = right - kPlayWidth, secondary_x = play_x - 12 - kSecondaryWidth;
    // Read once and used up by the first button drawn below, QUIT GAME or NETPLAY if present, else
    // PLAY. SetKeyboardFocusHere acts on the next item, so it must stay directly before its
    // button.
    bool focus = action_bar_focus_shortcut();
    if (m->game_running) {
        ImGui::SetCursorPos(ImVec2(secondary_x, y0));
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        if (ImGui::Button("QUIT GAME", ImVec2(kSecondaryWidth, kButtonHeight))) m->launcher_action = kActionQuit;
    } else if (m->netplay_offered && m->view <= kViewController) {
        ImGui::SetCursorPos(ImVec2(secondary_x, y0));
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        if (ImGui::Button("NETPLAY", ImVec2(kSecondaryWidth, kButtonHeight)))
            launcher_model_set_view(m, kViewNetplayMode);
    }
    if (m->view != kViewNetplayMode) {
        ImGui::SetCursorPos(ImVec2(play_x, y0));
        const bool enabled = play_enabled(m);
        if (focus) ImGui::SetKeyboardFocusHere();
        // RESUME is the same button and passes through the same checks in action_bar_play as a
        // first start.
        if (draw_big_button("##play", m->game_running ? "RESUME" : "PLAY", ImVec2(kPlayWidth, kButtonHeight), enabled,
                            true))
            action_bar_play(m);
        if (enabled) ImGui::SetItemDefaultFocus();
        char status[64];
        // Hover is asked of the last item, so nothing may be drawn between the button and this
        // test. The flag is needed because ImGui does not normally report a disabled item as
        // hovered. The empty branch means no tooltip.
        if (enabled || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        } else if (play_disabled_by_content_note(m, status, sizeof status)) {
            ImGui::BeginTooltip();
            // The note is wrapped at 32 times the font size, which is 512 pixels for a font of 16.
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
            ImGui::TextUnformatted(status);
            ImGui::TextUnformatted(m->content_note);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        } else {
            char reason[160];
            ImGui::SetTooltip("%s", play_disabled_reason(m, reason, sizeof reason));
        }
    }
    ImGui::SetCursorPos(ImVec2(x0, y0 - (kBandHeight - kButtonHeight) / 2 + kBandHeight));
}

} // namespace tolvane
