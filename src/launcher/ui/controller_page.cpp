#include "launcher/ui/controller_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/pak_panels.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

int g_selected_tab = 0;

void refresh_labels(LauncherModel* m) {
    const LauncherInputServices* s = launcher_input_services();
    if (s && s->bindings_refresh_all_labels) s->bindings_refresh_all_labels(m);
}

void draw_tabs(LauncherModel* m, const LauncherTheme& theme, int n) {
    float avail = ImGui::GetContentRegionAvail().x;
    float w = std::min(120.0f, (avail - float(n - 1) * 4) / float(n));
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0, 4);
        bool selected = i == g_selected_tab;
        bool assigned = m->settings.player_source[i] != 0;
        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(selected ? theme.accent : theme.control_bg));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(selected ? theme.accent : theme.control_hover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(theme.accent));
        ImGui::PushStyleColor(ImGuiCol_Text,
                              theme_color(selected ? theme.on_accent : assigned ? theme.text : theme.text_muted));
        char label[48];
        std::snprintf(label, sizeof label, "%s %d###ptab%d", launcher_text("PLAYER"), i + 1, i);
        if (ImGui::Button(label, ImVec2(w, 30))) g_selected_tab = i;
        ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0, theme.spacing_s));
}

const LauncherTexture& pad_picture(const LauncherModel* m, int p) {
    const LauncherPlatformProfile* profile = m->profile;
    if (!profile || !profile->pad_image_analog || !*profile->pad_image_analog) return g_launcher_textures.pad;
    bool listed = profile->controller_types && profile->controller_type_count;
    bool analog = (m->settings.player_source[p] != 1 || listed) && m->settings.port_type[p] != 2;
    return analog ? g_launcher_textures.pad_analog : g_launcher_textures.pad_digital;
}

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
        bool blocked = !listed && types[i].value == 1 && m->settings.player_source[p] == 1;
        if (blocked) {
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
    float group = 5 + 5 + 10 + ImGui::CalcTextSize(word).x;
    float x = start.x + (width - group) / 2, cy = start.y + 16;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImU32 color = ImGui::GetColorU32(theme_color(connected ? theme.success : theme.text_muted));
    if (connected) draw->AddCircleFilled(ImVec2(x + 5, cy), 5, color);
    else draw->AddCircle(ImVec2(x + 5, cy), 5, color, 0, 1.5f);
    draw->AddText(ImVec2(x + 20, cy - ImGui::GetFontSize() / 2), color, word);
    ImGui::Dummy(ImVec2(width, 32));
}

} // namespace

bool controller_card_beside_pak(float available_width, float label_gap) { return available_width >= 600 + label_gap; }

int controller_tab_count(const LauncherModel* m) {
    int n = std::clamp(launcher_model_get_max_players(m), 1, 8);
    return n > 1 ? n : 0;
}

void draw_player_source_items(LauncherModel* m, int p) {
    int32_t source = m->settings.player_source[p];
    bool psx = profile_is(m, "psx");
    if (ImGui::Selectable(launcher_text("None"), source == 0)) {
        launcher_model_set_player_input(m, p, 0, 0, nullptr, nullptr);
        if (psx) refresh_labels(m);
    }
    if (m->offers_mouse && p == 0) {
        bool mouse = m->settings.keyboard_mouse != 0;
        if (ImGui::Selectable(launcher_text("Keyboard + Mouse"), source == 1 && mouse))
            launcher_model_set_keyboard_player(m, 1);
        if (ImGui::Selectable(launcher_text("Keyboard"), source == 1 && !mouse)) launcher_model_set_keyboard_player(m, 0);
    } else if (ImGui::Selectable(launcher_text("Keyboard"), source == 1)) {
        launcher_model_set_player_input(m, p, 1, 0, nullptr, nullptr);
        if (psx) refresh_labels(m);
    }
    const LauncherInputServices* s = launcher_input_services();
    int listed = 0;
    char guids[32][40] = {};
    for (int i = 0; s && s->gamepad_list && i < 32; ++i) {
        int32_t instance = 0;
        char name[64] = {}, guid[40] = {};
        if (!s->gamepad_list(i, &instance, name, sizeof name, guid, sizeof guid)) break;
        if (!guid[0]) continue;
        bool seen = false;
        for (int k = 0; k < listed && !seen; ++k) seen = std::strcmp(guids[k], guid) == 0;
        if (seen) continue;
        launcher_copy_text(guids[listed++], guid);
        const char* shown = name[0] && std::strcmp(name, "Gamepad") != 0 ? name : "Controller";
        bool taken = false;
        for (int other = 0; other < launcher_model_get_max_players(m) && !taken; ++other)
            taken = other != p && m->settings.player_source[other] == 2 &&
                    std::strcmp(m->settings.player_guid[other], guid) == 0;
        ImGui::PushID(listed);
        ImGui::BeginDisabled(taken);
        if (ImGui::Selectable(shown, source == 2 && std::strcmp(m->settings.player_guid[p], guid) == 0)) {
            launcher_model_set_player_input(m, p, 2, instance, shown, guid);
            if (psx || profile_is(m, "n64") || profile_is(m, "snes")) refresh_labels(m);
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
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
    w = ImGui::GetContentRegionAvail().x;
    char title[48];
    std::snprintf(title, sizeof title, "%s %d", launcher_text("PLAYER"), p + 1);
    draw_section_header(title);
    const LauncherTexture& pad = pad_picture(m, p);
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

void draw_controller_page(LauncherModel* m, const LauncherTheme& theme) {
    int n = std::clamp(launcher_model_get_max_players(m), 1, 8);
    if (g_selected_tab >= n) g_selected_tab = 0;
    if (controller_tab_count(m)) draw_tabs(m, theme, n);
    const int p = g_selected_tab;
    const bool pak = p < launcher_model_get_pak_player_count(m) && pak_has_body(m, p);
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool side_by_side = pak && controller_card_beside_pak(avail, theme.spacing_m);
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
