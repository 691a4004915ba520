/*
 * Draws the saves page in one of two shapes: a grid of memory card cells when the profile's
 * save_page_kind is 2, otherwise a section with the password row, the battery save row or both.
 * The save file is measured again on each draw, so the row follows what is on disk. Password
 * editing and the pending clear question live in file-level variables, because they must survive
 * from one frame to the next. Clearing runs from request_clear_save through the popup to
 * confirm_clear_save or cancel_clear_save, and the popup follows the pending flag.
 */
#include "launcher/ui/saves_page.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/saves.hpp"
#include "launcher/ui/card_service.hpp"
#include "launcher/ui/child_window.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/memcard_slot.hpp"
#include "launcher/ui/mod_features_page.hpp"
#include "menu/imgui_compat.hpp"

namespace tolvane {

bool saves_fill_height = false;

namespace {

// ImGui shows the part before "##" as the title and uses the whole string as the ID, so the test,
// open and begin calls must share this constant.
constexpr const char* kClearPopup = "Clear save?##clear_save";

// One edit exists for the whole process and is not tied to a model; typed text stays in the buffer
// until Save passes it on.
bool g_password_editing = false;
char g_password_buffer[128];
// Raised by request_clear_save when a file is there, lowered by confirming or cancelling.
bool g_clear_requested = false;

bool has_password_row(const LauncherModel* m) {
    return (m->password_record_path && *m->password_record_path) || (m->password_text_path && *m->password_text_path);
}

// total_width must cover the buttons and the gaps between them, or the last one runs past the
// right edge. Call it right after the item whose line the buttons share.
void right_buttons_at(float total_width) {
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - total_width);
}

void draw_password_row(LauncherModel* m, const LauncherTheme& theme) {
    const char* label = m->password_label && *m->password_label   ? m->password_label
                        : m->password_title && *m->password_title ? m->password_title
                                                                  : "Password";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", label);
    ImGui::SameLine(0, theme.spacing_l);
    const float gap = theme.spacing_s;
    if (g_password_editing) {
        // Leaves room for two 84-wide buttons and the gaps before them: 400 available with a gap
        // of 8 gives a field of 216. Below 80 the field stops shrinking.
        float w = ImGui::GetContentRegionAvail().x - 168 - 2 * gap;
        ImGui::SetNextItemWidth(w > 80 ? w : 80);
        ImGui::InputText("##pwedit", g_password_buffer, sizeof g_password_buffer);
        ImGui::SameLine(0, gap);
        if (ImGui::Button(launcher_text("Save"), ImVec2(84, 30))) {
            launcher_model_write_game_password(m, g_password_buffer);
            g_password_editing = false;
        }
        ImGui::SameLine(0, gap);
        if (ImGui::Button(launcher_text("Cancel"), ImVec2(84, 30))) g_password_editing = false;
        // The stored value and the Edit button are not drawn while the editor is open.
        return;
    }
    if (m->password_display[0]) ImGui::TextUnformatted(m->password_display);
    else ImGui::TextColored(theme_color(theme.text_muted), "(Not set)");
    right_buttons_at(84);
    if (ImGui::Button(launcher_text("Edit"), ImVec2(84, 30))) {
        // Editing starts from the displayed value in a separate buffer, so Cancel has nothing to
        // undo.
        launcher_copy_text(g_password_buffer, m->password_display);
        g_password_editing = true;
    }
}

void draw_clear_question(LauncherModel* m, const LauncherTheme& theme) {
    // The flag opens the popup, not the Clear button itself, so a request made through the public
    // function asks too. The open check keeps it from being reopened each frame.
    if (g_clear_requested && !ImGui::IsPopupOpen(kClearPopup)) ImGui::OpenPopup(kClearPopup);
    if (!ImGui::BeginPopupModal(kClearPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    SaveFileState save = measure_save_file(m);
    ImGui::Text("Delete the battery save \"%s\"?", save.name.c_str());
    ImGui::TextColored(theme_color(theme.text_muted), "A copy is kept as %s.bak; an older copy there is replaced.",
                       save.name.c_str());
    if (ImGui::Button("Delete save", ImVec2(140, 32))) {
        // Confirming needs the flag still raised, so it must come before anything that cancels.
        confirm_clear_save(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // A flag lowered elsewhere also closes the popup. After "Delete save" this branch runs in the
    // same frame and finds the flag already down.
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(110, 32)) || !g_clear_requested) {
        cancel_clear_save();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_battery_row(LauncherModel* m, const LauncherTheme& theme) {
    SaveFileState save = measure_save_file(m);
    const float gap = theme.spacing_s;
    const float row_x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Save"));
    ImGui::SameLine(row_x + 76);
    if (!save.present) {
        ImGui::TextColored(theme_color(theme.text_muted), "no save yet");
    } else {
        std::string shown = save.name.substr(0, 127);
        // The name may use what the two buttons, their gap and a margin leave: 500 wide with gap 8
        // and margin 12 gives 312. With no room at all the name is left uncut.
        const float room = ImGui::GetContentRegionAvail().x - (gap + 168) - theme.spacing_m;
        if (room > 0 && ImGui::CalcTextSize(shown.c_str()).x > room) {
            // The longest prefix that fits with the ellipsis, cut between characters.
            const char* ellipsis = "\xE2\x80\xA6";
            size_t keep = shown.size();
            while (keep > 0) {
                // Steps back a whole UTF-8 character at a time. If nothing fits, keep reaches 0
                // and the ellipsis stands alone.
                keep = utf8_char_start(shown, keep - 1);
                if (ImGui::CalcTextSize((shown.substr(0, keep) + ellipsis).c_str()).x <= room) break;
            }
            shown = shown.substr(0, keep) + ellipsis;
        }
        ImGui::TextUnformatted(shown.c_str());
    }
    right_buttons_at(168 + gap);
    if (ImGui::Button("Import", ImVec2(84, 30))) {
        // The callback holds the model's pointer, not a copy, so the model must outlive the
        // request. A null path leaves the save as it is.
        pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
            if (path) launcher_model_import_save(m, path);
        });
    }
    ImGui::SameLine(0, gap);
    // Both tests read the same measurement, so the disabled block is closed exactly when it was
    // opened, even if the file changes in between.
    if (!save.present) ImGui::BeginDisabled();
    if (ImGui::Button(launcher_text("Clear"), ImVec2(84, 30))) request_clear_save(m);
    if (!save.present) ImGui::EndDisabled();
    if (m->save_message[0]) ImGui::TextWrapped("%s", m->save_message);
    draw_clear_question(m, theme);
}

} // namespace

// Present means the file opens for reading and can be sought to its end, so an empty file counts.
// The name is filled in even when no file is there.
SaveFileState measure_save_file(const LauncherModel* m) {
    SaveFileState state{false, {}};
    if (!m || !m->save_path || !*m->save_path) return state;
    state.name = launcher_file_name_of(m->save_path);
    if (FILE* file = std::fopen(m->save_path, "rb")) {
        state.present = std::fseek(file, 0, SEEK_END) == 0;
        std::fclose(file);
    }
    return state;
}

// With no file there is nothing to ask about, and an earlier request is withdrawn.
void request_clear_save(LauncherModel* m) { g_clear_requested = measure_save_file(m).present; }
bool clear_save_pending() { return g_clear_requested; }
void cancel_clear_save() { g_clear_requested = false; }

// Does nothing without a pending request. The flag drops before the clear, so one request cannot
// clear twice.
void confirm_clear_save(LauncherModel* m) {
    if (!g_clear_requested) return;
    g_clear_requested = false;
    launcher_model_clear_save(m);
}

void draw_save_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m) return;
    const bool password = has_password_row(m);
    if (password) {
        draw_password_row(m, theme);
        // has_save_path matters only next to a password row; a game without one gets the battery
        // row regardless.
        if (!m->has_save_path) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    draw_battery_row(m, theme);
}

namespace {

void draw_manager_button(LauncherModel* m) {
    if (!m->card_manager || m->card_manager->version != 1) return;
    // Read once so BeginDisabled and EndDisabled stay paired even if the click handler changes the
    // running state.
    const bool running = m->game_running != 0;
    if (running) ImGui::BeginDisabled();
    if (ImGui::Button("Open Memory Card Manager")) card_manager_open(m);
    if (running) ImGui::EndDisabled();
    // ImGui does not report hover on a disabled item without this flag. The test reads the last
    // item, so it must stay ahead of the spacer.
    if (running && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Close the game before editing memory cards.");
    ImGui::Dummy(ImVec2(0, 4));
}

// Cells below the slot count are memory cards; any after them hold the quick mods.
void draw_memcard_cells(LauncherModel* m, const LauncherTheme& theme) {
    const int slots = memcard_slot_count(m), cells = memcard_cell_count(m);
    const float gap = theme.spacing_s;
    const MemcardGrid grid = memcard_grid(ImGui::GetContentRegionAvail().x, gap, cells);
    const float room = ImGui::GetContentRegionAvail().y;
    // Filling needs more than 180 of height; in a shorter space the cards size themselves to their
    // content.
    const bool fill = saves_fill_height && room > 180;
    for (int k = 0; k < cells; ++k) {
        if (k > 0) {
            // With two columns, cell 1 sits beside cell 0 and cell 2 starts a new row after a gap.
            if (k % grid.columns != 0) ImGui::SameLine(0, gap);
            else ImGui::Dummy(ImVec2(0, gap));
        }
        const bool quick = k >= slots;
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", k);
        std::snprintf(inner, sizeof inner, "mcp%d", k);
        const float height = quick ? 250 : fill ? ImGui::GetContentRegionAvail().y : 0;
        const int grow = height > 0 ? kChildNone : kChildAutoResizeY;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        begin_child_window(outer, ImVec2(grid.cell_width, height), grow);
        // Popped before the inner child begins, so just the outer frame is transparent.
        ImGui::PopStyleColor();
        const ImGuiWindowFlags still =
            fill && !quick ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0;
        begin_child_window(inner, ImVec2(0, height), kChildBorders | grow, still);
        // The cell reads the fill layout from the flag, as the dashboard set it.
        const bool was = saves_fill_height;
        // fill can be false while the flag is true, when the space is too short, so the cell must
        // see the decision and not the request.
        saves_fill_height = fill;
        if (quick) draw_quick_mods(m);
        else draw_memcard_slot(m, theme, k);
        saves_fill_height = was;
        end_child_window();
        end_child_window();
    }
}

} // namespace

void draw_saves_page(LauncherModel* m, const LauncherTheme& theme) {
    if (m) draw_manager_button(m);
    // A null model comes here too; the heading is drawn and draw_save_row returns at once.
    if (!m || !m->profile || m->profile->save_page_kind != 2) {
        // The section grows with its content.
        ImGui::PushID("save");
        ImGui::BeginGroup();
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("SAVES"));
        draw_save_row(m, theme);
        ImGui::EndGroup();
        ImGui::PopID();
    } else {
        draw_memcard_cells(m, theme);
    }
    saves_fill_height = false;
}

} // namespace tolvane
