/*
 * Draws the hotkey grid: a bit mask picks the hotkeys, the content width sets the columns, and a
 * first pass measures the widest label so the buttons line up. Pressing a button starts capture
 * for that index, and the capture state in the model then swaps its key name for the press prompt.
 * Shared keys are found by comparing label text before translation.
 */
#include "launcher/ui/hotkeys_page.hpp"

#include <imgui.h>

#include <cmath>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace tolvane {
namespace {

constexpr uint32_t kSolarHotkeys = (1u << 11) | (1u << 12) | (1u << 13);
constexpr uint32_t kOpenLauncherHotkey = 1u << 16;

const char* bound_label(const LauncherModel* m, int index) {
    return label_or_unbound(m->hotkey_labels[index]);
}

} // namespace

uint32_t hotkey_set_mask(const LauncherModel* m) {
    uint32_t mask = m->profile ? m->profile->hotkey_mask : 0x7ffu;
    if (m->offers_solar) mask |= kSolarHotkeys;
    if (m->offers_open_launcher_hotkey) mask |= kOpenLauncherHotkey;
    return mask;
}

// A partial column is dropped: 700 / 280 = 2.5 gives 2, while 200 gives 0 and is raised to 1, and
// 1400 gives 5 and is cut to 3.
int hotkey_columns(float content_width) {
    int n = int(std::floor(content_width / 280));
    return n < 1 ? 1 : n > 3 ? 3 : n;
}

// If hotkeys 2, 5 and 7 share a key, they report 5, 2 and 2. Unbound hotkeys share a label too, so
// they must leave before the comparison.
int hotkey_duplicate_of(const LauncherModel* m, uint32_t mask, int index) {
    const char* label = bound_label(m, index);
    if (std::strcmp(label, "(unbound)") == 0) return -1;
    for (int i = 0; i < kLauncherHotkeyCount; ++i)
        if (i != index && (mask >> i & 1) && std::strcmp(bound_label(m, i), label) == 0) return i;
    return -1;
}

void draw_hotkeys_page(LauncherModel* m, const LauncherTheme& theme) {
    begin_child_window("hotkeys", ImVec2(0, 0), kChildBorders | kChildAutoResizeY);
    draw_section_header("HOTKEYS");
    uint32_t mask = hotkey_set_mask(m);
    int columns = hotkey_columns(ImGui::GetContentRegionAvail().x);
    float widest = 0;
    for (int i = 0; i < kLauncherHotkeyCount; ++i)
        if (mask >> i & 1) max_label_width_step(launcher_text(launcher_hotkey_label(i)), &widest);
    if (ImGui::BeginTable("hk", columns)) {
        for (int i = 0; i < kLauncherHotkeyCount; ++i) {
            if (!(mask >> i & 1)) continue;
            ImGui::TableNextColumn();
            // Two buttons can show the same key name, so the index keeps their ImGui ids apart.
            ImGui::PushID(i);
            const char* name = launcher_text(launcher_hotkey_label(i));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(theme_color(theme.text_muted), "%s", name);
            // With a widest label of 120 and a name of 80, the gap is 56 and the button starts at
            // 136, as in the other cells.
            ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
            if (m->capture_hotkey && m->hotkey_index == i) {
                ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme.accent));
                if (ImGui::Button(launcher_text("[ press... ]"), ImVec2(130, 0))) launcher_model_capture_hotkey(m, i);
                ImGui::PopStyleColor();
            } else {
                int other = hotkey_duplicate_of(m, mask, i);
                if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.warning));
                if (ImGui::Button(launcher_text(bound_label(m, i)), ImVec2(130, 0))) launcher_model_capture_hotkey(m, i);
                if (other >= 0) {
                    // Popped before the tooltip, which would otherwise take the warning colour as
                    // well.
                    ImGui::PopStyleColor();
                    if (ImGui::IsItemHovered())
                        ImGui::SetTooltip("%s %s", launcher_text("Also assigned to"),
                                          launcher_text(launcher_hotkey_label(other)));
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_child_window();
}

} // namespace tolvane
