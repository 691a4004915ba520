/*
 * Draws the netplay lobby and carries a match from the host's PLAY, or from a launch the netplay
 * table reports, to the start of the game. draw_lobby_room ticks the table, tells it whether local
 * content is ready, polls for a pending launch and then takes a RoomSnapshot, which the seat
 * tables, hint lines and dialogs read. draw_room_bar takes a snapshot of its own and leads to
 * netplay_host_play. Both routes end in netplay_try_launch, which stores the session record in the
 * settings and sets the launcher action. Table callbacks may be null and are tested before the
 * call.
 */
#include "launcher/ui/lobby_room.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/chat_box.hpp"
#include "launcher/ui/game_file_request.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/launch_check.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/lobby_errors.hpp"
#include "launcher/ui/member_row.hpp"
#include "launcher/ui/moderation_menu.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/room_dialogs.hpp"
#include "launcher/ui/themed_buttons.hpp"
#include "launcher/ui/ui_kit.hpp"
#include "launcher/ui/netplay_identity.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

namespace {

// One table of seats: the player table, one console's half of it, or the
// spectators.
struct SeatTable {
    // Borrowed from the RoomSnapshot, not copied, so a SeatTable must not be used after that
    // snapshot is gone.
    const NetplayMemberRecord* slots;
    // Runs parallel to slots: a row's member record is read for display only where its taken entry
    // is true.
    const bool* taken;
    int count;
    int base;  // seat number of the first slot
    bool spectators;
    // Goes before the number in the Slot column, as in "P3" or "S1".
    const char* prefix;
};

// Clamps the range to the seats the room has. With 3 seats, console B asks for first 2 and count 2
// and gets min(2, 3 - 2) = 1 row; if the room ends before first, the count is 0 rather than
// negative.
SeatTable player_seats(const RoomSnapshot& room, int first, int count) {
    return {room.seat + first, room.seat_taken + first, std::max(0, std::min(count, room.seats - first)), first, false,
            "P"};
}

// Draws one table of seats, empty ones included, so that a member can be dragged to an open seat.
// The row index reads slots and taken, while the room-wide seat number goes to the drag, memory
// card and kick helpers; mixing the two up would act on the wrong member in console B or among the
// spectators.
void seat_rows(LauncherModel* model, LauncherNetplayTable* table, const RoomSnapshot& room, const LauncherTheme& theme,
               const char* id, const SeatTable& seats) {
    const NetplayMemberRecord* slots = seats.slots;
    const bool* taken = seats.taken;
    const bool spectators = seats.spectators;
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int row = 0; row < seats.count; ++row) {
        const NetplayMemberRecord& m = slots[row];
        const int seat = seats.base + row;
        // The seat number differs from row to row, which keeps the ImGui ids of the widgets in
        // these rows apart.
        ImGui::PushID(seat);
        ImGui::TableNextRow(0, 42);
        ImGui::TableSetColumnIndex(0);
        draw_member_drag(model, table, room, seat, theme);
        ImGui::TableSetColumnIndex(1);
        // Players are numbered by seat, so console B's first row, seat 2, reads "P3". Spectators
        // are numbered by row and start at "S1" whatever their base is.
        ImGui::Text("%s%d", seats.prefix, (spectators ? row : seat) + 1);
        ImGui::TableSetColumnIndex(2);
        if (taken[row]) {
            char country[4];
            std::memcpy(country, m.country, sizeof country);
            // Ends the string even when the record fills all four bytes; at most three characters
            // are used.
            country[3] = 0;
            draw_flag_glyph(theme, country);
            char name[128];
            // The encoded copy is for drawing only; the context menu below gets the name as the
            // record holds it.
            emoji_encode_text(m.name, name, sizeof name);
            ImGui::TextUnformatted(name);
            if (!m.is_self) draw_player_context_menu(model, theme, m.account_id, m.name, nullptr);
            if (member_has_memcard_button(model, table, room, seat, spectators))
                draw_member_memcard(model, table, room, m, theme);
        } else
            colored_text(theme.text_muted, spectators ? "Open seat" : "Open slot");
        ImGui::TableSetColumnIndex(3);
        // The first match wins, so the order is the priority: a host reads "Host" whatever else is
        // set, and a ready member who lacks mods still reads "Needs mods". Missing mods and files
        // count only when mod_info is set, since without it the record makes no statement about
        // them.
        if (!taken[row]) colored_text(theme.text_muted, "Waiting");
        else if (m.is_host) ImGui::TextUnformatted("Host");
        else if (spectators) colored_text(theme.text_muted, "Watching");
        else if (m.mod_info && m.missing_mods) colored_text(theme.warning, "Needs mods");
        else if (m.mod_info && m.missing_files) colored_text(theme.warning, "Needs files");
        else if (m.ready) ImGui::TextUnformatted("Connected");
        else colored_text(theme.warning, "Not ready");
        if (taken[row]) {
            const std::string tip = member_status_tooltip(model, m, spectators);
            if (!tip.empty()) hover_tooltip(tip.c_str());
        }
        ImGui::TableSetColumnIndex(4);
        // A negative latency counts as unknown and shows a dash; 0 is a real value and shows "0
        // ms".
        if (!taken[row] || m.is_self || m.latency_ms < 0)
            colored_text(theme.text_muted, "—");
        else
            ImGui::Text("%d ms", m.latency_ms);
        ImGui::TableSetColumnIndex(5);
        draw_member_kick(model, table, room, seat, theme);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

} // namespace

// Runs once per frame while the lobby is shown. The steps before the snapshot can change the
// table's state, so they come first and the drawing below works from one consistent picture of the
// room.
void draw_lobby_room(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    draw_netplay_view_combo(m);
    if (t->tick) t->tick(t->context);
    netplay_handle_lobby_error(m, t);
    // A card of -1 means there is nothing to offer.
    if (const int card = netplay_memcard_state(m); card != -1 && t->offer_memcard) t->offer_memcard(t->context, card, -1);
    // Sent again on each draw, so picking or losing the game file reaches the table without a
    // separate event.
    if (t->set_local_ready) t->set_local_ready(t->context, launcher_model_content_ready(m));
    // This poll is how a guest's launcher starts the match, as only the host has PLAY. It also
    // picks up the host's own launch when that was not yet pending right after start_match.
    if (t->launch_pending && t->launch_pending(t->context)) netplay_try_launch(m);
    // A table without the in_room callback falls back on the page's own lan_room flag.
    bool in_room = t->in_room ? t->in_room(t->context) != 0 : m->netplay_pages.lan_room != 0;
    if (!in_room) {
        colored_text(theme.text_muted, "Leaving lobby…");
        return;
    }
    RoomSnapshot s;
    netplay_room_snapshot(m, t, &s);
    float available = ImGui::GetContentRegionAvail().x;
    // At 920 the side-by-side layout just fits: 520 for the seats, a gap of 20 and 380 for the
    // chat. Below that the two panels are stacked at full width, 320 high each.
    bool wide = available >= 920;
    ImGui::BeginChild("lobby_seats", ImVec2(wide ? available - 400 : 0, wide ? 0 : 320), true);
    colored_text(theme.url_text, "PLAYERS");
    ImGui::SameLine();
    char seated[48];
    std::snprintf(seated, sizeof seated, "  %d / %d seated", s.seated, s.seats);
    colored_text(theme.text_muted, seated);
    if (m->netplay_status[0]) wrapped_text(theme.warning, m->netplay_status, 0);
    if (t->swap_status) {
        int swap = t->swap_status(t->context);
        // 1 is a request still waiting, -1 a refusal that stays until OK is pressed, and 2 is
        // cleared at once without a message.
        if (swap == 1) {
            ImGui::TextUnformatted("Waiting for the other player to accept the seat swap…");
        } else if (swap == -1) {
            colored_text(theme.warning, "That player kept their seat.");
            ImGui::SameLine();
            if (ImGui::SmallButton("OK##swapres") && t->clear_swap_status) t->clear_swap_status(t->context);
        } else if (swap == 2 && t->clear_swap_status) {
            t->clear_swap_status(t->context);
        }
    }
    double declining = netplay_swap_decline_seconds_left(ImGui::GetTime());
    // Cuts off the fraction and adds one, so 4.2 seconds left reads 5 and the line does not show 0
    // while declining still lasts.
    if (declining > 0) ImGui::Text("Declining seat requests for another %d s.", int(declining) + 1);
    if (s.link_layout) {
        colored_text(theme.accent, "Two-console link lobby");
        ImGui::SameLine(0, 0);
        ImGui::TextUnformatted(" — two linked consoles, 2 players each");
        ImGui::TextUnformatted("Console A — Players 1 & 2");
        seat_rows(m, t, s, theme, "lobby_players_a", player_seats(s, 0, 2));
        if (s.seats > 2) {
            ImGui::TextUnformatted("Console B — Players 3 & 4");
            seat_rows(m, t, s, theme, "lobby_players_b", player_seats(s, 2, 2));
        }
        if (room_console_b_empty(s))
            colored_text(theme.text_muted, "Console B is empty — the match will start as a standard 2-player race.");
    } else {
        if (s.spectator_seats) ImGui::TextUnformatted("Players");
        seat_rows(m, t, s, theme, "lobby_players", player_seats(s, 0, s.seats));
    }
    if (const std::string card = room_guest_card_line(m, t, s); !card.empty()) wrapped_text(theme.text, card.c_str(), 0);
    if (s.spectator_seats) {
        ImGui::TextUnformatted("Spectators");
        seat_rows(m, t, s, theme, "lobby_spectators",
                  {s.spectator, s.spectator_taken, s.spectator_seats, s.spectator_base, true, "S"});
        if (const char* line = room_spectating_host_line(s)) wrapped_text(theme.text_muted, line, 0);
    }
    if (const RoomBiosLine bios = room_bios_line(m, s); bios.text)
        wrapped_text(bios.warning ? theme.warning : theme.success, bios.text, 0);
    if (s.is_host && (t->move_member || t->kick))
        colored_text(theme.text_muted, s.spectator_seats ? "Drag a row to move a player; drag between the tables to move somebody "
                                                      "in or out of play."
                                                    : "Drag a row to move a player to another seat.");
    ImGui::EndChild();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320), true);
    // Chat needs all three callbacks; with one absent the panel says so instead of offering a box
    // that could not send or list.
    if (t->chat_send && t->chat_count && t->get_chat) {
        ChatChannel channel{t->context, t->chat_send, t->chat_count, t->get_chat};
        draw_chat_box(m, theme, channel,
                      {"lobby_chat", "CHAT", "Say hello — everyone in the room sees this.", "Message the lobby…",
                       "Chat is not available in this room."},
                      m->netplay_pages.lobby_chat);
    } else {
        colored_text(theme.url_text, "CHAT");
        colored_text(theme.text_muted, "This build does not have lobby chat.");
    }
    ImGui::EndChild();
    draw_room_dialogs(m, theme, s);
}

// Draws at fixed offsets from x: 150 wide at 0, 130 at 160 and 130 at 300, which leaves gaps of
// 10. The last slot, 210 wide, is aligned to the right end of the band.
void draw_room_bar(LauncherModel* m, const LauncherTheme& theme, float x, float y, float width) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    LauncherNetplayPages& n = m->netplay_pages;
    RoomSnapshot room;
    netplay_room_snapshot(m, t, &room);
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    bool leave = ImGui::Button("Leave Lobby", ImVec2(150, 46));
    // Must match the four pushes above, or the red would spill over to the buttons that follow.
    ImGui::PopStyleColor(4);
    if (leave) {
        // Clears the page's room state before the table leaves, then returns at once, because the
        // snapshot taken above still describes the lobby just left.
        room_forget_rom_prompt();
        n.lan_room = n.room_settings_open = n.room_mods_open = 0;
        n.room_seats = 0;
        if (t->leave_lobby) t->leave_lobby(t->context, 0);
        launcher_model_set_view(m, kViewNetplay);
        n.lobby_list_started = 0;
        return;
    }
    ImGui::SetCursorPos(ImVec2(x + 160, y));
    if (ImGui::Button(room.is_host ? "Settings" : "Room Info", ImVec2(130, 46))) {
        n.room_settings_open = 1;
        room_settings_forget_sync();
    }
    hover_tooltip(room.is_host ? "Room address, match settings, and the mod plan"
                               : "Room address and the settings the host chose");
    if (m->mod_table) {
        ImGui::SetCursorPos(ImVec2(x + 300, y));
        if (ImGui::Button(room.is_host ? "Mods" : "View Mods", ImVec2(130, 46))) n.room_mods_open = 1;
        hover_tooltip(room.is_host ? "Pick the mods everyone in this lobby will run"
                                   : "See the mods the host has enabled for this lobby");
    }
    ImGui::SetCursorPos(ImVec2(x + width - 210, y));
    if (room.is_host) {
        // An empty reason means the match may start. Otherwise the same text both disables PLAY
        // and explains why in its tooltip.
        const char* reason = room_play_blocked_reason(room);
        if (draw_big_button("##lobby_play", "PLAY", ImVec2(210, 46), !*reason, false)) netplay_host_play(m);
        if (*reason) hover_tooltip(reason);
    } else if (!launcher_model_content_ready(m)) {
        char label[64];
        std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", content_noun(m));
        if (draw_big_button("##lobby_select_rom", label, ImVec2(210, 46), true, false)) request_content_picker(m);
        hover_tooltip("The match cannot start until you select your copy of the game.");
    } else {
        colored_text(theme.text_muted, "Waiting for the host to start…");
    }
}

// Settles rollback, delay, prediction and mod readiness, in that order, before start_match.
void netplay_host_play(LauncherModel* m) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    if (t->set_rollback) t->set_rollback(t->context, m->rollback_on);
    // Starting at 0 keeps negative, unknown latencies out of the result. With no other member
    // known it stays 0, which gives a delay of 4 frames with or without rollback.
    int worst = 0;
    int count = t->member_count && t->get_member ? t->member_count(t->context) : 0;
    for (int i = 0; i < count; ++i) {
        NetplayMemberRecord r{};
        if (t->get_member(t->context, i, &r) && !r.is_self) worst = std::max(worst, r.latency_ms);
    }
    LauncherNetplayPages& n = m->netplay_pages;
    // A delay set by hand is left alone and is not sent again here.
    if (!n.manual_delay && t->set_input_delay) {
        m->input_delay = netplay_auto_input_delay(worst, m->rollback_on);
        t->set_input_delay(t->context, m->input_delay);
    }
    // Comes after the delay because the window is derived from it, whether that delay was just
    // computed or set by hand.
    if (m->rollback_on && !n.manual_prediction && t->set_prediction_frames) {
        m->prediction_frames = netplay_auto_prediction(m->input_delay);
        t->set_prediction_frames(t->context, m->prediction_frames);
    }
    // A table that cannot count missing mods is treated as having none missing.
    if (t->set_mods_ready) t->set_mods_ready(t->context, !t->missing_mod_count || !t->missing_mod_count(t->context));
    // A nonzero result from start_match is a failure, and so is a table without that callback.
    if (!t->start_match || t->start_match(t->context, &m->settings)) {
        launcher_copy_text(m->netplay_status, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    m->netplay_status[0] = 0;
    // If the launch is already pending it is taken now; otherwise the poll in draw_lobby_room
    // finds it on a later frame.
    if (t->launch_pending && t->launch_pending(t->context))
        netplay_try_launch(m);
    else
        launcher_copy_text(m->netplay_status, "Starting match…");
}

// With rollback the delay grows in steps: 49 ms gives 4 frames, 79 gives 5, 80 gives 7, 120 gives
// 8, 160 gives 9 and 200 or more gives 10.
int netplay_auto_input_delay(int worst_latency_ms, bool rollback) {
    int l = worst_latency_ms;
    if (rollback) {
        if (l < 50) return 4;
        if (l < 80) return 5;
        if (l < 120) return 7;
        if (l < 160) return 8;
        if (l >= 200) return 10;
        return 9;
    }
    if (l < 1) return 4;
    // Rounds the latency up to whole frames at 60 per second: 100 ms is (6000 + 999) / 1000 = 6
    // frames, so the delay is 9. From 267 ms, which is 17 frames, the result stays at 20.
    int64_t frames = (int64_t(std::min(l, 60000)) * 60 + 999) / 1000;
    return frames < 18 ? int(frames) + 3 : 20;
}

// A delay under 2 is raised to 2, so the smallest window is 6. Automatic rollback delays of 4 to
// 10 give 8 to 14; the cap of 16 matters only for a delay set by hand above 12.
int netplay_auto_prediction(int input_delay) { return std::min(std::max(input_delay, 2) + 4, 16); }

// Can be called again at no cost: without a session record it returns with no message and no
// acknowledgement, so a launch that is still pending is tried again on the next poll.
void netplay_try_launch(LauncherModel* model) {
    LauncherNetplayTable* t = model && model->netplay_offered ? model->netplay : nullptr;
    if (!t || !t->session_info) return;
    uint8_t record[248] = {};
    uint32_t first = 0;
    if (!t->session_info(t->context, record)) return;
    // A first word of zero means the record is not filled in yet. It is copied out because a byte
    // array need not be aligned for a uint32_t.
    std::memcpy(&first, record, 4);
    if (!first) return;
    const char* noun = model->content_noun && *model->content_noun ? model->content_noun : "ROM";
    if (!launcher_model_content_ready(model)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(model->netplay_status, sizeof model->netplay_status, "Cannot start: select your %s first.", noun);
        if (t->launch_ack) t->launch_ack(t->context);
        return;
    }
    // The lobby's mods for this content, where the mod service applies them.
    if (const ModServiceTable* mods = model->mod_table;
        mods && mods->clear_for_match &&
        !mods->clear_for_match(mods->context, launcher_model_get_content_path(model))) {
        // Used only to tell whether the service gave a reason; the words shown to the player come
        // from mods_message.
        const char* why = mods->last_error ? mods->last_error(mods->context) : nullptr;
        report_mod_error(model);
        const std::string status = std::string("Cannot start: ") +
                                   (why && *why ? model->mods_message : "this lobby's mods could not be applied on this machine.");
        launcher_copy_text(model->netplay_status, status.c_str());
        return;
    }
    // Stops the build if the settings field and the local record differ in size, so a change to
    // one has to be made to the other.
    static_assert(sizeof model->settings.netplay_session == sizeof record);
    std::memcpy(model->settings.netplay_session, record, sizeof record);
    if (t->launch_ack) t->launch_ack(t->context);
    // Set last, once the settings hold the session the game is to join.
    model->launcher_action = kActionPlay;
}

} // namespace tolvane
