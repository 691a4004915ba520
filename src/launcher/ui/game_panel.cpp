/*
 * Lays out and draws one frame of the panel straight from the model. draw_game_panel opens the
 * bordered child and draw_game_panel_body fills it: the body first adds up the height its text and
 * buttons will need, gives the picture what is left, then draws the blocks from top to bottom. A
 * profile of kind 1 takes the disc path with gallery and verdict, while other content gets the
 * cover and the verified mark. Clicks change the model at once or start a file request, so the
 * next frame shows the result.
 */
#include "launcher/ui/game_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/core/rom_patch.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/child_window.hpp"
#include "launcher/ui/cover_gallery.hpp"
#include "launcher/ui/disc_verdict.hpp"
#include "launcher/ui/main_window.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/game_file_request.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/saves_page.hpp"
#include "launcher/ui/system_page.hpp"
#include "launcher/ui/drawing.hpp"

namespace tolvane {
namespace {

ImU32 u32(const LauncherColor& c) { return ImGui::GetColorU32(theme_color(c)); }

// Must run inside an open two-column table. The label goes through launcher_text, the value is
// shown as it stands.
void meta_row(const char* label, const char* value, const LauncherTheme& theme) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(label));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
}

void draw_content_status(LauncherModel* m, const LauncherTheme& theme, float w) {
    const bool verified = launcher_model_is_content_verified(m) != 0;
    char line[64];
    launcher_model_format_content_status(m, line, sizeof line);
    const float font = ImGui::GetFontSize();
    // The group is the gap of 6, the square mark of one font size, and the text. With a font of
    // 16, text 100 wide and w = 300 it measures 122, so the cursor moves right by 89. A line wider
    // than the panel gives a negative shift, which max turns into 0 so that it starts at the left
    // edge.
    const float group = 6 + font + ImGui::CalcTextSize(line).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - group) / 2));
    draw_status_mark(verified, theme);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(theme_color(verified ? theme.success : theme.warning), "%s", line);
    if (m->content_note[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(theme_color(theme.text_muted), "%s", m->content_note);
        ImGui::PopTextWrapPos();
        if (ImGui::SmallButton("Copy details")) {
            // The report is formatted on the click alone, and being static the 2 KB buffer stays
            // off the stack.
            static char report[2048];
            launcher_model_format_content_report(m, report, sizeof report);
            ImGui::SetClipboardText(report);
        }
        // IsItemHovered asks about the last item drawn, so this has to follow the button directly.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy this file's checksums and the required ROM");
    }
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        if (m->region[0]) meta_row("Region", m->region, theme);
        meta_row("File", m->content_file_name, theme);
        ImGui::EndTable();
    }
}

// The table shares the id "meta" with the one in draw_content_status. The two do not clash because
// the panel body draws just one of these functions in a frame.
void draw_disc_file(LauncherModel* m, const LauncherTheme& theme, float w) {
    draw_disc_verdict(m, theme, w);
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        meta_row("File", m->content_file_name, theme);
        ImGui::EndTable();
    }
}

void draw_browse_area(LauncherModel* m, const LauncherTheme& theme, float w) {
    // A locked disc ends the function here, so neither the normal nor the built-in browse button
    // is drawn.
    if (m->content_locked) {
        ImGui::TextDisabled("This disc was chosen before the game started. To change it, quit and start again.");
        return;
    }
    // A multi-disc set names the selected disc; a host that takes SBI side files says so.
    const int disc = launcher_model_get_disc_count(m) > 1
                         ? launcher_model_get_disc_number(m, launcher_model_get_selected_disc(m))
                         : 0;
    const char* noun = launcher_text(content_noun(m));
    const char* sbi = m->sbi_attach ? " / SBI" : "";
    char label[48], title[64];
    // A disc number of 0 means there is no set to choose from. If launcher_text leaves the words
    // unchanged, noun "ROM" and disc 2 give the button "Browse For ROM 2" and the title "Select
    // ROM 2". With sbi_attach the button also gets " / SBI", but the title gets it only in the
    // branch without a number.
    if (disc > 0) {
        std::snprintf(label, sizeof label, "%s %s %d%s", launcher_text("Browse For"), noun, disc, sbi);
        std::snprintf(title, sizeof title, "Select %s %d", noun, disc);
    } else {
        std::snprintf(label, sizeof label, "%s %s%s", launcher_text("Browse For"), noun, sbi);
        std::snprintf(title, sizeof title, "Select %s%s", noun, sbi);
    }
    if (ImGui::Button(label, ImVec2(w, 34))) request_content_picker(m, title);
    // The built-in browser is offered as a second button only when there is a reason to show with
    // it, that is, when the desktop picker failed or was not found.
    if (const char* hint = builtin_browse_hint()) {
        ImGui::TextColored(theme_color(theme.text_muted), "%s", hint);
        char builtin[64];
        std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", launcher_text("Browse For"),
                      launcher_text(content_noun(m)));
        if (ImGui::Button(builtin, ImVec2(w, 28))) open_builtin_content_browser(m);
    }
}

// The host's patch that makes the chosen ROM play its MSU-1 music.
void draw_msu1_block(LauncherModel* m, const LauncherTheme& theme, float w) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_color(theme.surface_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_color(theme.warning));
    // A height of 0 with kChildAutoResizeY lets the block grow with the prompt text, and the two
    // window flags keep it from scrolling on its own.
    if (begin_child_window("msu1_patch_block", ImVec2(w, 0), kChildBorders | kChildAutoResizeY,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::TextColored(theme_color(theme.warning), "%s", "MSU-1 patch available");
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(theme.text_muted), "%s",
                           m->msu1_prompt_text && *m->msu1_prompt_text
                               ? m->msu1_prompt_text
                               : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                                 "never modified)?");
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) launcher_model_write_msu1_rom(m);
        ImGui::Dummy(ImVec2(0, theme.spacing_xs));
        if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    }
    // Ending the child stands outside the if because ImGui wants it even when begin returned
    // false. The pop of 2 matches the two colours pushed above.
    end_child_window();
    ImGui::PopStyleColor(2);
}

} // namespace

const char* builtin_browse_hint() {
    // The failure is tested first, so a picker that is installed but could not run is not reported
    // as missing.
    if (g_native_picker_failed) return "The desktop file picker could not run.";
    if (!native_file_picker_available()) return "No desktop file picker (zenity/kdialog) found.";
    return nullptr;
}

void open_builtin_content_browser(LauncherModel* m) { open_builtin_browser(m, content_request(m)); }

void draw_status_mark(bool ok, const LauncherTheme& theme) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float c = ImGui::GetFontSize();
    // Maps a point of the unit square to the screen, so the mark scales with the font. At font
    // size 16, (0.5, 0.25) lies 8 right of and 4 below the cursor.
    auto at = [&](float x, float y) { return ImVec2(p.x + x * c, p.y + y * c); };
    if (ok) {
        const ImVec2 tick[3] = {at(0.16f, 0.5f), at(0.4f, 0.76f), at(0.84f, 0.24f)};
        draw->AddPolyline(tick, 3, u32(theme.success), 0, 2);
    } else {
        draw->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), u32(theme.warning), 2);
        draw->AddLine(at(0.78f, 0.26f), at(0.22f, 0.74f), u32(theme.warning), 2);
    }
    // Draw list calls do not move the layout cursor, so the dummy claims the square and lets
    // SameLine place text beside it.
    ImGui::Dummy(ImVec2(c, c));
}

// Tries the full height first and falls back to the full width when that is too wide. A 400 x 300
// picture in a box with h = 300 and w = 300 would be 400 wide, so it becomes 300 x 225. A size of
// zero or less gives (0, 0), which also keeps the divisions from meeting zero.
ImVec2 box_art_size(int texture_width, int texture_height, float h, float w) {
    if (texture_width <= 0 || texture_height <= 0) return ImVec2(0, 0);
    const float width = h * float(texture_width) / float(texture_height);
    if (width <= w) return ImVec2(width, h);
    return ImVec2(w, w * float(texture_height) / float(texture_width));
}

void draw_box_art(const LauncherTheme& theme, const LauncherTexture* texture, float h, float w) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (texture && texture->name && texture->width > 0 && texture->height > 0) {
        const ImVec2 size = box_art_size(texture->width, texture->height, h, w);
        const ImVec2 a(origin.x + (w - size.x) / 2, origin.y), b(a.x + size.x, a.y + size.y);
        draw->AddImageRounded(reinterpret_cast<ImTextureID>(uintptr_t(texture->name)), a, b, ImVec2(0, 0),
                              ImVec2(1, 1), IM_COL32_WHITE, 4);
        draw->AddRect(a, b, u32(theme.border), 4, 0, 1);
        // Claims the whole box, not just the picture, so what follows sits at the same height for
        // a wide cover and a tall one.
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    // The drawn cartridge is 0.72 times as wide as it is high, unless the panel is narrower: h =
    // 200 gives 144.
    const float cw = std::min(w, 0.72f * h);
    const ImVec2 a(origin.x + (w - cw) / 2, origin.y), b(a.x + cw, a.y + h);
    draw->AddRectFilled(a, b, u32(theme.surface_raised), 6);
    draw->AddRect(a, b, u32(theme.border), 6);
    const ImVec2 la(a.x + cw * 0.14f, a.y + h * 0.16f), lb(b.x - cw * 0.14f, a.y + h * 0.62f);
    draw->AddRectFilled(la, lb, u32(theme.accent_dim), 4);
    // The three marks are centred at 0.3, 0.5 and 0.7 of the body's width.
    for (int i = 0; i < 3; ++i) {
        const float x = a.x + cw * (0.3f + 0.2f * float(i));
        draw->AddRectFilled(ImVec2(x - 3, b.y - h * 0.2f), ImVec2(x + 3, b.y - h * 0.12f), u32(theme.accent), 1);
    }
    // Painted last in the panel's background colour, so it covers body and border and looks like a
    // notch in the top edge.
    draw->AddRectFilled(ImVec2(a.x + cw * 0.42f, a.y), ImVec2(a.x + cw * 0.58f, a.y + h * 0.06f),
                        u32(theme.panel_bg));
    ImGui::Dummy(ImVec2(w, h));
}

const char* launcher_ui_backend_name() { return "Dear ImGui"; }

void draw_game_page(LauncherModel* m, const LauncherTheme& theme) { draw_game_panel(m, theme, game_panel_alone); }

void draw_game_panel(LauncherModel* m, const LauncherTheme& theme, bool fill) {
    if (!m) return;
    if (!begin_child_window("game", ImVec2(0, 0), fill ? kChildBorders : kChildBorders | kChildAutoResizeY)) {
        // ImGui needs the child ended even when begin returns false and nothing is drawn.
        end_child_window();
        return;
    }
    draw_game_panel_body(m, theme);
    end_child_window();
}

void draw_game_panel_body(LauncherModel* m, const LauncherTheme& theme) {
    const float w = ImGui::GetContentRegionAvail().x;
    // The picture gets the height the rest of the panel leaves.
    const bool password = (m->password_text_path && *m->password_text_path) ||
                          (m->password_record_path && *m->password_record_path);
    const bool disc = m->profile && m->profile->kind == 1;
    // A running estimate, in pixels, of what the blocks below the picture take. Each condition
    // here mirrors one that draws a block further down, so a block that is added, dropped or
    // resized needs its share changed too. Otherwise the panel overflows or leaves a gap.
    float reserve = disc ? 372 : 198;
    if (launcher_model_get_disc_count(m) > 1) reserve += 62;
    if (m->has_save_path) reserve += 96;
    if (password) reserve += 96;
    if (m->bios_label && launcher_model_bios_missing(m)) reserve += 110;
    if (builtin_browse_hint()) reserve += 84;
    if (m->msu1_prompt_visible) reserve += 198;
    // Discs are left out because only draw_content_status prints this note. The text is measured
    // wrapped at w, the width it is drawn with.
    if (!disc && m->content_note[0]) reserve += ImGui::CalcTextSize(m->content_note, nullptr, false, w).y + 40;
    if (m->launcher_message[0])
        reserve += ImGui::CalcTextSize(m->launcher_message, nullptr, false, w).y + ImGui::GetStyle().ItemSpacing.y;
    // The picture takes what remains, up to 368. With a dashboard height of 700, a padding of 8
    // and a reserve of 198, 486 would be left and the cap makes it 368; a disc's reserve of 372
    // leaves 312.
    const float t = std::min(g_dashboard_height - 2 * ImGui::GetStyle().WindowPadding.y - reserve, 368.0f);
    // Below 96 the picture is dropped altogether, which leaves the room to the controls. This also
    // covers a negative remainder.
    if (t >= 96) {
        if (disc) draw_cover_gallery(m, theme, t, w);
        else draw_box_art(theme, &g_launcher_textures.cover, t, w);
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (disc) draw_disc_file(m, theme, w);
    else draw_content_status(m, theme, w);
    ImGui::Dummy(ImVec2(0, 12));
    draw_browse_area(m, theme, w);
    // The same test added 110 to the reserve above, so the two have to stay alike.
    if (m->bios_label && launcher_model_bios_missing(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(theme_color(theme.warning), "%s %s", m->bios_label, launcher_text("required"));
        if (m->bios_message[0]) ImGui::TextColored(theme_color(theme.text_muted), "%s", m->bios_message);
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Select it in Settings > System."));
        ImGui::PopTextWrapPos();
    }
    if (m->launcher_message[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(theme.warning), "%s", m->launcher_message);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_prompt_visible) draw_msu1_block(m, theme, w);
    // One separator and one row serve both saves and passwords, so the row appears if either is
    // present.
    if (m->has_save_path || password) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, theme);
    }
}

} // namespace tolvane
