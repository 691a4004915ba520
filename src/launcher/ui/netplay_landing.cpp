/*
 * Draws the page where the player chooses between LAN and online play, and sets the mode and view
 * to match. The online card depends on the host's sign-in: without it the card leads straight to
 * the lobbies as a guest, with it the card leads there only once signed in, and otherwise to the
 * sign-in page. While a saved sign-in is being checked the card is held back for up to five
 * seconds, timed across frames by g_waiting_since.
 */
#include "launcher/ui/netplay_landing.hpp"

#include <imgui.h>

#include <algorithm>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/themed_buttons.hpp"
#include "launcher/ui/ui_kit.hpp"
#include "launcher/ui/netplay_identity.hpp"

namespace tolvane {
namespace {

constexpr const char* kGuestText =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
constexpr const char* kSignInText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char* kChecking = "Checking your saved sign-in…";

// ImGui time at which state 1 was first seen, or 0 when the host is not waiting.
double g_waiting_since = 0;

// The host must also be able to start a sign-in; an offer that cannot be acted on counts as none.
bool sign_in_offered(const LauncherNetplayTable* t) {
    return t && t->start_sign_in && t->sign_in_offered && t->sign_in_offered(t->context);
}

void go_online(LauncherModel* m) {
    m->netplay_pages.netplay_mode = 2;
    m->netplay_pages.lobby_list_started = 0;
    launcher_copy_text(m->netplay_status, "Connecting to lobby server…");
    launcher_model_set_view(m, kViewNetplay);
}

} // namespace

// Takes the waited time as an argument and keeps no clock. In state 1, 5.0 seconds still gives the
// disabled card and 5.1 an enabled one, so a check that hangs cannot lock the player out.
OnlineCard netplay_online_card(const LauncherModel* m, double waiting_seconds) {
    LauncherNetplayTable* t = table_of(m);
    if (!sign_in_offered(t) || !t->sign_in_state) return {kGuestText, true};
    if (t->sign_in_state(t->context) == 1 && waiting_seconds <= 5) return {kChecking, false};
    return {kSignInText, true};
}

void draw_netplay_landing(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayTable* t = table_of(m);
    draw_netplay_view_combo(m);
    if (t && t->tick) t->tick(t->context);
    colored_text(theme.url_text, "NETPLAY");
    wrapped_text(theme.text, "How do you want to play? You can change this any time by coming back here.",
                 ImGui::GetCursorPosX() + std::min(760.0f, ImGui::GetContentRegionAvail().x));
    ImGui::Dummy(ImVec2(0, 18));
    float available = ImGui::GetContentRegionAvail().x;
    // A width of 800 gives cards of 385, which with the 24 pixel gap take 794. Above 900 they stay
    // at 420.
    float width = available > 900 ? 420 : (available - 30) / 2;
    float x = ImGui::GetCursorPosX(), top = ImGui::GetCursorPosY();
    if (draw_choice_card("lan", "LAN / Direct IP",
                         "Play with someone on your network, or connect straight to an address they give you. No "
                         "account, no lobby server.",
                         width, false)) {
        // Clears the status so that a message from online play does not carry over into the LAN
        // view.
        m->netplay_pages.lobby_list_started = 0;
        m->netplay_status[0] = 0;
        m->netplay_pages.netplay_mode = 1;
        launcher_model_set_view(m, kViewNetplay);
    }
    // Back to the saved top, because drawing the first card moved the cursor down.
    ImGui::SetCursorPos(ImVec2(x + width + 24, top));
    // Once this is true, the table and its sign_in_state entry are known to exist, so the calls
    // below need no test of their own.
    bool offered = sign_in_offered(t) && t->sign_in_state;
    int state = offered ? t->sign_in_state(t->context) : 0;
    double now = ImGui::GetTime();
    if (offered && state == 1) {
        // Only the first waiting frame sets the start; leaving state 1 resets it, so a later check
        // gets its full five seconds.
        if (g_waiting_since <= 0) g_waiting_since = now;
    } else {
        g_waiting_since = 0;
    }
    double waited = g_waiting_since > 0 ? now - g_waiting_since : 0;
    OnlineCard card = netplay_online_card(m, waited);
    ImGui::BeginDisabled(!card.enabled);
    bool online = draw_choice_card("online", "Online Netplay", card.text, width, true);
    ImGui::EndDisabled();
    if (online) {
        if (!offered || t->sign_in_state(t->context) == 2)
            go_online(m);
        else
            launcher_model_set_view(m, kViewSignIn);
    }
    // With no sign-in there is no account status to show under the cards.
    if (!offered) return;
    ImGui::SetCursorPos(ImVec2(x, top + 190));
    if (state == 2) {
        colored_text(theme.text_muted, "Signed in as");
        ImGui::SameLine(0, 6);
        const char* name = t->account_name ? t->account_name(t->context) : nullptr;
        char shown[128];
        emoji_encode_text(name ? name : "", shown, sizeof shown);
        colored_text(theme.success, shown);
    } else if (state == 1) {
        // Uses the same five-second limit as the card, so the text changes in the frame in which
        // the card becomes clickable.
        colored_text(theme.text_muted, waited > 5 ? "Still checking your saved sign-in — you can continue as a guest." : kChecking);
    } else if (state == 3) {
        const char* why = t->sign_in_error ? t->sign_in_error(t->context) : nullptr;
        char text[300];
        // The dash and the reason are added only if the host gives one; the buffer cuts a very
        // long reason.
        std::snprintf(text, sizeof text, "Not signed in%s%s", why && *why ? " — " : "", why && *why ? why : "");
        wrapped_text(theme.warning, text, ImGui::GetCursorPosX() + 760);
    }
}

} // namespace tolvane
