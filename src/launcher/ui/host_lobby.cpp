/*
 * Takes the player into a netplay room, by hosting one or by joining a listed one.
 * netplay_open_host_dialog checks what hosting needs and sets host_dialog_open; while that flag is
 * set draw_host_lobby_modal shows the dialog, and its button runs netplay_create_lobby. Creating
 * and joining both fill lan_room, room_address and room_seats, and draw_room_address_panel reads
 * the first two. Network work goes through the callbacks of LauncherNetplayTable, which are
 * optional and tested before each use. Problems while creating show inside the dialog, those while
 * opening it or joining go to netplay_status.
 */
#include "launcher/ui/host_lobby.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/lobby_list.hpp"
#include "launcher/ui/netplay_identity.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "launcher/ui/network_settings.hpp"
#include "launcher/ui/udp_ports.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// Outlives a single frame so that the dialog can go on showing why the last attempt failed. It is
// emptied on success, on Cancel and whenever the dialog is drawn closed.
std::string g_host_error;

// Prefers the model's own reason for refusing netplay and uses the fallback when that text is
// empty.
const char* refusal_or(const LauncherModel* m, const char* fallback) {
    return m->netplay_refusal[0] ? m->netplay_refusal : fallback;
}

// The pattern must hold exactly one %s, which takes the value. Text beyond 159 characters is cut
// off.
void set_error(const char* pattern, const char* value) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, value);
    g_host_error = text;
}

} // namespace

const std::string& host_dialog_error() { return g_host_error; }

bool port_text_valid(const char* text) {
    if (!text || !*text) return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Capping at 100000 keeps a long row of digits from overflowing while still leaving it out
        // of range. "70000" ends as 70000 and "99999999" as 100000, and both fail the final test.
        // Leading zeros do no harm: "007777" counts as 7777.
        value = std::min(value * 10 + (*p - '0'), 100000L);
    }
    return value >= 1 && value <= 65535;
}

void netplay_open_host_dialog(LauncherModel* m) {
    LauncherNetplayPages& n = m->netplay_pages;
    if (!launcher_model_netplay_ready(m)) {
        launcher_copy_text(m->netplay_status, refusal_or(m, "Mount the supported .cue dump before hosting."));
        return;
    }
    // Hosting needs a player name. Without one the name prompt is opened instead and the function
    // returns, so the host dialog is not opened by this call.
    std::string name = netplay_display_name(m);
    if (name.empty()) {
        m->player_name_edit[0] = 0;
        n.player_name_error[0] = 0;
        n.player_name_open = 1;
        return;
    }
    // Mode 1 hosts on the local network, and then no connection to the lobby server is started.
    n.host_lan_only = n.netplay_mode == 1;
    if (!n.host_lan_only) netplay_lobby_connect(m);
    netplay_refresh_local_addresses(m);
    // A lobby name that is already there is kept; an empty one becomes, for a player called Ann,
    // "Ann's Lobby".
    if (!m->lobby_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", name.c_str());
    // The password does not carry over from an earlier lobby.
    n.lobby_password[0] = 0;
    n.host_dialog_open = 1;
}

// Returns true only once the lobby exists and the room fields are set. The checks run from name to
// readiness to port, and a failed one returns before create_lobby is called, with host_dialog_open
// still set so the player can correct the entry.
bool netplay_create_lobby(LauncherModel* m) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return false;
    LauncherNetplayPages& n = m->netplay_pages;
    if (t->name_rejected && m->lobby_name[0] && t->name_rejected(t->context, m->lobby_name)) {
        launcher_copy_text(n.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!launcher_model_netplay_ready(m)) {
        g_host_error = refusal_or(m, "Disc TOC not valid for netplay.");
        return false;
    }
    if (!t->create_lobby) return false;
    bool lan_only = n.host_lan_only != 0;
    if (!lan_only) netplay_lobby_connect(m);
    char endpoint[96];
    // An empty address falls back to loopback and an empty port to 7777, so the endpoint has both
    // parts.
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", n.advertised_address[0] ? n.advertised_address : "127.0.0.1",
                  m->host_port[0] ? m->host_port : "7777");
    int port = endpoint_port(endpoint);
    // An online lobby may move to another port: if 7777 is taken and the search returns 7779, the
    // endpoint is rewritten to end in 7779. A LAN lobby keeps the port it was given and is refused
    // when that one is busy.
    if (!lan_only) {
        int free_port = find_free_udp_port(port, 32);
        if (free_port < 0 || (free_port != port && endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            set_error("No free UDP port near %s. Try again.", m->host_port);
            return false;
        }
    } else if (!udp_port_free(port)) {
        set_error("Port %s is already in use. Choose a different port for this LAN lobby.", m->host_port);
        return false;
    }
    const char* name = m->lobby_name[0] ? m->lobby_name : "Netplay Lobby";
    // The wish is first brought into 2 to 8 and then cut to the limit of the mode: 12 becomes 8,
    // and with a limit of 4 it ends as 4. The result is stored in the model so the dialog shows
    // the number used.
    int players = std::min(launcher_model_get_lobby_max_players(m, lan_only), std::clamp(m->lobby_max_players, 2, 8));
    m->lobby_max_players = players;
    // Rollback, prediction and delay are handed over before create_lobby runs. A host that lacks
    // one of the setters is simply not told.
    if (t->set_rollback) t->set_rollback(t->context, m->rollback_on);
    if (t->set_prediction_frames) t->set_prediction_frames(t->context, m->prediction_frames);
    if (t->set_input_delay) t->set_input_delay(t->context, m->input_delay);
    int result = t->create_lobby(t->context, name, endpoint, n.lobby_password, &m->settings, lan_only, players);
    // The result -4 is answered with the same port messages as the check above, so the player sees
    // one wording whichever step found the port taken.
    if (result == -4) {
        set_error(lan_only ? "Port %s is already in use. Choose a different port for this LAN lobby."
                           : "No free UDP port near %s. Try again.",
                  m->host_port);
        return false;
    }
    if (result != 0) {
        g_host_error = "Could not create lobby.";
        return false;
    }
    // The search may have changed the port, so the part after the last colon goes back into
    // host_port: "host:7779" stores "7779". This has to come before save_network_settings, which
    // would otherwise be called with the old port still in the model.
    const char* colon = std::strrchr(endpoint, ':');
    launcher_copy_text(m->host_port, colon ? colon + 1 : endpoint);
    launcher_copy_text(n.room_address, endpoint);
    launcher_copy_text(n.preferred_address, n.advertised_address);
    save_network_settings(m);
    n.room_seats = players;
    g_host_error.clear();
    // A lobby meant to be online is still treated as a LAN room if the table says there is no
    // server connection. Without a connected callback the chosen mode decides alone.
    n.lan_room = lan_only || (t->connected && !t->connected(t->context));
    n.host_dialog_open = 0;
    return true;
}

// Each early return leaves the room fields untouched, so they change only after join_lobby has
// returned 0.
void netplay_join_selected_lobby(LauncherModel* m) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    LauncherNetplayPages& n = m->netplay_pages;
    if (n.selected_lobby < 0) {
        launcher_copy_text(m->netplay_status, "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyRecord lobby{};
    if (!t->get_lobby || !t->get_lobby(t->context, n.selected_lobby, &lobby)) {
        launcher_copy_text(m->netplay_status, "Selected lobby is no longer available.");
        return;
    }
    // The record was filled by a callback, and the string functions below rely on a terminator, so
    // one is forced into the last byte.
    lobby.address[sizeof lobby.address - 1] = 0;
    // A locked lobby is not joined here. The password prompt is opened with an empty field and
    // this call ends.
    if (lobby.password_required) {
        n.join_password[0] = 0;
        n.join_password_open = 1;
        return;
    }
    if (!t->join_lobby) return;
    char endpoint[64];
    if (!pick_local_udp_endpoint(endpoint, sizeof endpoint)) {
        launcher_copy_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return;
    }
    int result = t->join_lobby(t->context, &lobby, "", endpoint);
    if (result == -3) {
        launcher_copy_text(m->netplay_status,
                           "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
        return;
    }
    if (result != 0) {
        launcher_copy_text(m->netplay_status, "Could not join lobby.");
        return;
    }
    // The prefix "lan:" marks a local lobby and its four characters are skipped: "lan:host:7777"
    // stores "host:7777". Online rooms store an empty address, since their panel shows the server
    // instead.
    bool lan = !std::strncmp(lobby.address, "lan:", 4);
    n.lan_room = lan;
    launcher_copy_text(n.room_address, lan ? lobby.address + 4 : "");
    // A record that gives a maximum of 0 or 1 is taken as not knowing it, and the limit for that
    // kind of room is used.
    n.room_seats = lobby.max_players > 1 ? lobby.max_players : launcher_model_get_lobby_max_players(m, lan);
}

void draw_host_lobby_modal(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayPages& n = m->netplay_pages;
    // Clearing the message while the dialog is closed keeps an old failure from greeting the
    // player at the next opening.
    if (!n.host_dialog_open) {
        g_host_error.clear();
        return;
    }
    // The flag in the model decides whether the dialog is open, so this runs each frame while it
    // is set. Closing therefore means clearing the flag as well as calling CloseCurrentPopup, or
    // the next frame would open the popup again.
    ImGui::OpenPopup("Host Lobby");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Lobby name");
    ImGui::SetNextItemWidth(430);
    // Editing the name removes the complaint about the old one.
    if (ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name)) n.lobby_name_error[0] = 0;
    if (n.lobby_name_error[0]) wrapped_text(theme.warning, n.lobby_name_error, ImGui::GetCursorPosX() + 430);
    LauncherNetplayTable* t = table_of(m);
    // Lobby type, where the host offers the two-console link.
    const bool typed = t && m->netplay_offered && t->link_mode_available && t->link_mode_available(t->context);
    bool link = false;
    if (typed) {
        static const char* const kTypes[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                              "Link \xE2\x80\x94 2 consoles, 4 players"};
        link = t->lobby_type && t->lobby_type(t->context) == 1;
        ImGui::TextUnformatted("Lobby Type");
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", kTypes[link ? 1 : 0])) {
            for (int i = 0; i < 2; ++i)
                if (ImGui::Selectable(kTypes[i], (i == 1) == link) && t->set_lobby_type) {
                    t->set_lobby_type(t->context, i);
                    // Updating the local value at once lets the seat count and the hints below
                    // follow the new type in this same frame.
                    link = i == 1;
                }
            ImGui::EndCombo();
        }
        // Where a lobby type is offered it dictates the seats, so the number is set again each
        // frame: 4 for a link, 2 for a single console.
        m->lobby_max_players = link ? 4 : 2;
        if (link) colored_text(theme.text_muted, "P1/P2 on console A, P3/P4 on console B");
    }
    const int online_limit = launcher_model_get_lobby_max_players(m, 0);
    const int mode_limit = launcher_model_get_lobby_max_players(m, n.host_lan_only);
    const int offered = std::min(mode_limit, 8);
    // With fewer than three seats possible, or with the type setting the number, there is nothing
    // to pick and the list is shown disabled.
    const bool fixed = mode_limit < 3 || typed;
    // The inner clamp gives 2 to 8 and the outer one applies the mode's limit: 6 with a limit of 4
    // becomes 4. std::clamp needs an upper bound no lower than the lower one, hence the max for
    // limits under 2. A link lobby keeps the 4 set above.
    if (!link) m->lobby_max_players = std::clamp(std::clamp(m->lobby_max_players, 2, 8), 2, std::max(2, mode_limit));
    ImGui::TextUnformatted("Max Players");
    ImGui::SetNextItemWidth(140);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", m->lobby_max_players);
    ImGui::BeginDisabled(fixed);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int i = 2; i <= offered; ++i) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", i);
            if (ImGui::Selectable(item, i == m->lobby_max_players)) {
                m->lobby_max_players = i;
                // The host may tie rollback to the player count. A negative answer, also used when
                // there is no callback, leaves the setting alone; 0 turns it off and a positive
                // value turns it on.
                int rollback = t && t->rollback_for_players ? t->rollback_for_players(t->context, i) : -1;
                if (rollback >= 0) m->rollback_on = rollback != 0;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // Tested before the fixed case because both can hold. With a LAN limit of 2 and an online
    // limit of 4, the text "(this game is 2-player)" would be wrong, so the note explains the LAN
    // limit and points to hosting online.
    if (n.host_lan_only && offered < online_limit && !typed) {
        char note[96];
        std::snprintf(note, sizeof note, "(LAN / Direct IP rooms are %d-player)", offered);
        colored_text(theme.text_muted, note);
        std::snprintf(note, sizeof note, "Host online for up to %d players.", online_limit);
        colored_text(theme.text_muted, note);
    } else if (fixed) {
        ImGui::SameLine();
        colored_text(theme.text_muted, link    ? "(set by lobby type)"
                                       : typed ? "(one console seats 2)"
                                               : "(this game is 2-player)");
    }
    // The state is read from the host each frame and written back on a click, so no copy is kept
    // here. The box is left out for LAN lobbies.
    if (t && t->spectators_allowed && t->set_spectators_allowed && !n.host_lan_only) {
        bool spectators = t->spectators_allowed(t->context) != 0;
        if (ImGui::Checkbox("Allow Spectators", &spectators)) t->set_spectators_allowed(t->context, spectators ? 1 : 0);
        ImGui::SameLine();
        colored_text(theme.text_muted, "up to 4, on top of the players");
    }
    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted("Advertised IP Address");
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted("Port");
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::SetNextItemWidth(-1);
        // With no more than one local address there is nothing to choose, so a read-only field
        // replaces the list.
        if (n.local_address_count < 2) {
            ImGui::InputText("##host_ip", n.advertised_address, sizeof n.advertised_address, ImGuiInputTextFlags_ReadOnly);
        } else if (ImGui::BeginCombo("##host_ip", n.advertised_address)) {
            for (int i = 0; i < n.local_address_count; ++i) {
                const NetplayAddress& a = n.local_addresses[i];
                char row[140];
                if (a.label[0]) std::snprintf(row, sizeof row, "%s (%s)", a.label, a.address);
                else std::snprintf(row, sizeof row, "%s", a.address);
                if (ImGui::Selectable(row, !std::strcmp(a.address, n.advertised_address))) {
                    launcher_copy_text(n.advertised_address, a.address);
                    // The pick is remembered as the preferred address and saved right away, even
                    // if the dialog is then cancelled.
                    launcher_copy_text(n.preferred_address, a.address);
                    save_network_settings(m);
                }
            }
            ImGui::EndCombo();
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", m->host_port, sizeof m->host_port, ImGuiInputTextFlags_CharsDecimal);
        // Saves once the field is left after a change, not on each key, so half-typed ports are
        // not written.
        if (ImGui::IsItemDeactivatedAfterEdit()) save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", n.lobby_password, sizeof n.lobby_password, ImGuiInputTextFlags_Password);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        n.host_dialog_open = 0;
        g_host_error.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    bool ready = launcher_model_netplay_ready(m) != 0;
    // The field can hold a status word in place of an address. strcmp gives non-zero for different
    // texts, so this asks for a text that is neither empty nor one of the two words.
    bool address_ok = n.advertised_address[0] && std::strcmp(n.advertised_address, "Unavailable") &&
                      std::strcmp(n.advertised_address, "Detecting...");
    bool enabled = port_text_valid(m->host_port) && address_ok && ready;
    // The second operand runs only on a click, and the popup closes only if the lobby was made;
    // netplay_create_lobby has cleared the open flag by then. After a failure the dialog stays,
    // with the message drawn below the button.
    if (enabled_button("Create Lobby", ImVec2(150, 0), enabled) && netplay_create_lobby(m)) ImGui::CloseCurrentPopup();
    if (!ready) hover_tooltip(refusal_or(m, "Mount the supported .cue dump for netplay."));
    if (!g_host_error.empty()) colored_text(theme.warning, g_host_error.c_str());
    ImGui::EndPopup();
}

void draw_room_address_panel(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* t) {
    LauncherNetplayPages& n = m->netplay_pages;
    colored_text(theme.url_text, "ROOM");
    ImGui::Spacing();
    // A LAN room shows the addresses that friends must type and returns at the end of this branch.
    // The code after it serves online rooms, which are reached through the server.
    if (n.lan_room) {
        char host[64], port[16] = "7777";
        const char* colon = std::strrchr(n.room_address, ':');
        // Splits at the last colon: "host:7779" gives a length of 4 and port "7779". Without a
        // colon the whole text is the host and the port stays "7777". The cap of 63 leaves room
        // for the terminator in host.
        size_t length = colon ? size_t(colon - n.room_address) : std::strlen(n.room_address);
        std::snprintf(host, sizeof host, "%.*s", int(std::min<size_t>(length, 63)), n.room_address);
        if (colon) std::snprintf(port, sizeof port, "%.15s", colon + 1);
        if (!n.public_address_fetched) {
            // Set before the lookup, so a lookup that yields nothing is not repeated on each frame
            // and "Unavailable" stays on display.
            n.public_address_fetched = 1;
            n.public_address[0] = 0;
            if (m->netplay_offered && t && t->public_address) t->public_address(t->context, n.public_address, sizeof n.public_address);
            n.public_address[sizeof n.public_address - 1] = 0;
            if (!n.public_address[0]) launcher_copy_text(n.public_address, "Unavailable");
        }
        ImGui::TextUnformatted("LAN IP Address");
        ImGui::SameLine(ImGui::GetContentRegionAvail().x - 96);
        ImGui::TextUnformatted("Port");
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 104);
        ImGui::InputText("##lobby_ip", host, sizeof host, ImGuiInputTextFlags_ReadOnly);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(96);
        ImGui::InputText("##lobby_port", port, sizeof port, ImGuiInputTextFlags_ReadOnly);
        ImGui::TextUnformatted("Public IP Address");
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 40);
        ImGui::InputText("##lobby_public_ip", n.public_address, sizeof n.public_address, ImGuiInputTextFlags_ReadOnly);
        ImGui::SameLine();
        // The click result is ignored; the button is there to be hovered for the help text.
        ImGui::Button("?");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(
                "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote "
                "friends Join Direct with your Public IP and that Port.\n3. Players on your local network can keep "
                "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the "
                "lobby open while they connect.");
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        return;
    }
    char server[256];
    const char* url = t && t->lobby_server_url ? t->lobby_server_url(t->context) : nullptr;
    // The host's own address for the server comes first, then the one stored in the pages, then a
    // plain wording so the field is not blank.
    launcher_copy_text(server, url && *url ? url : n.lobby_server_url[0] ? n.lobby_server_url : "lobby server");
    ImGui::TextUnformatted("Lobby Server");
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##lobby_server", server, sizeof server, ImGuiInputTextFlags_ReadOnly);
    if (t && t->match_relay) {
        // Emptied before the call so that a callback that writes nothing does not leave the
        // previous frame's relay on show. The terminator set afterwards guards the reads below
        // against a completely filled buffer.
        n.match_relay_text[0] = 0;
        t->match_relay(t->context, n.match_relay_text, sizeof n.match_relay_text);
        n.match_relay_text[sizeof n.match_relay_text - 1] = 0;
        if (n.match_relay_text[0]) {
            ImGui::Spacing();
            ImGui::TextUnformatted("Match Relay");
            wrapped_text(theme.text, n.match_relay_text, 0);
        }
    }
}

} // namespace tolvane
