/*
 * Draws the controller page for one selected player at a time: tabs, the player card, and the pak
 * panel where that player has one. The selected tab is the page's own state, while every choice
 * goes into the LauncherModel, from which the next frame is drawn. The source combo builds its
 * controller list anew whenever its items are drawn, from the input services and, for PlayStation,
 * the remembered controllers. Choosing a controller first stores it for the player, then loads the
 * platform's profile and refreshes the binding labels.
 */
#include "launcher/ui/controller_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/adapter/controller_assignment.hpp"
#include "launcher/input/adapter/snes_gamepad_map.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "launcher/ui/pak_panels.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// Zero-based player index, kept between frames. The page sets it back to 0 when the player count
// no longer covers it.
int g_selected_tab = 0;

// Does nothing when the input services or this entry are absent, so callers need no check.
void refresh_labels(LauncherModel* m) {
    const LauncherInputServices* s = launcher_input_services();
    if (s && s->bindings_refresh_all_labels) s->bindings_refresh_all_labels(m);
}

void draw_tabs(LauncherModel* m, const LauncherTheme& theme, int n) {
    float avail = ImGui::GetContentRegionAvail().x;
    // Tabs share the width with gaps of 4 but grow to 120 at most: four tabs in 400 units get (400
    // - 12) / 4 = 97 each, two would get 198 and are held to 120.
    float w = std::min(120.0f, (avail - float(n - 1) * 4) / float(n));
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0, 4);
        bool selected = i == g_selected_tab;
        bool assigned = m->settings.player_source[i] != 0;
        // The colors are chosen before the button is handled, so a click shows its highlight in
        // the next frame. The four pushes match the pop of 4 below.
        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(selected ? theme.accent : theme.control_bg));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(selected ? theme.accent : theme.control_hover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(theme.accent));
        ImGui::PushStyleColor(ImGuiCol_Text,
                              theme_color(selected ? theme.on_accent : assigned ? theme.text : theme.text_muted));
        char label[48];
        // ImGui takes the id from the part after ###, so a tab keeps its identity when the
        // translated word changes.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", launcher_text("PLAYER"), i + 1, i);
        if (ImGui::Button(label, ImVec2(w, 30))) g_selected_tab = i;
        ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0, theme.spacing_s));
}

// Without an analog picture in the profile the general pad picture serves. Otherwise port type 2
// gives the digital one, and so does the keyboard (source 1) on a platform without its own list of
// controller types. With such a list a keyboard player can still see the analog picture.
const LauncherTexture& pad_picture(const LauncherModel* m, int p) {
    const LauncherPlatformProfile* profile = m->profile;
    if (!profile || !profile->pad_image_analog || !*profile->pad_image_analog) return g_launcher_textures.pad;
    bool listed = profile->controller_types && profile->controller_type_count;
    bool analog = (m->settings.player_source[p] != 1 || listed) && m->settings.port_type[p] != 2;
    return analog ? g_launcher_textures.pad_analog : g_launcher_textures.pad_digital;
}

// Draws one button for each controller type the platform lists, up to the 8 the array holds, or
// the Analog and D-Pad pair when it lists none. The buttons fill the width: two in 300 units are
// (300 - 4) / 2 = 148 wide.
void draw_port_types(LauncherModel* m, const LauncherTheme& theme, int p, float w) {
    struct Type {
        int32_t value;
        const char* name;
    } types[8];
    int k = 0;
    const LauncherPlatformProfile* profile = m->profile;
    if (profile && profile->controller_types && profile->controller_type_count) {
        for (uint32_t i = 0; i < profile->controller_type_count && k < 8; ++i)
            types[k++] = {profile->controller_types[i].id, profile->controller_types[i].label};
    } else {
        types[k++] = {1, "Analog"};
        types[k++] = {2, "D-Pad"};
    }
    bool listed = profile && profile->controller_types && profile->controller_type_count;
    float bw = (w - float(k - 1) * 4) / float(k);
    for (int i = 0; i < k; ++i) {
        if (i) ImGui::SameLine(0, 4);
        ImGui::PushID(i);
        bool current = m->settings.port_type[p] == types[i].value;
        // In the built-in pair a keyboard player cannot choose Analog, which matches the digital
        // picture shown for that case. Types listed by the profile are not restricted.
        bool blocked = !listed && types[i].value == 1 && m->settings.player_source[p] == 1;
        if (blocked) {
            // Both branches push exactly four colors, as the single pop after the button expects.
            // The blocked button has one color for all its states, so it does not react to the
            // mouse.
            ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme.control_bg));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(theme.control_bg));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(theme.control_bg));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text_muted));
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, theme_color(current ? theme.accent : theme.control_bg));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(current ? theme.accent : theme.control_hover));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(theme.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(current ? theme.on_accent : theme.text));
        }
        ImGui::BeginDisabled(blocked);
        if (ImGui::Button(launcher_text(types[i].name), ImVec2(bw, 28)))
            launcher_model_set_port_controller_type(m, p, types[i].value);
        ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

void draw_status(const LauncherModel* m, const LauncherTheme& theme, int p, float width) {
    ImVec2 start = ImGui::GetCursorScreenPos();
    bool connected = m->settings.player_source[p] != 0;
    const char* word = launcher_text(connected ? "connected" : "not assigned");
    // The group is a dot 10 wide, a gap of 10 and the word, centered in the width. With a width of
    // 150 and a word of 60 the group is 80, so it begins 35 from the left and its word at 55.
    float group = 5 + 5 + 10 + ImGui::CalcTextSize(word).x;
    float x = start.x + (width - group) / 2, cy = start.y + 16;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImU32 color = ImGui::GetColorU32(theme_color(connected ? theme.success : theme.text_muted));
    if (connected) draw->AddCircleFilled(ImVec2(x + 5, cy), 5, color);
    else draw->AddCircle(ImVec2(x + 5, cy), 5, color, 0, 1.5f);
    draw->AddText(ImVec2(x + 20, cy - ImGui::GetFontSize() / 2), color, word);
    // Draw list calls do not move the cursor, so this reserves the space. Its height of 32 equals
    // that of the Configure button beside it.
    ImGui::Dummy(ImVec2(width, 32));
}

} // namespace

bool controller_card_beside_pak(float available_width, float label_gap) { return available_width >= 600 + label_gap; }

int controller_tab_count(const LauncherModel* m) {
    // The clamp to 1 to 8 is the same one the page uses, so the tabs and the selected index agree
    // on the range.
    int n = std::clamp(launcher_model_get_max_players(m), 1, 8);
    return n > 1 ? n : 0;
}

namespace {

// One entry of a player's source list: a connected or remembered controller.
struct SourceEntry {
    // The GUID is what identifies a controller in the lists and in the stored settings. It can be
    // empty only in a list made with `each`. The instance has a meaning only while the entry is
    // connected.
    char guid[40];
    char name[64];
    int32_t instance;
    bool connected;
};

int find_guid(const std::vector<SourceEntry>& list, const char* guid) {
    for (size_t i = 0; i < list.size(); ++i)
        if (std::strcmp(list[i].guid, guid) == 0) return int(i);
    return -1;
}

// An empty name and the general name "Gamepad" are both shown as "Controller".
const char* shown_name(const char* name) { return name[0] && std::strcmp(name, "Gamepad") != 0 ? name : "Controller"; }

// The connected controllers, at most 32; one entry per GUID unless `each`.
std::vector<SourceEntry> connected_controllers(bool each = false) {
    std::vector<SourceEntry> list;
    const LauncherInputServices* s = launcher_input_services();
    for (int i = 0; s && s->gamepad_list && i < 32; ++i) {
        SourceEntry e{};
        // The services number controllers without gaps as far as this loop is concerned: the first
        // index that yields nothing ends the list.
        if (!s->gamepad_list(i, &e.instance, e.name, sizeof e.name, e.guid, sizeof e.guid)) break;
        // Entries without a GUID could not be told apart or matched to a stored choice, so the
        // list by GUID leaves them out. Two pads of the same GUID become one entry, the first.
        if (!each && (!e.guid[0] || find_guid(list, e.guid) >= 0)) continue;
        e.connected = true;
        list.push_back(e);
    }
    return list;
}

// PlayStation: the controllers its input.ini remembers first (connected when
// plugged in), the player's own, then every other connected one.
std::vector<SourceEntry> playstation_controllers(const LauncherModel* m, int p) {
    // The order of the three steps decides which entry stays, because each one skips GUIDs already
    // listed. A remembered controller thus keeps its place and name when it is also plugged in.
    const std::vector<SourceEntry> plugged = connected_controllers();
    std::vector<SourceEntry> list;
    for (int32_t i = 0; i < psx_known_controller_count() && list.size() < 32; ++i) {
        SourceEntry e{};
        if (!psx_known_controller_at(i, e.guid, sizeof e.guid, e.name, sizeof e.name) || !e.guid[0] ||
            find_guid(list, e.guid) >= 0)
            continue;
        const int at = find_guid(plugged, e.guid);
        if (at >= 0) {
            e.connected = true;
            e.instance = plugged[size_t(at)].instance;
            // The name reported by the plugged controller replaces the remembered one, unless the
            // player gave a custom name or the report is empty or just "Gamepad".
            const char* live = plugged[size_t(at)].name;
            if (!psx_controller_has_custom_name(e.guid) && live[0] && std::strcmp(live, "Gamepad") != 0)
                launcher_copy_text(e.name, live);
        }
        list.push_back(e);
    }
    const char* own = m->settings.player_guid[p];
    // Keeps the player's chosen controller in the list while it is unplugged, so the combo still
    // shows the choice, marked as disconnected.
    if (m->settings.player_source[p] == 2 && own[0] && find_guid(list, own) < 0 && list.size() < 32) {
        SourceEntry e{};
        launcher_copy_text(e.guid, own);
        launcher_copy_text(e.name, shown_name(m->device_name[p]));
        const int at = find_guid(plugged, own);
        e.connected = at >= 0;
        e.instance = at >= 0 ? plugged[size_t(at)].instance : 0;
        list.push_back(e);
    }
    for (const SourceEntry& e : plugged)
        if (find_guid(list, e.guid) < 0 && list.size() < 32) list.push_back(e);
    return list;
}

// The input is stored first because the profile loaders receive only the model and the player, not
// the entry. Labels are refreshed last, after the loaded bindings are in place. The SNES loader
// counts players from 1, so index 0 is passed as 1.
void chose_controller(LauncherModel* m, int p, const SourceEntry& e) {
    launcher_model_set_player_input(m, p, 2, e.instance, shown_name(e.name), e.guid);
    if (profile_is(m, "psx")) {
        psx_controller_load_profile(m, p);
        refresh_labels(m);
    } else if (profile_is(m, "n64")) {
        refresh_labels(m);
    } else if (profile_is(m, "snes")) {
        snes_load_controller_profile(m, p + 1);
        refresh_labels(m);
    }
}

// NES: one item per connected controller, matched by its slot (instance + 1)
// or, without a stored slot, by its GUID.
int nes_controller_items(LauncherModel* m, int p) {
    // With `each` set, two pads of the same model and GUID are two separate items here.
    const std::vector<SourceEntry> list = connected_controllers(true);
    const int32_t slot = m->settings.player_device[p];
    for (size_t i = 0; i < list.size(); ++i) {
        const SourceEntry& e = list[i];
        // A stored slot of 0 means none, which is why slots are one above the instance: instance 0
        // is slot 1. When only the GUID can be compared, all pads sharing it are marked.
        const bool mine = m->settings.player_source[p] == 2 &&
                          (slot ? slot == e.instance + 1 : std::strcmp(m->settings.player_guid[p], e.guid) == 0);
        ImGui::PushID(int(i));
        if (ImGui::Selectable(shown_name(e.name), mine)) launcher_model_set_player_input(m, p, 2, e.instance, e.name, e.guid);
        ImGui::PopID();
    }
    return int(list.size());
}

} // namespace

// The stored source is 0 for none, 1 for the keyboard and 2 for a controller. For the platforms
// without a case in chose_controller, and for NES, a choice changes the input alone.
void draw_player_source_items(LauncherModel* m, int p) {
    int32_t source = m->settings.player_source[p];
    bool psx = profile_is(m, "psx");
    if (ImGui::Selectable(launcher_text("None"), source == 0)) {
        launcher_model_set_player_input(m, p, 0, 0, nullptr, nullptr);
        if (psx) refresh_labels(m);
    }
    // Only the first player can be offered the mouse. The keyboard then appears as two items that
    // share source 1 and differ in the keyboard_mouse setting.
    if (m->offers_mouse && p == 0) {
        bool mouse = m->settings.keyboard_mouse != 0;
        if (ImGui::Selectable(launcher_text("Keyboard + Mouse"), source == 1 && mouse))
            launcher_model_set_keyboard_player(m, 1);
        if (ImGui::Selectable(launcher_text("Keyboard"), source == 1 && !mouse)) launcher_model_set_keyboard_player(m, 0);
    } else if (ImGui::Selectable(launcher_text("Keyboard"), source == 1)) {
        launcher_model_set_player_input(m, p, 1, 0, nullptr, nullptr);
        if (psx) refresh_labels(m);
    }
    int listed = 0;
    if (profile_is(m, "nes")) {
        listed = nes_controller_items(m, p);
    } else {
        const std::vector<SourceEntry> list = psx ? playstation_controllers(m, p) : connected_controllers();
        listed = int(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const SourceEntry& e = list[i];
            // A controller held by another player is shown but cannot be picked. The comparison is
            // by GUID, so a second pad with the same GUID counts as taken too.
            bool taken = false;
            for (int other = 0; other < launcher_model_get_max_players(m) && !taken; ++other)
                taken = other != p && m->settings.player_source[other] == 2 &&
                        std::strcmp(m->settings.player_guid[other], e.guid) == 0;
            char label[96];
            // For a connected controller the format has one placeholder, and printf rules let the
            // extra argument go unused.
            std::snprintf(label, sizeof label, e.connected ? "%s" : "%s %s", shown_name(e.name),
                          launcher_text("(disconnected)"));
            // Names can repeat, so the index keeps the items' ids apart.
            ImGui::PushID(int(i));
            ImGui::BeginDisabled(taken);
            if (ImGui::Selectable(label, source == 2 && std::strcmp(m->settings.player_guid[p], e.guid) == 0))
                chose_controller(m, p, e);
            ImGui::EndDisabled();
            ImGui::PopID();
        }
    }
    // The disabled line is only a hint for an empty list. Remembered PlayStation controllers count
    // as listed even when none is plugged in.
    if (listed == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable(launcher_text("(no gamepad connected)"), false);
        ImGui::EndDisabled();
    }
}

void draw_player_card(LauncherModel* m, const LauncherTheme& theme, int p, float w) {
    char id[16];
    std::snprintf(id, sizeof id, "player%d", p);
    begin_child_window(id, ImVec2(w, 0), kChildAutoResizeY);
    // The width is read again inside the child, since its padding may leave less than the caller
    // gave.
    w = ImGui::GetContentRegionAvail().x;
    char title[64];
    // With netplay on offer the first card carries the local player's seat in the session, which
    // need not be 1.
    if (p == 0 && m->netplay_offered)
        std::snprintf(title, sizeof title, "%s %d / %s", launcher_text("PLAYER"), netplay_local_seat(m),
                      launcher_text("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", launcher_text("PLAYER"), p + 1);
    draw_section_header(title);
    const LauncherTexture& pad = pad_picture(m, p);
    // Works out the width the picture takes when fitted into 120 by 78, to center it. A picture of
    // 240 by 120 has the scale min(0.5, 0.65) = 0.5 and is 120 wide; one of 200 by 200 has 0.39
    // and is 78 wide. Without a usable picture the full 120 is assumed.
    float scale = pad.width > 0 && pad.height > 0 ? std::min(120.0f / float(pad.width), 78.0f / float(pad.height)) : 0;
    float drawn = pad.name && scale > 0 ? float(pad.width) * scale : 120;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - drawn) / 2);
    draw_scaled_image(pad.name, pad.width, pad.height, 120, 78);
    if (m->offers_controller_types) draw_port_types(m, theme, p, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##src", launcher_text(launcher_model_get_player_input_label(m, p)))) {
        draw_player_source_items(m, p);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    float bw = (w - theme.spacing_s) / 2;
    if (ImGui::Button(launcher_text("Configure"), ImVec2(bw, 32))) launcher_model_configure_player(m, p);
    ImGui::SameLine();
    draw_status(m, theme, p, bw);
    if (p < launcher_model_get_pak_player_count(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_pak_kind_combo(m, p, w);
    }
    end_child_window();
}

// Looks for the seat in three steps: the settled session, the member list by the player's name,
// then 1 as the fallback. Seats count from 0 in the host's records and from 1 in the result.
int netplay_local_seat(const LauncherModel* m) {
    const LauncherNetplayTable* t = table_of(m);
    if (!t || !t->context) return 1;
    uint8_t session[248] = {};
    if (t->session_info && t->session_info(t->context, session)) {
        uint32_t settled = 0;
        int32_t seat = 0;
        // The session record starts with two 32-bit values, the settled flag and the seat. Copying
        // them out avoids reading the byte buffer through another type. A negative seat falls
        // through to the member list.
        std::memcpy(&settled, session, 4);
        std::memcpy(&seat, session + 4, 4);
        if (settled && seat >= 0) return seat + 1;
    }
    // The name from the settings goes before the one the host knows. Without any name no member
    // can be matched.
    const char* name = m->settings.player_name[0] ? m->settings.player_name
                       : t->player_name                  ? t->player_name(t->context)
                                                         : nullptr;
    if (!name || !*name || !t->member_count || !t->get_member) return 1;
    const int32_t count = t->member_count(t->context);
    for (int32_t i = 0; i < count; ++i) {
        NetplayMemberRecord member{};
        if (!t->get_member(t->context, i, &member) || std::strcmp(member.name, name) != 0) continue;
        // A member without a seat yet is counted by its place in the list: the third member, index
        // 2, gives 3.
        return member.seat >= 0 ? member.seat + 1 : i + 1;
    }
    return 1;
}

void draw_controller_page(LauncherModel* m, const LauncherTheme& theme) {
    if (m->controller_page_hidden) return;
    int n = std::clamp(launcher_model_get_max_players(m), 1, 8);
    // Must come before the tabs and everything that uses the index, because the player count can
    // shrink between frames.
    if (g_selected_tab >= n) g_selected_tab = 0;
    if (controller_tab_count(m)) draw_tabs(m, theme, n);
    // Read after the tabs are drawn, so a click already shows the new player's card in this frame.
    const int p = g_selected_tab;
    const bool pak = p < launcher_model_get_pak_player_count(m) && pak_has_body(m, p);
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool side_by_side = pak && controller_card_beside_pak(avail, theme.spacing_m);
    // Side by side, card and pak panel get equal halves. At the least width of 600 plus the gap
    // each is 300 wide; below that they stand one above the other at full width.
    const float card = side_by_side ? (avail - theme.spacing_m) / 2 : avail;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_child_window("pc", ImVec2(card, 0), kChildAutoResizeY);
    draw_player_card(m, theme, p, ImGui::GetContentRegionAvail().x);
    end_child_window();
    ImGui::PopStyleColor();
    if (!pak) return;
    if (side_by_side)
        ImGui::SameLine(0, theme.spacing_m);
    else
        ImGui::Dummy(ImVec2(0, theme.spacing_m));
    draw_pak_panel(m, theme, p, card);
}

} // namespace tolvane
