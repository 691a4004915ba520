/*
 * Places the settings panels by hand: video first, audio beside or below it, further sections
 * stacked under audio, hotkeys last. It records each framed panel's bottom edge and sets the
 * cursor from it, because ImGui's own flow cannot keep two uneven columns. The column decision is
 * published before any panel is drawn, since panels read it.
 */
#include "launcher/ui/settings_page.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/audio_page.hpp"
#include "launcher/ui/display_page.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/launcher_page.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {

bool settings_two_columns = false;

// Half the width must hold a long label, a 150-wide control and three gaps. With avail 812, gap 12
// and a 200-wide label, the half is 400 against 386 needed, so two columns fit.
bool settings_fit_two_columns(float avail, float gap) {
    float half = (avail - gap) / 2;
    return half >= ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap;
}

void draw_settings_page(LauncherModel* model, const LauncherTheme& theme) {
    if (model->settings_save_hint) {
        ImGui::TextDisabled("%s", launcher_text("Changes are saved when you press Play or close the launcher."));
        ImGui::Spacing();
    }
    float gap = theme.spacing_m;
    float avail = ImGui::GetContentRegionAvail().x;
    bool two = settings_fit_two_columns(avail, gap);
    float cw = two ? (avail - gap) / 2 : avail;
    settings_two_columns = two;

    const char* const* list = model->profile ? model->profile->settings_sections : nullptr;
    const LauncherPage* video = launcher_page_lookup(list, "video", model);
    const LauncherPage* audio = launcher_page_lookup(list, "audio", model);
    const LauncherPage* hotkeys = launcher_page_lookup(list, "hotkeys", model);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    bool psx = is_psx(model);

    float left_bottom = origin.y;
    if (video) {
        // Two short panels side by side share the height 240 so their edges line up; extra rows or
        // a single column let the panel grow.
        bool fixed = two && !display_panel_has_rows(model);
        begin_panel("set_l", ImVec2(cw, fixed ? 240 : 0), fixed ? kChildNone : kChildAutoResizeY);
        launcher_page_draw(video, model, theme);
        end_panel();
        left_bottom = ImGui::GetItemRectMax().y;
    }
    float right_x = origin.x, right_bottom = origin.y;
    if (audio) {
        if (two) ImGui::SameLine(0, gap);
        else ImGui::SetCursorScreenPos(ImVec2(origin.x, left_bottom + gap));
        right_x = ImGui::GetCursorScreenPos().x;
        bool fixed = two && !audio_panel_tall(model);
        begin_panel("set_r", ImVec2(cw, fixed ? 240 : 0), fixed ? kChildNone : kChildAutoResizeY);
        launcher_page_draw(audio, model, theme);
        end_panel();
        right_bottom = ImGui::GetItemRectMax().y;
    }

    bool further = false, hotkeys_drawn = false;
    // The list ends at a null entry, and a null list skips the loop.
    for (const char* const* name = list; name && *name; ++name) {
        if (!**name || !std::strcmp(*name, "video") || !std::strcmp(*name, "audio")) continue;
        bool hk = std::strcmp(*name, "hotkeys") == 0;
        // Outside is_psx models, hotkeys wait for the call after the loop.
        if (hk && !psx) continue;
        const LauncherPage* page = launcher_page_lookup(list, *name, model);
        if (!page || (page->placement != 1 && !hk)) continue;
        if (hk) hotkeys_drawn = true;
        // Without audio there is no right column to stack in, so the page draws unframed at the
        // cursor.
        if (!audio) {
            launcher_page_draw(page, model, theme);
            continue;
        }
        ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
        char id[48];
        std::snprintf(id, sizeof id, "set_r_%s", page->id);
        begin_panel(id, ImVec2(cw, 0), kChildAutoResizeY);
        launcher_page_draw(page, model, theme);
        end_panel();
        right_bottom = ImGui::GetItemRectMax().y;
        further = true;
    }
    // Continues below the taller column: bottoms at 500 and 620 with a gap of 12 give 632.
    if (audio && further)
        ImGui::SetCursorScreenPos(ImVec2(origin.x, (left_bottom > right_bottom ? left_bottom : right_bottom) + gap));
    if (hotkeys && !hotkeys_drawn) launcher_page_draw(hotkeys, model, theme);
}

} // namespace tolvane
