/*
 * Draws the modal dialogs of a netplay room once per frame: match settings, a seat swap request,
 * the prompt for the player's own game file, and the mod dialogs. The model and the host's
 * function table hold the data; the setters clamp a value, store it in the model and pass it to
 * the table. Three variables shared by the whole process remember between frames whether the
 * settings were read, whether the file prompt was put off, and until when swap requests are turned
 * down. Popups are driven by these and by model flags, so closing one must also update its flag.
 */
#include "launcher/ui/room_dialogs.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/host_lobby.hpp"
#include "launcher/ui/game_file_request.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/lobby_mods_dialog.hpp"
#include "launcher/ui/mod_resources.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// Set once the settings dialog has read the host table; room_settings_forget_sync clears it to
// force a fresh read.
bool g_settings_synced = false;
bool g_rom_prompt_dismissed = false;
// A time on the ImGui::GetTime clock; swap requests seen before it are declined without a dialog.
double g_decline_swaps_until = 0;

constexpr double kSwapDeclineSeconds = 30;

constexpr const char* kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → 10.\nForced TURN "
    "floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers the "
    "input/confirmation round trip plus a 3-frame jitter pad:\n  D = ceil(RTT_ms * 60 / 1000) + 3  (min 4, max 20)\n\n"
    "Too low stalls when packets arrive late. Too high adds input lag for everyone.";
constexpr const char* kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";

// Clicking the button does nothing; the text appears while the pointer is over it, wrapped because
// the help strings are long.
void help_button(const char* id, const char* text) {
    ImGui::SameLine();
    ImGui::Button(id);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// A getter the table lacks leaves the model's value alone. The ranges match those of the setters,
// so a reported delay of 25 becomes 20 here too.
void read_match_settings(LauncherModel* m, LauncherNetplayTable* t) {
    if (t->input_delay) m->input_delay = std::clamp(t->input_delay(t->context), 2, 20);
    if (t->prediction_frames) m->prediction_frames = std::clamp(t->prediction_frames(t->context), 2, 16);
    if (t->rollback) m->rollback_on = t->rollback(t->context) != 0;
}

// The host's connection types, where the table lists them.
void draw_connection_type(LauncherNetplayTable* t) {
    if (!t->connection_type_count || !t->get_connection_type || !t->connection_type) return;
    const int32_t count = t->connection_type_count(t->context), current = t->connection_type(t->context);
    struct Entry {
        int32_t id;
        char name[64];
    };
    std::vector<Entry> entries;
    // At most 32 entries are listed, and an index the table refuses is skipped rather than ending
    // the list.
    for (int32_t i = 0; i < count && i < 32; ++i) {
        Entry e{};
        if (!t->get_connection_type(t->context, i, &e.id, e.name, sizeof e.name)) continue;
        // Guarantees a terminated name whatever the table wrote into the field.
        e.name[sizeof e.name - 1] = 0;
        entries.push_back(e);
    }
    // Stays in place when the current id is not in the list. Otherwise the preview points into
    // `entries`, which must not grow after this.
    const char* preview = "Unsupported connection type";
    for (const Entry& e : entries)
        if (e.id == current) preview = e.name;
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("Connection type", preview)) {
        for (const Entry& e : entries) {
            // The id keeps two entries with equal names apart for ImGui.
            ImGui::PushID(e.id);
            if (ImGui::Selectable(e.name, e.id == current) && t->set_connection_type)
                t->set_connection_type(t->context, e.id);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void draw_lobby_settings(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* t, const RoomSnapshot& room) {
    LauncherNetplayPages& n = m->netplay_pages;
    if (!n.room_settings_open) return;
    // Called on each frame while the flag is set, so the flag, not ImGui, decides whether the
    // dialog is up.
    ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        n.room_settings_open = 0;
        return;
    }
    draw_room_address_panel(m, theme, t);
    ImGui::Dummy(ImVec2(0, 14));
    colored_text(theme.url_text, "MATCH SETTINGS");
    if (!room.is_host) {
        ImGui::SameLine(0, 0);
        colored_text(theme.text_muted, " (set by the host)");
    }
    // A guest reads the values on each frame to follow the host. The host reads them once, so that
    // later frames do not overwrite what is being edited here.
    if (!room.is_host || !g_settings_synced) {
        read_match_settings(m, t);
        g_settings_synced = true;
    }
    // Guests see the settings but cannot change them. The matching end comes before the Close
    // button, which has to work for them as well.
    ImGui::BeginDisabled(!room.is_host);
    draw_connection_type(t);
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    colored_text(theme.text_muted, "(frames)");
    bool manual = n.manual_delay != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual)) n.manual_delay = manual;
    hover_tooltip("Off (default): at match start the host sets input delay from the highest peer latency in the "
                  "lobby.\n\nOn: use the frame value to the right for every player.");
    ImGui::SameLine();
    // Disabled blocks nest: this one adds the manual switch to the host check above, and each
    // needs its own end.
    ImGui::BeginDisabled(!n.manual_delay);
    int delay = m->input_delay;
    ImGui::SetNextItemWidth(140);
    // The setter clamps at once, so typing 30 stores and sends 20.
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) lobby_set_input_delay(m, delay);
    // When the edit ends, the value already clamped in the model is sent once more.
    if (ImGui::IsItemDeactivatedAfterEdit()) lobby_set_input_delay(m, m->input_delay);
    ImGui::EndDisabled();
    help_button("?##input_delay_help", kDelayHelp);

    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    colored_text(theme.text_muted, "(frames)");
    ImGui::BeginDisabled(!m->rollback_on);
    bool manual_prediction = n.manual_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_prediction)) n.manual_prediction = manual_prediction;
    hover_tooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
                  "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The frame value counts only with rollback on and the manual box ticked; turning rollback off
    // keeps the tick but locks both controls.
    ImGui::BeginDisabled(!(m->rollback_on && n.manual_prediction));
    int prediction = m->prediction_frames;
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1)) lobby_set_prediction(m, prediction);
    ImGui::EndDisabled();
    help_button("?##input_prediction_help", kPredictionHelp);
    if (launcher_model_has_multitap_analog_option(m)) {
        // The table's value takes precedence over the saved setting, which serves only when the
        // table has no getter.
        bool analog = t->multitap_analog ? t->multitap_analog(t->context) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
            m->settings.multitap_analog = analog ? 1 : 0;
            if (t->set_multitap_analog) t->set_multitap_analog(t->context, analog ? 1 : 0);
        }
        hover_tooltip("Host-enforced DualShock sticks on multitap tap seats for this match "
                      "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
                      "launch.");
    }
    ImGui::EndDisabled();
    // The title bar's close mark clears `open` and ends up here too. Without clearing the flag,
    // the next frame would open the popup again.
    if (ImGui::Button("Close", ImVec2(120, 0)) || !open) {
        n.room_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_swap_dialog(LauncherModel* m, LauncherNetplayTable* t, const RoomSnapshot& room) {
    double now = ImGui::GetTime();
    // This call can itself decline a request, so it runs once per frame before the popup is
    // opened.
    bool shows = netplay_swap_request_shows(m, now);
    if (shows && !ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char name[64] = {};
    int32_t seat = -1;
    // Asks again because the check above reports only yes or no. The order matters: `shows` being
    // true proves that pending_swap exists. A request that has gone away closes the dialog.
    if (!shows || !t->pending_swap(t->context, name, sizeof name, &seat)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    name[63] = 0;
    ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
    // Seat numbers count from 0 and labels from 1. With a spectator base of 8, seat 9 reads S2,
    // while seat 1 reads P2. A base of 0 or less means no spectator seats, and a negative seat
    // prints neither line.
    if (room.spectator_base > 0 && seat >= room.spectator_base)
        ImGui::Text("They are watching from S%d; you would move there and they would take your seat.",
                    seat - room.spectator_base + 1);
    else if (seat >= 0)
        ImGui::Text("They are in P%d; you would move there.", seat + 1);
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        if (t->answer_swap) t->answer_swap(t->context, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
        netplay_keep_seat(m, now);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_rom_prompt(LauncherModel* m, const LauncherTheme& theme) {
    bool ready = launcher_model_content_ready(m) != 0;
    // Once the content is ready an earlier "Later" is forgotten, so the prompt returns if the
    // content stops being ready.
    if (ready) g_rom_prompt_dismissed = false;
    // One modal at a time: the prompt waits while another room dialog is up.
    bool other_dialog = m->netplay_pages.room_settings_open || m->netplay_pages.room_mods_open;
    if (!ready && !g_rom_prompt_dismissed && !other_dialog && !ImGui::IsPopupOpen("Game ROM needed"))
        ImGui::OpenPopup("Game ROM needed");
    if (!ImGui::BeginPopupModal("Game ROM needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Closes a prompt that was still open when the content became ready; picking a file does not
    // close it by itself.
    if (ready) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char* title = m->title[0] ? m->title : "this game";
    const char* noun = m->content_noun && *m->content_noun ? m->content_noun : "ROM";
    char text[320];
    std::snprintf(text, sizeof text, "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, noun);
    wrapped_text(theme.text, text, ImGui::GetCursorPosX() + 520);
    // A file is selected yet the content is not ready, so the player is told that this file was
    // not accepted.
    if (m->has_content) {
        std::snprintf(text, sizeof text, "%s is not a recognized copy of %s.", m->content_file_name, title);
        wrapped_text(theme.warning, text, ImGui::GetCursorPosX() + 520);
    }
    std::snprintf(text, sizeof text, "Select %s\xE2\x80\xA6", noun);
    if (ImGui::Button(text, ImVec2(180, 0))) request_content_picker(m);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        g_rom_prompt_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

// The model is updated even without a table, and the table receives the clamped value: 0 becomes 2
// and 25 becomes 20.
void lobby_set_input_delay(LauncherModel* m, int frames) {
    m->input_delay = std::clamp(frames, 2, 20);
    LauncherNetplayTable* t = table_of(m);
    if (t && t->set_input_delay) t->set_input_delay(t->context, m->input_delay);
}

void lobby_set_prediction(LauncherModel* m, int frames) {
    m->prediction_frames = std::clamp(frames, 2, 16);
    LauncherNetplayTable* t = table_of(m);
    if (t && t->set_prediction_frames) t->set_prediction_frames(t->context, m->prediction_frames);
}

// More than a query: during the decline period it answers a waiting request with 0 and reports
// nothing to show. It needs `now` from the same clock as netplay_keep_seat.
bool netplay_swap_request_shows(LauncherModel* m, double now) {
    LauncherNetplayTable* t = table_of(m);
    if (!t || !t->pending_swap) return false;
    char name[64] = {};
    int32_t seat = -1;
    if (!t->pending_swap(t->context, name, sizeof name, &seat)) return false;
    if (now < g_decline_swaps_until) {
        if (t->answer_swap) t->answer_swap(t->context, 0);
        return false;
    }
    return true;
}

// Declines the current request and starts the quiet period. Called at 100, it sets the limit to
// 130: a request at 120 is refused, one at 130 is shown again.
void netplay_keep_seat(LauncherModel* m, double now) {
    LauncherNetplayTable* t = table_of(m);
    if (t && t->answer_swap) t->answer_swap(t->context, 0);
    g_decline_swaps_until = now + kSwapDeclineSeconds;
}

// Never negative: with a limit of 130 it gives 10 at 120 and 0 from 130 on.
double netplay_swap_decline_seconds_left(double now) { return std::max(0.0, g_decline_swaps_until - now); }

// Makes the host's next open settings dialog read the table again instead of showing values kept
// from before.
void room_settings_forget_sync() { g_settings_synced = false; }
void room_forget_rom_prompt() { g_rom_prompt_dismissed = false; }

// Without a netplay table none of the dialogs are drawn, so the helpers may use `t` without
// testing it.
void draw_room_dialogs(LauncherModel* m, const LauncherTheme& theme, const RoomSnapshot& room) {
    LauncherNetplayTable* t = table_of(m);
    if (!t) return;
    draw_lobby_settings(m, theme, t, room);
    draw_swap_dialog(m, t, room);
    draw_rom_prompt(m, theme);
    draw_lobby_mods_dialog(m, theme, t, room.is_host);
    // Waits until the mods dialog is closed and the content is ready, which keeps it from
    // competing with the game file prompt.
    if (!m->netplay_pages.room_mods_open && launcher_model_content_ready(m))
        draw_mod_files_needed_modal(m, theme, t, room.is_host);
}

} // namespace tolvane
