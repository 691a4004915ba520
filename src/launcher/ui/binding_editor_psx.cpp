/*
 * Draws the PlayStation binding tables and handles the clicks in them. draw_psx_binding_tables
 * picks the pad or the keyboard table; both lay out their rows through grid_table, which takes a
 * callback for the cell's buttons. A click only starts a capture in the model, and later draws
 * read the model's capture fields to highlight the cell and show the status line. The cell texts
 * come from the model's label arrays, which also serve to find keys bound more than once.
 */
#include "launcher/ui/binding_editor_psx.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/adapter/controller_assignment.hpp"
#include "launcher/ui/child_window.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace tolvane {
namespace {

// The directions and left stick, the face buttons and right stick, the
// shoulders, Start, Select and the stick clicks.
constexpr int kGrid[3][8] = {{0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23}, {8, 9, 10, 11, 14, 15, 12, 13}};
// Three columns of eight. The label arrays are indexed up to row 23 without a further check, so
// they must hold at least this many rows.
constexpr int kRows = 24;

// One end time for each table, so saving the pad profile does not show the notice under the
// keyboard table.
double g_pad_saved_until = 0, g_keys_saved_until = 0;

const LauncherInputServices* services() { return launcher_input_services(); }

// Gives "?" without a profile or for a row outside its list, so callers can loop over all kRows
// even if the profile has fewer.
const char* row_name(const LauncherModel* m, int row) {
    const LauncherPlatformProfile* p = m->profile;
    if (p && p->binding_rows && row >= 0 && row < p->binding_row_count) return p->binding_rows[row].label;
    return "?";
}

// Null, empty and the literal "(unbound)" all count as no binding. The test is on the raw label,
// before launcher_text.
bool unbound(const char* label) { return !label || !*label || std::strcmp(label, "(unbound)") == 0; }

// Measures the translated names, as these are what row_label draws. A widest name of 100 gives
// 120, one of 60 gives the minimum of 90.
float label_width(const LauncherModel* m) {
    float w = 0;
    for (int r = 0; r < kRows; ++r) w = std::max(w, ImGui::CalcTextSize(launcher_text(row_name(m, r))).x);
    return std::max(w + 20, 90.0f);
}

void row_label(const LauncherModel* m, const LauncherTheme& theme, int row, float width) {
    const char* name = launcher_text(row_name(m, row));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", name);
    // Fills up to the common width so that the buttons of a column line up: width 120 and a name
    // of 50 leave a gap of 70. A name that is too long still keeps a gap of 6.
    const float pad = width - ImGui::CalcTextSize(name).x;
    ImGui::SameLine(0, pad > 6 ? pad : 6);
}

// The pad's rows in the grid's three columns of eight, each cell its label
// and what `cell` draws for the row.
void grid_table(const char* id, const LauncherModel* m, const LauncherTheme& theme, float column_width,
                float label_w, const std::function<void(int row)>& cell) {
    if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
    for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_width);
    // ImGui fills a table from left to right, so lines are the outer loop although the grid is
    // stored by column. The first line shows rows 0, 6 and 8.
    for (int line = 0; line < 8; ++line) {
        for (int c = 0; c < 3; ++c) {
            ImGui::TableNextColumn();
            const int row = psx_grid_row(c, line);
            // Buttons of different rows can carry the same text, such as "(unbound)", and ImGui
            // derives their ids from it; the row keeps them apart.
            ImGui::PushID(row);
            row_label(m, theme, row, label_w);
            cell(row);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

bool accent_button(const char* label, bool accent, const LauncherTheme& theme, float width) {
    if (accent) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme.accent));
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    if (accent) ImGui::PopStyleColor();
    return clicked;
}

// True also when there is nothing to ask: no device instance, no services or no idle function. A
// capture then starts without waiting for a release.
bool pad_idle(const LauncherModel* m, int p) {
    const LauncherInputServices* s = services();
    const int32_t instance = m->device_instance[p];
    return !instance || !s || !s->gamepad_is_idle || s->gamepad_is_idle(instance);
}

// A capture started while the controller still holds the button that
// started it waits for the release first.
void wait_for_release(LauncherModel* m, int p) {
    // Tests capture_active, so it has to be called after the capture was started, not before.
    if (m->capture_active && !pad_idle(m, p)) m->capture_wait_release = 1;
}

void saved_notice(double until, const LauncherTheme& theme) {
    if (ImGui::GetTime() >= until) return;
    ImGui::SameLine();
    ImGui::TextColored(theme_color(theme.url_text), "%s", launcher_text("Input Profile Saved!"));
}

// The id carries a "##" suffix, which ImGui hides, so both tables can show the same caption under
// separate ids. The button is pushed to the right edge unless the line already reaches past that
// point.
void save_profile_button(const char* id, double* until, void (*save)(LauncherModel*, int32_t), LauncherModel* m,
                         int p) {
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - 120;
    if (ImGui::GetCursorPosX() < x) ImGui::SetCursorPosX(x);
    if (ImGui::Button(id, ImVec2(120, 0))) {
        save(m, p + 1);
        *until = ImGui::GetTime() + 2.5;
    }
}

void reset_button(LauncherModel* m, int p) {
    if (!ImGui::Button(launcher_text("Reset to Defaults"))) return;
    // The service and its entry are both optional; without them the click has no effect.
    if (const LauncherInputServices* s = services(); s && s->bindings_reset_player) s->bindings_reset_player(m, p + 1);
}

const char* map_all_suffix(const LauncherModel* m) { return m->map_all_active ? " \xE2\x80\x94 Map All" : ""; }

void draw_pad_table(LauncherModel* m, const LauncherTheme& theme, int p) {
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", launcher_text("GAMEPAD BINDINGS - PLAYER"), p + 1);
    ImGui::TextColored(theme_color(theme.url_text), "%s", title);
    const float l = label_width(m);
    // Column width is the button's 140, the label width and 16 to spare: a label width of 120
    // gives 276.
    grid_table("psx_pad_binds", m, theme, 140 + l + 16, l, [&](int row) {
        // Assist shortcuts use the same capture fields, so capture_assist must be off for a row
        // here to light up.
        const bool capturing = m->capture_active && m->capture_pad && !m->capture_assist && m->capture_row == row;
        const char* text = capturing ? m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]"
                           : unbound(m->pad_labels[p][row]) ? "(unbound)"
                                                            : m->pad_labels[p][row];
        if (accent_button(launcher_text(text), capturing, theme, 140)) {
            // A click on one cell ends a running Map All and captures this row alone. The wait
            // flag is cleared before the capture starts because wait_for_release may set it again
            // right after, when the pad is still held.
            m->map_all_active = 0;
            m->capture_wait_release = 0;
            launcher_model_capture_pad_button(m, row);
            wait_for_release(m, p);
        }
    });
    if (ImGui::Button(launcher_text("Map All Bindings"))) {
        launcher_model_start_map_all(m);
        wait_for_release(m, p);
    }
    ImGui::SameLine();
    reset_button(m, p);
    save_profile_button("Save Profile##psx_pad", &g_pad_saved_until, psx_controller_save_profile, m, p);
    saved_notice(g_pad_saved_until, theme);
    // The same test as for the cells, without the row, so the line is shown during a pad capture
    // and not during a keyboard or assist one.
    if (m->capture_active && m->capture_pad && !m->capture_assist) {
        char status[192];
        if (m->capture_wait_release)
            std::snprintf(status, sizeof status, "%s%s", launcher_text("Release Button (Esc cancels, Backspace unbinds)"),
                          map_all_suffix(m));
        else
            std::snprintf(status, sizeof status, launcher_text("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          m->capture_row < kRows ? launcher_text(row_name(m, m->capture_row)) : "?", map_all_suffix(m));
        ImGui::TextColored(theme_color(theme.warning), "%s", status);
    }
}

void draw_key_button(LauncherModel* m, const LauncherTheme& theme, int p, int row, int column) {
    // Both cells of a row can show the same text, so the column is added to the id that grid_table
    // pushed for the row.
    ImGui::PushID(column);
    const char* label = m->key_labels[p][column][row];
    const bool capturing = m->capture_active && !m->capture_pad && !m->capture_assist && m->capture_row == row &&
                           m->capture_column == column;
    // An empty alternate key is normal and gets a muted dash, while an empty primary key is
    // spelled out as "(unbound)".
    const bool dash = !capturing && column == 1 && unbound(label);
    const bool twice = !capturing && !unbound(label) && psx_key_bound_twice(m, p, label);
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme.accent));
    if (dash) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text_muted));
    if (twice) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.warning));
    const char* text = capturing ? "[ press... ]" : dash ? "-" : unbound(label) ? "(unbound)" : label;
    if (ImGui::Button(launcher_text(text), ImVec2(112, 0))) {
        m->map_all_active = 0;
        launcher_model_capture_key_column(m, row, column);
    }
    // One pop is enough: dash needs an unbound label, twice a bound one, and both need capturing
    // to be off, so at most one colour was pushed. The flags were read before the click and do not
    // change with it.
    if (capturing || dash || twice) ImGui::PopStyleColor();
    if (!capturing) {
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", psx_key_cell_tooltip(m, p, row, column).c_str());
        const LauncherInputServices* s = services();
        // Right-click clears by storing 0, but not while a capture runs: mouse buttons can be
        // bound too, so a right-click meant for the capture must not clear the cell under the
        // pointer.
        if (!m->capture_active && !unbound(label) && ImGui::IsItemHovered() && ImGui::IsMouseReleased(1) && s &&
            s->bindings_set_key_column)
            s->bindings_set_key_column(m, p + 1, row, column, 0);
    }
    ImGui::PopID();
}

void draw_key_table(LauncherModel* m, const LauncherTheme& theme, int p) {
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", launcher_text("KEYBOARD BINDINGS - PLAYER"), p + 1);
    ImGui::TextColored(theme_color(theme.url_text), "%s", title);
    ImGui::SameLine();
    ImGui::TextColored(theme_color(theme.text_muted), "%s",
                       launcher_text("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    const float l = label_width(m);
    // Two buttons of 112, the gap of 6 between them, the label and 16 to spare; a label width of
    // 120 gives 366.
    grid_table("psx_key_binds", m, theme, 224 + l + 6 + 16, l, [&](int row) {
        draw_key_button(m, theme, p, row, 0);
        ImGui::SameLine(0, 6);
        draw_key_button(m, theme, p, row, 1);
    });
    if (ImGui::Button(launcher_text("Map All Bindings"))) launcher_model_start_map_all(m);
    ImGui::SameLine();
    reset_button(m, p);
    save_profile_button("Save Profile##psx_keys", &g_keys_saved_until, bindings_save_playstation_keys, m, p);
    saved_notice(g_keys_saved_until, theme);
    if (m->capture_active && !m->capture_pad && !m->capture_assist) {
        char status[192];
        std::snprintf(status, sizeof status, launcher_text("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      launcher_text(m->capture_column == 1 ? "an alternate key / mouse button" : "a key"),
                      m->capture_row < kRows ? launcher_text(row_name(m, m->capture_row)) : "?", map_all_suffix(m));
        ImGui::TextColored(theme_color(theme.warning), "%s", status);
    }
}

} // namespace

int psx_grid_row(int column, int line) { return column >= 0 && column < 3 && line >= 0 && line < 8 ? kGrid[column][line] : 0; }

// The count includes the cell that asks, hence more than one: a key held by one primary and one
// alternate cell counts 2. Callers rule out unbound labels first, as these would match each other.
bool psx_key_bound_twice(const LauncherModel* m, int p, const char* label) {
    int seen = 0;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < 2; ++c) seen += std::strcmp(m->key_labels[p][c][r], label) == 0;
    return seen > 1;
}

std::string psx_key_cell_tooltip(const LauncherModel* m, int p, int row, int column) {
    const char* label = m->key_labels[p][column][row];
    const char* which = launcher_text(column == 1 ? "Alternate" : "Primary");
    const char* shown = unbound(label) ? "(unbound)" : label;
    std::string others;
    if (!unbound(label)) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < 2; ++c) {
                // Skips only the cell itself. A key in both columns of one row therefore lists
                // that row's own name.
                if ((r == row && c == column) || std::strcmp(m->key_labels[p][c][r], label) != 0) continue;
                const std::string name = launcher_text(row_name(m, r));
                // Keeps the list below 160 characters so that the whole text fits the buffer. With
                // 150 used, a name of 7 still fits and one of 8 is left out, though a shorter one
                // later may still be added.
                if (others.size() + name.size() + 2 >= 160) continue;
                if (!others.empty()) others += ", ";
                others += name;
            }
    }
    char text[512];
    if (others.empty())
        std::snprintf(text, sizeof text, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which,
                      shown);
    else
        std::snprintf(text, sizeof text,
                      "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear", which,
                      shown, others.c_str());
    return text;
}

void draw_psx_binding_tables(LauncherModel* m, const LauncherTheme& theme, int p) {
    // Source 2 with an empty guid has no known controller and falls back to the keyboard table.
    const bool pad = m->settings.player_source[p] == 2 && m->settings.player_guid[p][0];
    if (pad) draw_pad_table(m, theme, p);
    else draw_key_table(m, theme, p);
}

} // namespace tolvane
