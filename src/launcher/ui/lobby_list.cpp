/*
 * Draws the lobby browser and drives the lobby connection behind it. Each frame the page starts
 * the list if needed, lets the host table do its work, handles errors and a pending launch,
 * settles the connection status and then draws lobbies, online players and server chat from
 * records fetched by index. Callbacks in the host table are mostly optional, and a missing one
 * hides a panel or skips a step. The model's netplay pages hold the mode, selection and addresses
 * between frames, and the status text itself marks a connection attempt in progress.
 */
#include "launcher/ui/lobby_list.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/chat_box.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/lobby_errors.hpp"
#include "launcher/ui/lobby_room.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/moderation_menu.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "launcher/ui/network_settings.hpp"
#include "launcher/ui/ui_kit.hpp"
#include "launcher/ui/netplay_identity.hpp"

namespace tolvane {
namespace {

// Keeps the list free of empty and repeated addresses and within its eight entries. When an
// address comes twice, the label of the first one stays.
void add_address(LauncherNetplayPages& n, const char* address, const char* label) {
    if (!address[0] || n.local_address_count >= 8) return;
    for (int i = 0; i < n.local_address_count; ++i)
        if (!std::strcmp(n.local_addresses[i].address, address)) return;
    NetplayAddress& entry = n.local_addresses[n.local_address_count++];
    launcher_copy_text(entry.address, address);
    launcher_copy_text(entry.label, label);
}

// Shared by the whole process, so the network settings are loaded on the first drawn page and not
// again when the page is reopened.
bool g_settings_loaded = false;

void draw_players_online(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* t, float height);

void lobby_row(LauncherModel* m, const LauncherTheme& theme, int index, const NetplayLobbyRecord& lobby) {
    LauncherNetplayPages& n = m->netplay_pages;
    ImGui::TableNextRow(0, 32);
    ImGui::TableSetColumnIndex(0);
    // The row index goes into the ImGui ID stack because every row uses the same widget labels,
    // which would otherwise collide.
    ImGui::PushID(index);
    // The selectable covers all five columns. The overlap flag lets items drawn on top of it
    // receive the mouse themselves.
    if (ImGui::Selectable("##lobby_row", n.selected_lobby == index,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 28))) {
        n.selected_lobby = index;
        m->netplay_status[0] = 0;
    }
    ImGui::SameLine();
    char country[4];
    // All four bytes are copied and the last is then forced to zero, so the code is a terminated
    // string of at most three characters whatever the record holds.
    std::memcpy(country, lobby.country, sizeof country);
    country[3] = 0;
    draw_flag_glyph(theme, country);
    // The longest pair of tags takes 29 characters, so an encoded name of 199 characters needs 229
    // bytes with its terminator and fits in the 232 here.
    char encoded[200], name[sizeof encoded + 32];  // room for the tags
    emoji_encode_text(lobby.name[0] ? lobby.name : "Unnamed lobby", encoded, sizeof encoded);
    const char* shown = encoded;
    if (lobby.lobby_type == 1)
        std::snprintf(name, sizeof name, "%s  [Link: 2 consoles]%s", shown, lobby.password_required ? " [locked]" : "");
    else
        std::snprintf(name, sizeof name, "%s%s", shown, lobby.password_required ? "  [locked]" : "");
    ImGui::TextUnformatted(name);
    ImGui::TableSetColumnIndex(1);
    ImGui::Text("%d/%d", lobby.players, lobby.max_players);
    ImGui::TableSetColumnIndex(2);
    if (lobby.spectators_allowed && lobby.spectator_limit > 0)
        ImGui::Text("%d/%d", lobby.spectators_present, lobby.spectator_limit);
    else
        colored_text(theme.text_muted, "No");
    ImGui::TableSetColumnIndex(3);
    char latency[32];
    // An estimated 45 is written as "~45 ms" and a measured one as "45 ms". A negative value means
    // there is no figure, and the text made here is then replaced by a dash.
    std::snprintf(latency, sizeof latency, lobby.latency_estimated ? "~%d ms" : "%d ms", lobby.latency_ms);
    if (lobby.latency_ms < 0)
        colored_text(theme.text_muted, "—");
    else
        colored_text(lobby.latency_estimated ? theme.text_muted : theme.text, latency);
    ImGui::TableSetColumnIndex(4);
    enabled_button("Join", ImVec2(64, 24), launcher_model_netplay_ready(m) != 0);
    ImGui::PopID();
}

} // namespace

void draw_lobby_list_page(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    draw_netplay_view_combo(m);
    LauncherNetplayPages& n = m->netplay_pages;
    // The load comes before the first list start, because netplay_restart_lobby_list reads the
    // mode and player name from the model.
    if (!g_settings_loaded) {
        g_settings_loaded = true;
        load_network_settings(m);
    }
    if (!n.lobby_list_started) netplay_restart_lobby_list(m);
    // The tick runs before the error, launch and connection queries, so their answers are read
    // after the host table has had its turn in this frame.
    if (t->tick) t->tick(t->context);
    netplay_handle_lobby_error(m, t);
    if (t->launch_pending && t->launch_pending(t->context)) netplay_try_launch(m);
    bool connected = t->connected && t->connected(t->context);
    // The status line doubles as state: these ten characters match the text set by
    // netplay_lobby_connect. If that text is reworded or translated, this test must change with
    // it, or the status is neither cleared on success nor replaced on failure.
    bool connecting_status = !std::strncmp(m->netplay_status, "Connecting", 10);
    if (connected) {
        if (t->connecting) t->connecting(t->context);
        if (connecting_status) m->netplay_status[0] = 0;
    } else if ((!t->connecting || !t->connecting(t->context)) && n.lobby_list_started && connecting_status) {
        launcher_copy_text(m->netplay_status, "Could not reach lobby server.");
    }

    bool online = n.netplay_mode != 1;
    // Both callbacks are tested here because draw_players_online calls them without checking. The
    // width is measured before anything is placed beside the list.
    bool players_panel = online && t->online_count && t->get_online_player && ImGui::GetContentRegionAvail().x >= 880;
    bool server_chat = online && t->server_chat_send && t->server_chat_count && t->get_server_chat && connected;
    // The 320 is the 300 wide player panel plus the gap of 20 before it. With 900 available the
    // list gets 580; without the panel, 0 tells ImGui to use the full width.
    float list_width = players_panel ? ImGui::GetContentRegionAvail().x - 320 : 0;
    float height = ImGui::GetContentRegionAvail().y;
    // Room is kept for the 230 high chat and the spacing around it: a height of 600 with a spacing
    // of 4 leaves 600 - 232 - 8 = 360. At 430 or less the list takes all the remaining height
    // instead.
    float list_height = server_chat && height > 430 ? std::max(10.0f, height - 232 - 2 * ImGui::GetStyle().ItemSpacing.y) : 0;
    ImGui::BeginChild("netplay_lobbies", ImVec2(list_width, list_height), true);
    colored_text(theme.url_text, "LOBBIES");
    if (m->netplay_status[0]) wrapped_text(theme.warning, m->netplay_status, 0);
    netplay_push_blocked_ids(m);
    // The scope, 2 for online and 1 for LAN, is set before the count is read, so the count and the
    // indexes used below belong to the same list.
    if (t->set_list_scope) t->set_list_scope(t->context, online ? 2 : 1);
    int count = t->lobby_count ? t->lobby_count(t->context) : 0;
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        if (count <= 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted("No lobbies yet - host one.");
        }
        for (int i = 0; i < count; ++i) {
            NetplayLobbyRecord lobby{};
            // A record that cannot be fetched is skipped without ending the loop, so later lobbies
            // still appear under their own index.
            if (!t->get_lobby || !t->get_lobby(t->context, i, &lobby)) continue;
            lobby.name[sizeof lobby.name - 1] = 0;
            lobby_row(m, theme, i, lobby);
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
    if (players_panel) {
        ImGui::SameLine(0, 20);
        draw_players_online(m, theme, t, list_height);
    }
    if (!server_chat) return;
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), true);
    ChatChannel channel{t->context, t->server_chat_send, t->server_chat_count, t->get_server_chat};
    draw_chat_box(m, theme, channel,
                  {"server_chat", "SERVER CHAT",
                   "Everyone online for this game sees this — no history, only what is said while you are here.",
                   "Message everyone playing this game…", "Server chat is not available right now."},
                  n.server_chat);
    ImGui::EndChild();
}

namespace {

// Requires online_count and get_online_player to be present, which the page checks before calling.
// The height is the one given to the lobby list, so both boxes end level.
void draw_players_online(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* t, float height) {
    ImGui::BeginChild("netplay_online", ImVec2(300, height), true);
    int online_count = t->online_count(t->context);
    ImGui::Text("PLAYERS ONLINE  %d", online_count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
    if (online_count <= 0) {
        colored_text(theme.text_muted, "Nobody else is online for this game.");
    } else if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < online_count; ++i) {
            NetplayOnlinePlayerRecord p{};
            if (!t->get_online_player(t->context, i, &p)) continue;
            p.name[63] = p.account_id[39] = p.lobby_name[63] = 0;
            // Blocked players are left out, but the player's own entry is kept regardless. Someone
            // who is on the moderation list without being blocked is still shown and gets the
            // "(ignored)" tag below.
            if (!p.is_self && moderation_is_blocked(p.account_id)) continue;
            ImGui::TableNextRow(ImGuiTableRowFlags_None, 26);
            ImGui::TableSetColumnIndex(0);
            const char* name = p.name[0] ? p.name : "Player";
            char country[4], shown[128];
            std::memcpy(country, p.country, sizeof country);
            country[3] = 0;
            draw_flag_glyph(theme, country);
            emoji_encode_text(name, shown, sizeof shown);
            if (p.is_self) {
                colored_text(theme.url_text, shown);
                ImGui::SameLine();
                colored_text(theme.text_muted, "(you)");
            } else {
                ImGui::PushID(i);
                ImGui::TextUnformatted(shown);
                // The menu receives the plain name. The emoji-encoded copy in shown is meant for
                // drawing only.
                draw_player_context_menu(m, theme, p.account_id, name, nullptr);
                ImGui::PopID();
                if (moderation_is_listed(p.account_id)) {
                    ImGui::SameLine();
                    colored_text(theme.text_muted, "(ignored)");
                }
            }
            ImGui::TableSetColumnIndex(1);
            if (p.in_lobby) {
                colored_text(p.hosting ? theme.success : theme.text, p.hosting ? "Hosting" : "In lobby");
                if (p.lobby_name[0]) hover_tooltip(p.lobby_name);
            } else {
                colored_text(theme.text_muted, "Browsing");
            }
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

} // namespace

// LAN mode needs no server connection, so it sets its scope and refreshes directly. Online mode
// goes through netplay_lobby_connect, which also marks the list as started.
void netplay_restart_lobby_list(LauncherModel* m) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    LauncherNetplayPages& n = m->netplay_pages;
    if (n.netplay_mode == 1) {
        if (t->set_list_scope) t->set_list_scope(t->context, 1);
        if (t->refresh_lobbies) t->refresh_lobbies(t->context);
        n.lobby_list_started = 1;
        m->netplay_status[0] = 0;
    } else {
        netplay_lobby_connect(m);
    }
    // The selection is an index into the list being replaced, so keeping it could highlight a
    // different lobby.
    n.selected_lobby = -1;
}

// Can be called in any connection state: when connected it only refreshes, when an attempt is
// running it does not start another, and otherwise it connects.
void netplay_lobby_connect(LauncherModel* model) {
    LauncherNetplayTable* t = table_of(model);
    if (!t) return;
    // The name is handed over before connecting so that the table already has it when the attempt
    // begins. An empty name is not sent.
    if (t->set_player_name && model->settings.player_name[0]) t->set_player_name(t->context, model->settings.player_name);
    if (t->connected && t->connected(t->context)) {
        if (t->refresh_lobbies) t->refresh_lobbies(t->context);
        model->netplay_pages.lobby_list_started = 1;
        return;
    }
    if (!(t->connecting && t->connecting(t->context)) && t->connect) t->connect(t->context);
    if (t->refresh_lobbies) t->refresh_lobbies(t->context);
    model->netplay_pages.lobby_list_started = 1;
    // This text must keep its first word, since the page recognises a running attempt by the
    // prefix "Connecting".
    launcher_copy_text(model->netplay_status, "Connecting to lobby server…");
}

// Rebuilds the address list from scratch, using the indexed callback first and the single-address
// callback only when that gave nothing. When no address is found, the advertised one reads
// "Unavailable" and the preference is left as it was.
void netplay_refresh_local_addresses(LauncherModel* model) {
    LauncherNetplayTable* t = table_of(model);
    if (!t) return;
    LauncherNetplayPages& n = model->netplay_pages;
    n.local_address_count = 0;
    if (t->get_local_address) {
        for (int i = 0; i < 8; ++i) {
            NetplayAddressRecord record{};
            // The first index that fails ends the listing, so the table has to number its
            // addresses from 0 without gaps.
            if (!t->get_local_address(t->context, i, &record)) break;
            record.address[63] = 0;
            record.label[63] = 0;
            add_address(n, record.address, record.label);
        }
    }
    if (n.local_address_count == 0) {
        if (!t->local_address) {
            launcher_copy_text(n.advertised_address, "Unavailable");
            return;
        }
        char address[64] = {};
        t->local_address(t->context, address, sizeof address);
        address[63] = 0;
        // If the callback leaves the zeroed buffer untouched, add_address refuses the empty text
        // and the count stays 0, which leads to "Unavailable" below.
        add_address(n, address, "Local network");
    }
    if (n.local_address_count == 0) {
        launcher_copy_text(n.advertised_address, "Unavailable");
        return;
    }
    // A stored preference wins over the address advertised so far. If the wanted one is not in the
    // new list, the first entry stays chosen; add_address has removed duplicates, so at most one
    // entry matches.
    const char* wanted = n.preferred_address[0] ? n.preferred_address : n.advertised_address;
    const NetplayAddress* chosen = &n.local_addresses[0];
    for (int i = 0; i < n.local_address_count; ++i)
        if (!std::strcmp(n.local_addresses[i].address, wanted)) chosen = &n.local_addresses[i];
    char address[64];
    launcher_copy_text(address, chosen->address);
    launcher_copy_text(n.advertised_address, address);
    // The choice is saved as the preference too, so a preferred address that has disappeared is
    // replaced by the first entry and will not return by itself.
    launcher_copy_text(n.preferred_address, address);
}

} // namespace tolvane
