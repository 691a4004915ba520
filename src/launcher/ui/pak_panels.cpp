/*
 * Draws the pak choice and the pak panels of the players. One table ties a pak kind to its name
 * and an optional body function, and a player gets a panel on the page only when that function is
 * present. The page first collects such players, then derives the column count and from it the
 * panel width, and draws the panels row by row.
 */
#include "launcher/ui/pak_panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "launcher/ui/transfer_pak.hpp"

namespace tolvane {
namespace {

// The kind 0 row must stay first, because lookups of unknown kinds fall back to index 0.
const PakKind kPakKinds[] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", pak_body_transfer},
};

} // namespace

const PakKind& pak_kind_row(int32_t kind) {
    for (const PakKind& k : kPakKinds)
        if (k.kind == kind) return k;
    return kPakKinds[0];
}

bool pak_has_body(const LauncherModel* m, int p) {
    return pak_kind_row(launcher_model_get_pak_kind(m, p)).body != nullptr;
}

bool tpak_page_available(const LauncherModel* m) {
    if (!m || m->pak_players <= 0) return false;
    for (int p = 0; p < launcher_model_get_pak_player_count(m); ++p)
        if (pak_has_body(m, p)) return true;
    return false;
}

void draw_pak_kind_combo(LauncherModel* m, int p, float width) {
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    // Read once before the loop, so the toggle does not affect the later comparisons. Choosing the
    // entry already in use is ignored, as a toggle would switch away from it.
    const int32_t current = launcher_model_get_pak_kind(m, p);
    if (ImGui::BeginCombo("##pakkind", launcher_text(current != 0 ? "Transfer Pak" : "None"))) {
        for (const PakKind& k : kPakKinds)
            if (ImGui::Selectable(launcher_text(k.name), k.kind == current) && k.kind != current)
                launcher_model_toggle_pak_kind(m, p);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void draw_pak_panel(LauncherModel* m, const LauncherTheme& theme, int p, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", p);
    const PakKind& kind = pak_kind_row(launcher_model_get_pak_kind(m, p));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_child_window(id, ImVec2(width, 0), kChildAutoResizeY);
    std::snprintf(id, sizeof id, "pak%d", p);
    begin_child_window(id, ImVec2(0, 0), kChildAutoResizeY);
    char name[64];
    std::snprintf(name, sizeof name, "%s", launcher_text(kind.name));
    // Works on a copy and raises only ASCII letters, so the bytes of multi-byte UTF-8 characters
    // stay intact.
    for (char* c = name; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    char header[96];
    std::snprintf(header, sizeof header, "%s %d - %s", launcher_text("PLAYER"), p + 1, name);
    draw_section_header(header);
    if (kind.body) kind.body(m, theme, p);
    end_child_window();
    end_child_window();
    ImGui::PopStyleColor();
}

// n panels need n * 300 + (n - 1) * gap, so one gap is added before dividing: 932 units with a gap
// of 16 give 948 / 316 = 3 columns. The result is at least 1 and at most the number of panels.
int pak_panel_columns(float available_width, float gap, int panels) {
    int columns = int((available_width + gap) / (300 + gap));
    return std::clamp(columns, 1, std::max(panels, 1));
}

// `columns` must not be 0. With 932 units, a gap of 16 and 3 columns a panel is (932 - 32) / 3 =
// 300 wide.
float pak_panel_width(float available_width, float gap, int columns) {
    float w = (available_width - float(columns - 1) * gap) / float(columns);
    return w < 1 ? available_width : w;
}

void draw_pak_panels(LauncherModel* m, const LauncherTheme& theme) {
    int players[4], n = 0;
    for (int p = 0; p < launcher_model_get_pak_player_count(m) && n < 4; ++p)
        if (pak_has_body(m, p)) players[n++] = p;
    if (!n) return;
    const float avail = ImGui::GetContentRegionAvail().x, gap = theme.spacing_m;
    const int columns = pak_panel_columns(avail, gap, n);
    const float width = pak_panel_width(avail, gap, columns);
    for (int i = 0; i < n; ++i) {
        // With three panels in two columns, panel 1 joins panel 0 on its line and panel 2 starts a
        // new row below a spacer.
        if (i % columns)
            ImGui::SameLine(0, gap);
        else if (i)
            ImGui::Dummy(ImVec2(0, gap));
        draw_pak_panel(m, theme, players[i], width);
    }
}

} // namespace tolvane
