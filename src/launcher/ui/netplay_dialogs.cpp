/*
 * Draws the sign-in page and the netplay dialogs with Dear ImGui, rebuilt each frame from the open
 * flags and text buffers in the model's netplay_pages. Buttons reach the host through the function
 * table from table_of, whose optional entries are tested before they are called. Both joins take
 * the same path: pick a local UDP endpoint, call join_lobby, and on 0 fill in the room fields and
 * close the dialog. A failure leaves the dialog open with the reason in netplay_status. Where
 * begin_dialog returns true, EndPopup has to follow, even after a button has closed the dialog.
 */
#include "launcher/ui/netplay_dialogs.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/netplay_table.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/lobby_list.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "launcher/ui/network_settings.hpp"
#include "launcher/ui/udp_ports.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// ImGui time at which the sign-in page first saw state 1, or 0 while no wait is being timed. It
// lives outside the function because the page is redrawn from nothing each frame.
double g_sign_in_wait_start = 0;

// Draws nothing for an empty status, so the dialog keeps no blank line for it. The text goes
// through "%s" because a percent sign in it must not be read as a format.
void status(const LauncherModel* m, const LauncherTheme& theme) {
    if (m->netplay_status[0]) ImGui::TextColored(theme_color(theme.warning), "%s", m->netplay_status);
}

// ImGui takes the wrap position as an x inside the window, not as a width, so the cursor's x is
// added. Both pushes must be popped here or they would leak into the widgets drawn next.
void wrapped(const char* text, const LauncherColor& color, float width = 640) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(color));
    ImGui::TextUnformatted(launcher_text(text));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// ImGui character filter: returning 0 keeps the typed character and 1 drops it.
int digits_only(ImGuiInputTextCallbackData* data) { return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1; }

// An endpoint for the join, or a status line saying there is none.
bool local_endpoint(LauncherModel* m, char* endpoint, size_t size) {
    // On success the status is left alone; on failure the caller has to return without joining,
    // since the endpoint is not usable.
    if (pick_local_udp_endpoint(endpoint, size)) return true;
    launcher_copy_text(m->netplay_status, "No free UDP port near 7778. Try again.");
    return false;
}

} // namespace

// Checks the typed text without changing it. The dialog uses it to grey out its button, and
// netplay_join_direct asks again before it builds an address.
bool join_direct_enabled(const char* host, const char* port) {
    if (!host || !*host || !port || !*port) return false;
    long value = 0;
    for (const char* c = port; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        // Builds the number digit by digit and stops as soon as it passes 65535, so a long run of
        // digits cannot overflow. "7778" grows 7, 77, 777, 7778 and passes; "65536" fails on its
        // last digit; "0" gets through the loop but fails the final test.
        value = value * 10 + (*c - '0');
        if (value > 65535) return false;
    }
    return value >= 1;
}

// The host's sign-in state picks what is shown: 1 is the wait for the browser, 2 leaves the page,
// 3 adds the host's error under the button. With no table the state stays 0 and the button does
// nothing.
void draw_sign_in_page(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayTable* t = table_of(m);
    int state = 0;
    if (t) {
        // Ticked before the state is read, so a sign-in that completes during the tick is acted on
        // in this same frame.
        if (t->tick) t->tick(t->context);
        if (t->sign_in_state) state = t->sign_in_state(t->context);
        // Signed in: switch to online mode (2, where 1 is LAN) and leave before anything is drawn.
        // lobby_list_started is cleared just as the landing page does when it goes online.
        if (state == 2) {
            m->netplay_pages.netplay_mode = 2;
            m->netplay_pages.lobby_list_started = 0;
            launcher_copy_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
            launcher_model_set_view(m, kViewNetplay);
            return;
        }
    }
    ImGui::TextColored(theme_color(theme.url_text), "%s", launcher_text("SIGN IN"));
    ImGui::Spacing();
    wrapped("Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
            "any other that uses it.",
            theme.text);
    ImGui::Spacing();
    wrapped("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick those "
            "to play without signing in.",
            theme.text_muted);
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        double now = ImGui::GetTime();
        // Set only on the first waiting frame; later frames keep the old value so that the elapsed
        // time can grow.
        if (g_sign_in_wait_start <= 0) g_sign_in_wait_start = now;
        ImGui::TextColored(theme_color(theme.url_text), "%s", launcher_text("Waiting for Discord\xE2\x80\xA6"));
        wrapped("Finish signing in on the page that opened in your browser. This screen will move on by itself.",
                theme.text_muted);
        // The retry appears only after more than ten seconds. With a start at 100.0 it shows from
        // just past 110.0, and pressing it at 112.0 restarts the clock, hiding it again until
        // after 122.0.
        if (now - g_sign_in_wait_start > 10) {
            ImGui::Spacing();
            ImGui::TextColored(theme_color(theme.text_muted), "%s",
                               launcher_text("Still waiting. If the browser never opened, or you closed the page, "
                                             "start again:"));
            ImGui::Spacing();
            if (ImGui::Button(launcher_text("Retry Discord Sign In"), ImVec2(240, 36)) && t && t->start_sign_in) {
                g_sign_in_wait_start = now;
                t->start_sign_in(t->context);
            }
        }
    } else {
        // Not waiting, so the next wait is timed from its own first frame.
        g_sign_in_wait_start = 0;
        if (ImGui::Button(launcher_text("Sign in with Discord"), ImVec2(240, 40)) && t && t->start_sign_in)
            t->start_sign_in(t->context);
        // The error is asked for only in state 3, so text from an earlier attempt is not shown in
        // the other states.
        const char* error = state == 3 && t && t->sign_in_error ? t->sign_in_error(t->context) : nullptr;
        if (error && *error) {
            ImGui::Spacing();
            wrapped(error, theme.warning);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button(launcher_text("Back"), ImVec2(120, 34))) launcher_model_set_view(m, kViewNetplayMode);
}

// The input edits lobby_server_url in place, so the buffer holds unsaved text until Save or Enter
// hands it to the host.
void draw_network_settings_dialog(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayPages& n = m->netplay_pages;
    // The table is tested first so that the popup is not begun without one; the code below relies
    // on it being there.
    if (!table_of(m) || !begin_dialog("Network Settings", n.network_settings_open, 520)) return;
    LauncherNetplayTable* t = table_of(m);
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    bool enter = ImGui::InputText("##lobby_server_url", n.lobby_server_url, sizeof n.lobby_server_url,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(120, 0))) {
        // Cancel puts the host's current URL back over whatever was typed, or empties the field if
        // the host gives none.
        const char* url = t->lobby_server_url ? t->lobby_server_url(t->context) : nullptr;
        launcher_copy_text(n.lobby_server_url, url ? url : "");
        close_dialog(&n.network_settings_open);
    }
    ImGui::SameLine();
    bool empty = !n.lobby_server_url[0];
    ImGui::BeginDisabled(empty);
    bool save = ImGui::Button(launcher_text("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // BeginDisabled covers only the button. Enter in the field still returns true, so the empty
    // check has to be repeated here.
    if ((save || enter) && !empty) {
        // The host gets the new URL before the settings are saved and the connection is started;
        // keep this order.
        if (t->set_lobby_server_url) t->set_lobby_server_url(t->context, n.lobby_server_url);
        save_network_settings(m);
        netplay_lobby_connect(m);
        close_dialog(&n.network_settings_open);
    }
    ImGui::EndPopup();
}

// Reads the selected lobby afresh from the host instead of trusting what the list last showed. If
// the host no longer returns it, nothing happens and the dialog stays open.
void netplay_join_locked_lobby(LauncherModel* m) {
    LauncherNetplayPages& n = m->netplay_pages;
    LauncherNetplayTable* t = table_of(m);
    NetplayLobbyRecord lobby{};
    if (!t || !t->get_lobby || !t->join_lobby || !t->get_lobby(t->context, n.selected_lobby, &lobby)) return;
    char endpoint[64];
    // The status line is already set when this fails, and the open dialog shows it.
    if (!local_endpoint(m, endpoint, sizeof endpoint)) return;
    int32_t r = t->join_lobby(t->context, &lobby, n.join_password, endpoint);
    // 0 is success. -2 and -3 have their own messages, and other codes share the general one.
    if (r != 0) {
        launcher_copy_text(m->netplay_status, r == -2   ? "Incorrect password."
                                              : r == -3 ? "No LAN/Direct IP lobby at that address."
                                                        : "Could not join lobby.");
        return;
    }
    // A "lan:" prefix marks a LAN lobby. The room address is what follows those four characters,
    // so "lan:host:7778" becomes "host:7778"; for an online lobby it is left empty.
    bool lan = std::strncmp(lobby.address, "lan:", 4) == 0;
    n.lan_room = lan;
    launcher_copy_text(n.room_address, lan ? lobby.address + 4 : "");
    // A record that gives one seat or fewer is not believed, and the model's limit for this kind
    // of room is used. lan_room must already be set, as it is passed on here.
    n.room_seats = lobby.max_players > 1 ? lobby.max_players : launcher_model_get_lobby_max_players(m, n.lan_room);
    m->netplay_status[0] = 0;
    close_dialog(&n.join_password_open);
}

// Joins without a lobby list entry, so the record passed to join_lobby is built here and holds
// nothing but the address text.
void netplay_join_direct(LauncherModel* m) {
    LauncherNetplayPages& n = m->netplay_pages;
    LauncherNetplayTable* t = table_of(m);
    if (!t || !t->join_lobby || !join_direct_enabled(m->join_host, m->join_port)) return;
    // The address runs over the record's address field into the next ones, as
    // the host reads it: up to 96 bytes at the start of a zeroed record.
    unsigned char record[sizeof(NetplayLobbyRecord)] = {};
    char address[96];
    // snprintf cuts the text to 95 characters and a terminator, so the copy below is at most 96
    // bytes; the record must not become smaller than that.
    std::snprintf(address, sizeof address, "lan:%s:%s", m->join_host, m->join_port);
    std::memcpy(record, address, std::strlen(address) + 1);
    char endpoint[64];
    if (!local_endpoint(m, endpoint, sizeof endpoint)) return;
    // The password is passed as typed, and an empty one is allowed.
    int32_t r = t->join_lobby(t->context, record, n.join_password, endpoint);
    if (r != 0) {
        launcher_copy_text(m->netplay_status,
                           r == -2   ? "Incorrect password."
                           : r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP "
                                       "is forwarded, and the firewall allows the game port."
                                     : "Could not join (lobby full, already started, or game/version mismatch).");
        return;
    }
    // A direct join is by definition a LAN room, and with no filled-in record to read, the seat
    // count comes from the model.
    n.lan_room = 1;
    launcher_copy_text(n.room_address, address + 4);
    n.room_seats = launcher_model_get_lobby_max_players(m, 1);
    m->netplay_status[0] = 0;
    close_dialog(&n.join_direct_open);
}

// Both dialogs edit the same join_password buffer and show the same netplay_status, and each has
// its own open flag.
void draw_join_dialogs(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayPages& n = m->netplay_pages;
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    if (begin_dialog("Join Lobby", n.join_password_open)) {
        ImGui::SetNextItemWidth(320);
        ImGui::InputText(launcher_text("Password"), n.join_password, sizeof n.join_password,
                         ImGuiInputTextFlags_Password);
        status(m, theme);
        ImGui::Spacing();
        if (ImGui::Button(launcher_text("Cancel"), ImVec2(120, 0))) close_dialog(&n.join_password_open);
        ImGui::SameLine();
        // Closes the dialog itself on success, so the flag is not touched here.
        if (ImGui::Button(launcher_text("Join"), ImVec2(120, 0))) netplay_join_locked_lobby(m);
        ImGui::EndPopup();
    }
    if (begin_dialog("Join Direct", n.join_direct_open)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
        ImGui::TextUnformatted(launcher_text(
            "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
            "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting "
            "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
            "PC. Online (Hesk) lobbies: join from the server list instead."));
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        ImGui::SetNextItemWidth(280);
        ImGui::InputText(launcher_text("Host IP"), m->join_host, sizeof m->join_host);
        ImGui::SetNextItemWidth(160);
        ImGui::InputText(launcher_text("Port"), m->join_port, sizeof m->join_port, ImGuiInputTextFlags_CallbackCharFilter,
                         digits_only);
        ImGui::SetNextItemWidth(280);
        ImGui::InputText(launcher_text("Password (optional)"), n.join_password, sizeof n.join_password,
                         ImGuiInputTextFlags_Password);
        ImGui::Spacing();
        status(m, theme);
        if (ImGui::Button(launcher_text("Cancel"), ImVec2(120, 0))) close_dialog(&n.join_direct_open);
        ImGui::SameLine();
        // Computed after the input fields, so an edit made in this frame already counts.
        bool enabled = join_direct_enabled(m->join_host, m->join_port);
        ImGui::BeginDisabled(!enabled);
        bool join = ImGui::Button(launcher_text("Join Direct"), ImVec2(140, 0));
        ImGui::EndDisabled();
        if (join && enabled) netplay_join_direct(m);
        ImGui::EndPopup();
    }
}

// Lists the entries by index; removal goes by the account id, because the label is only what is
// displayed.
void draw_moderation_dialog(LauncherModel* m, const LauncherTheme& theme) {
    LauncherNetplayPages& n = m->netplay_pages;
    if (!table_of(m) || !begin_dialog("Ignored & Blocked", n.moderation_list_open, 520)) return;
    int count = moderation_count();
    if (count <= 0) {
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Nobody is ignored or blocked."));
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Right-click a player's name to add one."));
    } else {
        ImGui::TextColored(theme_color(theme.text_muted), "%s",
                           launcher_text("Names are only labels -- the list follows the account, so renaming does "
                                         "not escape it."));
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn(launcher_text("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(launcher_text("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int i = 0; i < count; ++i) {
                char id[40] = {}, label[64] = {};
                int state = 0;
                // Skipping comes before PushID, so a failed read leaves the ID stack balanced.
                if (!moderation_entry(i, id, sizeof id, label, sizeof label, &state)) continue;
                // The Remove buttons share one label; the row index in the ID is what tells them
                // apart.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                char shown[96];
                emoji_encode_text(label[0] ? label : "(unknown)", shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableNextColumn();
                if (state == 2) ImGui::TextColored(theme_color(theme.warning), "%s", launcher_text("Blocked"));
                else ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Ignored"));
                ImGui::TableNextColumn();
                bool removed = ImGui::Button(launcher_text("Remove"), ImVec2(84, 0));
                // Popped before the removal is handled, since the break would otherwise skip it.
                ImGui::PopID();
                if (removed) {
                    // State 0 takes the entry off the list, where 2 is shown as blocked and other
                    // values as ignored.
                    moderation_set(id, label, 0);
                    break;  // the list changed under the loop; the next frame draws it again
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::Spacing();
    if (ImGui::Button(launcher_text("Close"), ImVec2(120, 0))) close_dialog(&n.moderation_list_open);
    ImGui::EndPopup();
}

} // namespace tolvane
