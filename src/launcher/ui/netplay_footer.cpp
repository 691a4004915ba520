/*
 * Draws the lobby list's action bar, as four buttons when the band is wide enough and otherwise as
 * a popup menu with the same actions. The buttons mostly set open flags or call the lobby code,
 * and the dialogs are drawn elsewhere from those flags. For automatch, the host's answers are read
 * once into an AutomatchFrame, and label, enabled state, tooltip and click all work from that one
 * copy, so they cannot disagree within a frame.
 */
#include "launcher/ui/netplay_footer.hpp"

#include <imgui.h>

#include <cstdio>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/automatch.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/host_lobby.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/lobby_list.hpp"
#include "launcher/ui/themed_buttons.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

constexpr float kButtonHeight = 46;
constexpr const char* kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

// A query the host's table does not provide counts as 0.
int word(int32_t (*f)(void*), const LauncherNetplayTable* t) { return f ? f(t->context) : 0; }

// Fills the field from the host before raising the flag, so the dialog opens on the URL in use and
// not on text left from earlier.
void open_network_settings(LauncherModel* m, LauncherNetplayTable* t) {
    const char* url = t->lobby_server_url ? t->lobby_server_url(t->context) : nullptr;
    launcher_copy_text(m->netplay_pages.lobby_server_url, url ? url : "");
    m->netplay_pages.network_settings_open = 1;
}

// Mode 1 is LAN / Direct IP; going online sets 2.
bool lan_mode(const LauncherModel* m) { return m->netplay_pages.netplay_mode == 1; }

// The first three buttons end at x + 500 and the last is set against the right edge. At the
// minimum width of 708 it starts at x + 518, which leaves an 18 pixel gap.
void draw_full(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* t, float x, float y, float width) {
    ImGui::SetCursorPos(ImVec2(x, y));
    if (draw_big_button("##np_host", "Host Lobby", ImVec2(190, kButtonHeight), true, false)) netplay_open_host_dialog(m);
    ImGui::SetCursorPos(ImVec2(x + 200, y));
    if (ImGui::Button("Network Settings", ImVec2(170, kButtonHeight))) open_network_settings(m, t);
    ImGui::SetCursorPos(ImVec2(x + 380, y));
    if (ImGui::Button("Refresh", ImVec2(120, kButtonHeight))) netplay_restart_lobby_list(m);
    hover_tooltip(kRefreshTip, false);
    ImGui::SetCursorPos(ImVec2(x + width - 190, y));
    if (lan_mode(m)) {
        if (ImGui::Button("Join Direct", ImVec2(190, kButtonHeight))) m->netplay_pages.join_direct_open = 1;
        return;
    }
    const AutomatchFrame a = automatch_frame(m);
    char label[80];
    automatch_label(a, label, sizeof label);
    // Stays clickable while queued, because that click leaves the queue; only an offered or
    // accepted match, or a server without automatch, disables it.
    if (draw_big_button("##np_automatch", label, ImVec2(190, kButtonHeight), a.offered && !a.match_offered(), false))
        automatch_action(m, a);
    // ImGui reports the rectangle of the last item, so it is read before anything else is
    // submitted.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    hover_tooltip(automatch_tooltip(a));
    if (a.state == 1) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, "%d waiting", a.waiting);
        const ImVec2 size = ImGui::CalcTextSize(waiting);
        // Written straight to the draw list, centred and 2 pixels above the button's bottom edge,
        // so it takes no layout space.
        ImGui::GetWindowDrawList()->AddText(ImVec2((min.x + max.x - size.x) / 2, max.y - size.y - 2),
                                            ImGui::GetColorU32(theme_color(theme.text_muted)), waiting);
    }
}

// The child has a fixed height and scrolls if the entries do not fit. BeginPopup is false while
// the menu is closed, and EndPopup must then not be called.
void draw_menu(LauncherModel* m, LauncherNetplayTable* t, float x, float y) {
    ImGui::SetCursorPos(ImVec2(x, y));
    if (ImGui::Button("Actions##np_footer", ImVec2(160, kButtonHeight))) ImGui::OpenPopup("##netplay_footer_menu");
    if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
    ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
    if (ImGui::Selectable("Host Lobby")) netplay_open_host_dialog(m);
    if (ImGui::Selectable("Network Settings")) open_network_settings(m, t);
    if (ImGui::Selectable("Refresh")) netplay_restart_lobby_list(m);
    hover_tooltip(kRefreshTip, false);
    if (lan_mode(m)) {
        if (ImGui::Selectable("Join Direct")) m->netplay_pages.join_direct_open = 1;
    } else {
        const AutomatchFrame a = automatch_frame(m);
        char label[80];
        automatch_label(a, label, sizeof label);
        const bool enabled = a.offered && !a.match_offered();
        if (ImGui::Selectable(label, false, enabled ? 0 : ImGuiSelectableFlags_Disabled)) automatch_action(m, a);
        hover_tooltip(automatch_tooltip(a));
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

} // namespace

// Without a table or its automatch_offered entry the defaults are returned, so supported stays
// false and the button is disabled.
AutomatchFrame automatch_frame(const LauncherModel* m) {
    AutomatchFrame a;
    const LauncherNetplayTable* t = table_of(m);
    if (!t || !t->automatch_offered) return a;
    a.supported = true;
    a.offered = t->automatch_offered(t->context) != 0;
    a.state = word(t->automatch_state, t);
    a.waiting = word(t->queue_waiting, t);
    a.seconds = word(t->queue_seconds, t);
    return a;
}

void automatch_label(const AutomatchFrame& a, char* out, size_t size) {
    char text[64];
    if (a.state == 1) {
        // Negative seconds count as 0. 75 seconds gives "1:15", and minutes run on past the hour,
        // so 3600 gives "60:00".
        const int s = a.seconds < 0 ? 0 : a.seconds;
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", "Queued", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", "Automatch");
    }
    emoji_encode_text(text, out, size);
}

// The order matters: an unsupported frame also has offered false, so it must be tested first to
// get its own text.
const char* automatch_tooltip(const AutomatchFrame& a) {
    if (!a.supported) return "This build has no automatch support yet";
    if (!a.offered) return "This lobby server does not offer automatch";
    if (a.match_offered()) return "Answer the match offer to continue";
    if (a.state == 1)
        return a.waiting < 1 ? "Nobody else is waiting yet - click to leave"
                             : "Others are waiting in this queue - click to leave";
    return "Queue for a match against anyone else waiting";
}

// Does not look at offered or match_offered itself; both callers disable their control in those
// cases.
void automatch_action(LauncherModel* m, const AutomatchFrame& a) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    if (a.state == 1) {
        if (t->leave_queue) t->leave_queue(t->context);
        return;
    }
    // With one queue, none, or no queue_count entry there is nothing to pick, and the empty name
    // is passed.
    if (t->queue_count && t->queue_count(t->context) > 1) m->netplay_pages.automatch_open = 1;
    else netplay_join_automatch(m, "");
}

void draw_netplay_footer(LauncherModel* m, const LauncherTheme& theme, float x, float y, float width) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    if (width >= kNetplayFooterFullWidth) draw_full(m, theme, t, x, y, width);
    else draw_menu(m, t, x, y);
}

} // namespace tolvane
