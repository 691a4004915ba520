/*
 * Draws the player popup and the report dialog, and passes the blocked ids on to the netplay
 * table. The menu changes the moderation list directly, but a report takes two steps: the menu
 * fills the report fields in netplay_pages and raises report_open, and the dialog then draws from
 * those fields until it is cancelled or send_report succeeds. The push function compares the
 * exported ids with the last text it handed over, so it can be called repeatedly and passes on
 * changes only.
 */
#include "launcher/ui/moderation_menu.hpp"

#include <imgui.h>

#include <cstring>
#include <string>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// `shown` is the text in the combo box, while `key` is what goes out with the report, so wording
// can change without altering what is sent.
struct Reason {
    const char* shown;
    const char* key;
};
constexpr Reason kReasons[] = {{"Harassment", "harassment"},         {"Hate speech", "hate_speech"},
                               {"Threats", "threats"},               {"Sexual content", "sexual_content"},
                               {"Spam", "spam"},                     {"Cheating claim", "cheating_claim"},
                               {"Something else", "other"}};
constexpr int kReasonCount = int(sizeof kReasons / sizeof kReasons[0]);

constexpr size_t kBlockedIdsSize = 10496;
// The text last handed over, meaningful only while g_pushed is true. It has the same size as the
// export buffer, so the copy and the comparison cover the full text.
char g_pushed_ids[kBlockedIdsSize];
bool g_pushed = false;

} // namespace

void draw_player_context_menu(LauncherModel* m, const LauncherTheme& theme, const char* account_id, const char* name,
                              const char* message_id) {
    LauncherNetplayPages& n = m->netplay_pages;
    // The popup belongs to the item drawn just before this call, so call it right after drawing
    // the name. The popup id is fixed, so rows in a list need their own ImGui id scope.
    if (n.netplay_mode != 2 || !ImGui::BeginPopupContextItem("##player_menu")) return;
    const char* shown = name && *name ? name : "Player";
    char title[96];
    // Only the drawn title is encoded; the moderation list and the report receive the plain name.
    emoji_encode_text(shown, title, sizeof title);
    ImGui::TextUnformatted(title);
    ImGui::Separator();
    // The list is keyed by account id, so without one there is nothing to store. The popup was
    // begun successfully, so it must be ended before this return.
    if (!account_id || !*account_id) {
        colored_text(theme.text_muted, "Signed-out players cannot be ignored:");
        colored_text(theme.text_muted, "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    int state = moderation_state(account_id);
    // Ticked for a blocked player as well, but disabled then, so a click here cannot turn a block
    // into a mere ignore. Otherwise it toggles between none and ignored.
    if (ImGui::MenuItem("Ignore Player", nullptr, state != kModerationNone, state != kModerationBlocked))
        moderation_set(account_id, shown, state == kModerationNone ? kModerationIgnored : kModerationNone);
    hover_tooltip(state == kModerationBlocked ? "Already blocked, which includes this"
                                              : "Hide their chat. They can still be in your lobby.");
    // Blocking replaces an ignore, since an entry holds a single state; unblocking then goes to
    // none, not back to ignored.
    if (ImGui::MenuItem("Block Player", nullptr, state == kModerationBlocked))
        moderation_set(account_id, shown, state == kModerationBlocked ? kModerationNone : kModerationBlocked);
    hover_tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    LauncherNetplayTable* t = table_of(m);
    if (t && message_id && *message_id && t->report_message) {
        ImGui::Separator();
        if (ImGui::MenuItem("Report Message...")) {
            // Copied because the dialog is drawn in later frames, after this popup and its
            // arguments are gone. The note, reason and error are reset so nothing carries over
            // from an earlier report.
            launcher_copy_text(n.report_message_id, message_id);
            launcher_copy_text(n.report_target, shown);
            n.report_note[0] = 0;
            n.report_reason = 0;
            n.report_error[0] = 0;
            n.report_open = 1;
        }
        hover_tooltip("Send this line to the server's moderation queue. The server records what IT relayed, not text "
                      "from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list...")) n.moderation_list_open = 1;
    ImGui::EndPopup();
}

bool send_report(LauncherModel* m) {
    LauncherNetplayTable* t = table_of(m);
    LauncherNetplayPages& n = m->netplay_pages;
    if (!t || !t->report_message || !n.report_message_id[0]) return false;
    if (n.report_reason < 0 || n.report_reason >= kReasonCount) n.report_reason = 0;
    // A nonzero result means failure: report_open stays set, so the dialog remains with the note
    // intact and shows the error.
    if (t->report_message(t->context, n.report_message_id, 1, kReasons[n.report_reason].key, n.report_note)) {
        launcher_copy_text(n.report_error, "Could not send the report. Are you still connected?");
        return false;
    }
    n.report_open = 0;
    launcher_copy_text(m->netplay_status, "Report sent to the moderation queue.");
    return true;
}

void draw_report_modal(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayPages& n = m->netplay_pages;
    if (!n.report_open) return;
    // Requested in every frame while report_open is set, so the flag decides whether the dialog
    // exists. Closing the popup without clearing the flag would bring it back in the next frame.
    ImGui::OpenPopup("Report Message");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Reporting a message from");
    ImGui::SameLine();
    char target[96];
    emoji_encode_text(n.report_target, target, sizeof target);
    ImGui::TextUnformatted(target);
    // The index must be in range before it picks the preview text below.
    if (n.report_reason < 0 || n.report_reason >= kReasonCount) n.report_reason = 0;
    ImGui::TextUnformatted("Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", kReasons[n.report_reason].shown)) {
        for (int i = 0; i < kReasonCount; ++i)
            if (ImGui::Selectable(kReasons[i].shown, i == n.report_reason)) n.report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted("Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", n.report_note, sizeof n.report_note);
    wrapped_text(theme.text_muted,
                 "The server already has the message and records its own copy, along with a little of the "
                 "conversation around it. Nothing is sent from here except the reason and your note.",
                 ImGui::GetCursorPosX() + 460);
    if (n.report_error[0]) colored_text(theme.warning, n.report_error);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        n.report_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    LauncherNetplayTable* t = table_of(m);
    // The same conditions that send_report checks, so the button is enabled only when a report can
    // be attempted.
    bool enabled = t && t->report_message && n.report_message_id[0];
    if (enabled_button("Send Report", ImVec2(150, 0), enabled) && send_report(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void netplay_push_blocked_ids(LauncherModel* m) {
    LauncherNetplayTable* t = table_of(m);
    if (!t || !t->set_blocked_ids) return;
    // Forgetting the push while disconnected makes the next connection receive the list even if it
    // has not changed.
    if (!t->connected || !t->connected(t->context)) {
        g_pushed = false;
        return;
    }
    static char ids[kBlockedIdsSize];
    moderation_export_blocked(ids, sizeof ids);
    // Equal text alone does not prove that this connection has the list, hence the flag; with it,
    // even an empty list is handed over once per connection.
    if (g_pushed && !std::strcmp(ids, g_pushed_ids)) return;
    launcher_copy_text(g_pushed_ids, ids);
    g_pushed = true;
    t->set_blocked_ids(t->context, ids);
}

} // namespace tolvane
