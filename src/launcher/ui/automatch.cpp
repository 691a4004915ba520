/*
 * Shows the two automatch dialogs and enters queues through the netplay service table. The picker
 * opens from a flag in the model's netplay pages, lists the queues and hands the chosen id to
 * netplay_join_automatch, which reports failure through the model's status text. The match dialog
 * is driven by the state number polled from the table in each call: 2 asks for an answer, 3 waits
 * for the opponent, and other values close it. Optional table functions are tested before use, so
 * a service may leave them out.
 */
#include "launcher/ui/automatch.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

void draw_queue_picker(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* t) {
    LauncherNetplayPages& n = m->netplay_pages;
    // While the flag is set, a popup that is not open gets opened again. Each way out below must
    // therefore clear the flag as well as close the popup, or the picker would be back in the next
    // frame.
    if (n.automatch_open && !ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
    // Centres the dialog when it appears; after that the user may move it.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    wrapped_text(theme.text,
                 "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
                 "queueing here, so neither side can change them once a pair is found.",
                 ImGui::GetCursorPosX() + 460);
    ImGui::Spacing();
    // A table without queue_count is treated like one with no queues and gets the warning.
    int count = t->queue_count ? t->queue_count(t->context) : 0;
    if (count <= 0) colored_text(theme.warning, "This server has no automatch queues.");
    for (int i = 0; i < count && t->get_queue; ++i) {
        NetplayQueueRecord q{};
        if (!t->get_queue(t->context, i, &q)) continue;
        // Forces an end into each text, so one that arrives without a terminator is cut there: the
        // id at 47 characters, the name at 63, the description at 127.
        q.id[47] = q.name[63] = q.description[127] = q.release[47] = 0;
        // Keeps the button ids apart when two queues carry the same name.
        ImGui::PushID(i);
        if (ImGui::Button(q.name[0] ? q.name : q.id, ImVec2(280, 34))) {
            // The picker closes whether or not the join worked; a failure shows up in the model's
            // status text.
            netplay_join_automatch(m, q.id);
            n.automatch_open = 0;
            ImGui::CloseCurrentPopup();
        }
        if (q.description[0]) colored_text(theme.text_muted, q.description);
        if (q.release[0]) {
            char release[64];
            std::snprintf(release, sizeof release, "Release %s", q.release);
            colored_text(theme.text_muted, release);
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        n.automatch_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Accept and Decline do not close the dialog themselves. They send the answer, and the dialog
// changes or closes when a later poll returns a different state.
void draw_match_found(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* t) {
    LauncherNetplayPages& n = m->netplay_pages;
    int state = t->automatch_state ? t->automatch_state(t->context) : 0;
    if (state != 2 && state != 3) {
        // Resetting the flag lets the next match open the dialog again.
        n.match_found_shown = 0;
        // CloseCurrentPopup acts on the popup being drawn, so a dialog that is still open has to
        // be begun once more just to be closed.
        if (ImGui::IsPopupOpen("Match found") && ImGui::BeginPopupModal("Match found")) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Opens the dialog once for a match. Going from state 2 to 3 keeps the flag, so the same
    // window stays and only its content changes.
    if (!n.match_found_shown) {
        n.match_found_shown = 1;
        ImGui::OpenPopup("Match found");
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    NetplayMatchOfferRecord offer{};
    // Without an offer the record stays all zero, and the dialog falls back to a plain sentence
    // without name, latency or countdown.
    bool has_offer = t->get_match_offer && t->get_match_offer(t->context, &offer);
    offer.opponent[63] = offer.handle[63] = offer.queue[63] = 0;
    const char* opponent = offer.opponent[0] ? offer.opponent : "Opponent";
    if (has_offer) {
        char country[4], shown[128];
        std::memcpy(country, offer.country, sizeof country);
        // At most three characters of the country are used; the fourth byte becomes the
        // terminator.
        country[3] = 0;
        draw_flag_glyph(theme, country);
        emoji_encode_text(opponent, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (offer.handle[0]) {
            ImGui::SameLine();
            char handle[72];
            // Fits with room to spare: "@", up to 63 characters and the terminator make 65 of the
            // 72 bytes.
            std::snprintf(handle, sizeof handle, "@%s", offer.handle);
            colored_text(theme.text_muted, handle);
        }
        if (offer.queue[0]) ImGui::Text("Queue: %s", offer.queue);
        char latency[64];
        // A negative latency means that no estimate exists, while 0 is printed as a real value.
        if (offer.latency_ms < 0) std::snprintf(latency, sizeof latency, "Estimated latency: unknown");
        else std::snprintf(latency, sizeof latency, "Estimated latency: ~%d ms", offer.latency_ms);
        colored_text(theme.text_muted, latency);
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    if (state == 3) {
        char waiting[96], shown[128];
        // Tests the raw field instead of using the "Opponent" fallback, because the sentence needs
        // "the other player". The longest result is 12 + 63 + 13 characters plus the terminator,
        // 89 of 96 bytes.
        std::snprintf(waiting, sizeof waiting, "Waiting for %s to accept...", offer.opponent[0] ? offer.opponent : "the other player");
        emoji_encode_text(waiting, shown, sizeof shown);
        colored_text(theme.url_text, shown);
        colored_text(theme.text_muted, "If they decline you go back to the front of the queue, not the back.");
    } else {
        if (has_offer) {
            char left[48];
            std::snprintf(left, sizeof left, "Auto-declines in %ds", offer.seconds_left);
            // The countdown turns to the warning colour at 5 seconds; 6 is still drawn as normal
            // text.
            colored_text(offer.seconds_left > 5 ? theme.text : theme.warning, left);
        }
        // The button is evaluated first, so it is drawn even when the table cannot take an answer;
        // a click then has no effect.
        if (ImGui::Button("Accept", ImVec2(140, 34)) && t->answer_match) t->answer_match(t->context, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140, 34)) && t->answer_match) t->answer_match(t->context, 0);
        colored_text(theme.text_muted, "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

} // namespace

// Returns silently when there is no table or it cannot join. A null id is passed on as an empty
// string.
void netplay_join_automatch(LauncherModel* m, const char* queue_id) {
    LauncherNetplayTable* t = table_of(m);
    if (!t || !t->join_queue) return;
    // A nonzero result means failure. The service's own reason is preferred, with a fixed sentence
    // for when it gives none.
    if (t->join_queue(t->context, queue_id ? queue_id : "")) {
        const char* why = t->automatch_error ? t->automatch_error(t->context) : nullptr;
        launcher_copy_text(m->netplay_status, why && *why ? why : "Could not join the automatch queue.");
        return;
    }
    // Success removes the message that an earlier failed attempt may have left.
    m->netplay_status[0] = 0;
}

void draw_automatch_modals(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    draw_queue_picker(m, theme, t);
    draw_match_found(m, theme, t);
}

} // namespace tolvane
