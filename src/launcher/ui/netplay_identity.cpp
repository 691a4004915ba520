/*
 * Decides which name other players see and draws the controls that change it. Editing works on a
 * separate buffer: open_player_name_editor fills it, the modal edits it, and player_name_save or
 * player_name_cancel ends it. Save either gives the name to the signed-in account or stores it as
 * the guest name in the settings. The modal is opened by player_name_open, so that flag must be
 * cleared along with closing the popup, or the next frame would open it again.
 */
#include "launcher/ui/netplay_identity.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/child_window.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";

// Gives -1 when sign-in cannot be used, which keeps that case apart from the host's own state 0. A
// result of 0 or more also proves that the table exists, which the modal relies on.
int sign_in_state(const LauncherNetplayTable* t) {
    bool usable = t && t->sign_in_state && t->sign_in_offered && t->sign_in_offered(t->context);
    return usable ? t->sign_in_state(t->context) : -1;
}

// Clears the error too, so it does not greet the player the next time. The ImGui popup itself is
// closed by the modal.
void close_dialog(LauncherModel* m) {
    m->netplay_pages.player_name_open = 0;
    m->netplay_pages.player_name_error[0] = 0;
}

} // namespace

// The account name counts only in state 2 and only if it is not empty. Otherwise the stored player
// name is returned, which may itself be empty.
std::string netplay_display_name(const LauncherModel* m) {
    const LauncherNetplayTable* t = table_of(m);
    if (t && t->sign_in_state && t->account_name && t->sign_in_state(t->context) == 2) {
        const char* account = t->account_name(t->context);
        if (account && *account) return account;
    }
    return m->settings.player_name;
}

void open_player_name_editor(LauncherModel* m) {
    launcher_copy_text(m->player_name_edit, netplay_display_name(m).c_str());
    m->netplay_pages.player_name_error[0] = 0;
    m->netplay_pages.player_name_open = 1;
}

// The host's name check runs before anything is stored, so a rejected name leaves the settings,
// the account and the lobby name as they were.
bool player_name_save(LauncherModel* m, const char* name) {
    if (!name || !*name) return false;
    LauncherNetplayTable* t = table_of(m);
    LauncherNetplayPages& n = m->netplay_pages;
    if (t && t->name_rejected && t->name_rejected(t->context, name)) {
        launcher_copy_text(n.player_name_error, kNameRejected);
        return false;
    }
    if (sign_in_state(t) == 2) {
        // A nonzero result means the account refused the name. The error is shown and the dialog
        // stays open.
        if (t->set_account_name && t->set_account_name(t->context, name)) {
            launcher_copy_text(n.player_name_error, kNameRejected);
            return false;
        }
        // For a signed-in player the guest name in the settings and the lobby name are left alone.
        if (t->set_player_name) t->set_player_name(t->context, name);
        close_dialog(m);
        return true;
    }
    // Built from the old name, so it has to come before the new one is stored. It has the size of
    // lobby_name, so a long default is cut at the same place and still compares equal.
    char old_default[sizeof m->lobby_name];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
    // Only an empty or untouched default lobby name follows the rename. Going from "Fox" to "Owl"
    // turns "Fox's Lobby" into "Owl's Lobby", while "Late games" is kept.
    bool default_lobby = !m->lobby_name[0] || !std::strcmp(m->lobby_name, old_default);
    launcher_copy_text(m->settings.player_name, name);
    if (default_lobby)
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", netplay_display_name(m).c_str());
    if (t && t->set_player_name) t->set_player_name(t->context, m->settings.player_name);
    close_dialog(m);
    return true;
}

// Restores the edit buffer from the name in force. If there is none, the player cannot stay in
// netplay and is sent to the dashboard.
void player_name_cancel(LauncherModel* m) {
    std::string name = netplay_display_name(m);
    launcher_copy_text(m->player_name_edit, name.c_str());
    close_dialog(m);
    if (name.empty()) {
        m->netplay_pages.player_name_prompted = 0;
        launcher_model_set_view(m, kViewDashboard);
    }
}

void draw_player_name_modal(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayPages& n = m->netplay_pages;
    if (!n.player_name_open) return;
    // Repeated in each frame while the flag is set; the flag, not ImGui, decides whether the
    // dialog is wanted.
    ImGui::OpenPopup("Player Name");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    LauncherNetplayTable* t = table_of(m);
    int state = sign_in_state(t);
    float wrap = ImGui::GetCursorPosX() + 360;
    const char* label = "Player name";
    // State 2 is signed in, 1 is waiting for the browser, and 0 or 3 offer the sign-in. At -1 the
    // whole block is skipped and only the name field remains.
    if (state == 2) {
        colored_text(theme.text_muted, "Signed in as");
        ImGui::SameLine(0, 6);
        const char* account = t->account_name ? t->account_name(t->context) : nullptr;
        char shown[128];
        emoji_encode_text(account && *account ? account : "Signed in", shown, sizeof shown);
        colored_text(theme.success, shown);
        const char* handle = t->account_handle ? t->account_handle(t->context) : nullptr;
        if (handle && *handle) {
            ImGui::SameLine(0, 6);
            ImGui::TextColored(theme_color(theme.text_muted), "@%s", handle);
        }
        if (ImGui::Button("Sign out", ImVec2(120, 0)) && t->sign_out) {
            t->sign_out(t->context);
            // An error about the account's name no longer applies after signing out.
            n.player_name_error[0] = 0;
        }
        ImGui::Separator();
        label = "Display name (other players see this)";
    } else if (state == 1) {
        colored_text(theme.url_text, "Waiting for Discord…");
        wrapped_text(theme.text, "Finish signing in on the page that opened in your browser, then come back here.", wrap);
        ImGui::Separator();
    } else if (state >= 0) {
        wrapped_text(theme.text,
                     "Sign in with Discord so your name is yours across sessions. Optional — you can play as a guest.",
                     wrap);
        if (ImGui::Button("Sign in with Discord", ImVec2(200, 0)) && t->start_sign_in) {
            // Here a nonzero result means the sign-in could not start. The host's reason is shown
            // if it has one, else a general text.
            if (t->start_sign_in(t->context)) {
                const char* why = t->sign_in_error ? t->sign_in_error(t->context) : nullptr;
                launcher_copy_text(n.player_name_error, why && *why ? why : "Could not start the sign-in.");
            } else {
                n.player_name_error[0] = 0;
            }
        }
        const char* error = state == 3 && t->sign_in_error ? t->sign_in_error(t->context) : nullptr;
        if (error && *error) wrapped_text(theme.warning, error, wrap);
        ImGui::Separator();
    }
    ImGui::TextUnformatted(label);
    ImGui::SetNextItemWidth(320);
    bool enter = ImGui::InputText("##player_name", m->player_name_edit, sizeof m->player_name_edit,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    // Refers to the input just above, so no item may come between them. The first edit removes the
    // old error, which would otherwise seem to judge the new text.
    if (ImGui::IsItemEdited()) n.player_name_error[0] = 0;
    else if (n.player_name_error[0]) wrapped_text(theme.warning, n.player_name_error, ImGui::GetCursorPosX() + 320);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        player_name_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    bool save = enabled_button("Save", ImVec2(120, 0), m->player_name_edit[0] != 0);
    // Enter bypasses the greyed-out button, so the empty check is made again. The popup closes
    // only if the save succeeds.
    if ((save || enter) && m->player_name_edit[0] && player_name_save(m, m->player_name_edit)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Edits identity_text in the settings directly, with no Save step; it is a separate field from
// player_name. The host's identity_name is shown below when it is set.
void draw_identity_section(LauncherModel* m, const LauncherTheme& theme) {
    begin_child_window("identity", ImVec2(0, 0), kChildBorders | kChildAutoResizeY);
    draw_section_header("ONLINE");
    draw_row_label("Player name", theme);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##identity_name", launcher_text("console default"), m->settings.identity_text,
                             sizeof m->settings.identity_text);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_text("The name other players see online (the console nickname). Leave empty "
                                              "for the default."));
    if (m->identity_name && *m->identity_name) {
        ImGui::Dummy(ImVec2(0, 4));
        wrapped_text(theme.text_muted, m->identity_name, ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    }
    end_child_window();
}

// Draws nothing when there is no choice to make. The selection is written through the reference
// straight into the settings.
void draw_netplay_view_combo(LauncherModel* m) {
    if (m->netplay_view_count <= 1) return;
    int32_t& view = m->settings.netplay_view;
    // A stored index can lie outside the current list; the preview is then blank and the setting
    // keeps its value until an entry is picked.
    const char* preview = view >= 0 && view < m->netplay_view_count ? m->netplay_view_names[view] : "";
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo(launcher_text("Your display##netplay_view"), preview)) {
        for (int32_t i = 0; i < m->netplay_view_count; ++i)
            if (ImGui::Selectable(m->netplay_view_names[i] ? m->netplay_view_names[i] : "", i == view)) view = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_text("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

} // namespace tolvane
