/*
 * Draws the controller page of the selected player: input source and deadzone, the binding table,
 * and the profile's own sections around it. A cell click starts a capture in the model; the event
 * router completes it, and the new label appears when a later frame reads it. Auto Map is a small
 * state machine in g_auto_map that draw_binding_section advances by at most one row per frame.
 * binding_table_shape and binding_grid decide which columns exist and in what order the rows
 * stand, and both the table and Auto Map follow them.
 */
#include "launcher/ui/binding_editor.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/adapter/controller_assignment.hpp"
#include "launcher/input/binding_codes.hpp"
#include "launcher/ui/binding_capture.hpp"
#include "launcher/ui/binding_editor_profiles.hpp"
#include "launcher/ui/binding_editor_psx.hpp"
#include "launcher/ui/binding_editor_sections.hpp"
#include "launcher/ui/controller_page.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {

// Survives between frames. A step of -1 means idle; otherwise it counts the captures already
// started, so 0 means armed with nothing captured yet.
AutoMapState g_auto_map = {-1, -1};

namespace {

// Must choose the same side as model_route in binding_capture.cpp. If the two differed, the labels
// would be read from one place while captures were written to the other.
bool model_holds_bindings(const LauncherModel* m) {
    return m->per_player_bindings && !is_psx(m);
}

const LauncherInputServices* services() { return launcher_input_services(); }

const char* row_name(const LauncherModel* m, int row) {
    const LauncherPlatformProfile* p = m->profile;
    if (p && p->binding_rows && row >= 0 && row < p->binding_row_count) return p->binding_rows[row].label;
    return "?";
}

// Whether this very cell is listening. An assist capture is left out because it belongs to another
// control, and the key column is ignored for controller cells.
bool capturing(const LauncherModel* m, int row, bool pad, int column) {
    return m->capture_active && !m->capture_assist && m->capture_row == row && bool(m->capture_pad) == pad &&
           (pad || m->capture_column == column);
}

bool listening_button(const char* idle_text, bool active, const LauncherTheme& theme, float width,
                      const char* active_text) {
    // The push and the pop test the same parameter, so the style stack stays balanced even when a
    // click starts a capture in between.
    if (active) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme.accent));
    bool clicked = ImGui::Button(launcher_text(active ? active_text : idle_text), ImVec2(width, 0));
    if (active) ImGui::PopStyleColor();
    return clicked;
}

void draw_source_section(LauncherModel* m, const LauncherTheme& theme, int p) {
    begin_child_window("cfg_src", ImVec2(0, 0), kChildAutoResizeY);
    // Asks for the names only while a saved controller still lacks one, so the call is not
    // repeated once the name is filled in.
    if (is_psx(m) && m->settings.player_source[p] == 2 && m->settings.player_guid[p][0] && !m->device_name[p][0])
        psx_fill_player_names(m);
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", launcher_text("CONTROLLER - PLAYER"), p + 1);
    ImGui::TextColored(theme_color(theme.url_text), "%s", title);
    ImGui::Spacing();
    draw_row_label("Input source", theme);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_text(launcher_model_get_player_input_label(m, p)))) {
        draw_player_source_items(m, p);
        ImGui::EndCombo();
    }
    draw_controller_profile_buttons(m, theme, p);
    draw_controller_rename_dialogs(m, p);
    draw_row_label("Deadzone", theme);
    ImGui::SetNextItemWidth(240);
    int dz = m->settings.player_deadzone[p];
    // The slider edits a local copy, and the model is told when it moved. The upper end depends on
    // the stored value; see deadzone_slider_max.
    if (ImGui::SliderInt("##dz", &dz, 0, deadzone_slider_max(dz), "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_player_deadzone(m, p, dz);
    end_child_window();
}

void stop_auto_map() { g_auto_map = {-1, -1}; }

// One step of Auto Map: the next row is captured once the previous capture
// ended and, for a controller, once the controller rests.
void run_auto_map(LauncherModel* m, int p, const BindingTableShape& shape) {
    // Auto Map belongs to the player it was started for, so it pauses while another player's page
    // is drawn.
    if (g_auto_map.step < 0 || g_auto_map.player != p) return;
    // The capture router takes the Escape that ends a capture before ImGui
    // sees it. It counts once Auto Map has a capture out; an earlier one,
    // which ended some other capture, is dropped.
    const bool escaped = capture_take_escape() && g_auto_map.step > 0;
    // Between two captures, for instance while waiting for the controller to rest, the router is
    // idle and Escape does reach ImGui, so both sources are checked.
    if (escaped || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        launcher_model_cancel_capture(m);
        return stop_auto_map();
    }
    // Comes before the test for the last row, so that the final capture can finish before Auto Map
    // stops.
    if (m->capture_active) return;
    if (g_auto_map.step >= shape.rows) return stop_auto_map();
    int32_t instance = m->device_instance[p];
    // A button still held from the previous row would be bound to the next one at once. Keyboard
    // mapping, and a player without a live device, skip this wait.
    if (shape.controller_column && instance) {
        const LauncherInputServices* s = services();
        if (!s || !s->gamepad_is_idle || !s->gamepad_is_idle(instance)) return;
    }
    // Steps count cells in reading order, and the grid turns each into its binding row, so the
    // prompts walk across the table as it is seen. The counter moves on here, before the capture
    // has a result.
    int row = binding_grid_row(binding_grid(m->profile, shape.rows), g_auto_map.step++);
    if (shape.controller_column) launcher_model_capture_pad_button(m, row);
    else launcher_model_capture_key(m, row);
}

void draw_auto_map_status(const LauncherModel* m, const LauncherTheme& theme, int p,
                          const BindingTableShape& shape) {
    int32_t instance = m->device_instance[p];
    const LauncherInputServices* s = services();
    // Input during a running capture is what is wanted, so the controller counts as busy only
    // between captures.
    bool busy = shape.controller_column && instance && !m->capture_active &&
                !(s && s->gamepad_is_idle && s->gamepad_is_idle(instance));
    if (busy) {
        ImGui::TextColored(theme_color(theme.warning), "%s",
                           launcher_text("Auto Map - release the controller to continue"));
        return;
    }
    // run_auto_map has already moved the counter past the row that is listening, so the row shown
    // is one less. After the first capture starts, the text reads 1 of the total and names cell 0.
    // Before that, the index is raised to 0.
    int step = g_auto_map.step - 1;
    if (step < 0 || step >= shape.rows) step = 0;
    const int row = binding_grid_row(binding_grid(m->profile, shape.rows), step);
    ImGui::TextColored(theme_color(theme.accent), "Auto Map %d/%d - press %s%s", g_auto_map.step, shape.rows,
                       launcher_text(row_name(m, row)), shape.controller_column ? " on the controller" : "");
}

// One table cell: the row's name and then a controller button, one key button or two, depending on
// the shape.
void draw_cell(LauncherModel* m, const LauncherTheme& theme, int p, int row, const BindingTableShape& shape,
               float label_width, float cell) {
    // Many rows can show the same text, such as the unbound label, so the row number keeps their
    // button ids apart.
    ImGui::PushID(row);
    const char* name = launcher_text(row_name(m, row));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", name);
    // Fills the gap so that the buttons line up under each other: with a label width of 90, a name
    // 52 wide is followed by 38. The gap does not drop below 6.
    float pad_to = label_width - ImGui::CalcTextSize(name).x;
    ImGui::SameLine(0, pad_to > 6 ? pad_to : 6);
    if (shape.controller_column) {
        char buffer[48];
        if (listening_button(binding_pad_label(m, p, row, buffer, sizeof buffer), capturing(m, row, true, 0), theme, cell,
                             "[ press a button... ]"))
            launcher_model_capture_pad_button(m, row);
    } else if (shape.key_columns == 1) {
        if (listening_button(binding_key_label(m, p, row, 0), capturing(m, row, false, 0), theme, cell, "[ press a key... ]"))
            launcher_model_capture_key(m, row);
    } else {
        // Two buttons of 118 with 6 between them, the same sum that draw_binding_section uses for
        // the column width.
        for (int column = 0; column < 2; ++column) {
            if (column) ImGui::SameLine(0, 6);
            ImGui::PushID(column);
            if (listening_button(binding_key_label(m, p, row, column), capturing(m, row, false, column), theme, 118,
                                 "[ press a key... ]"))
                launcher_model_capture_key_column(m, row, column);
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

void draw_binding_section(LauncherModel* m, const LauncherTheme& theme, int p) {
    begin_child_window("cfg_binds", ImVec2(0, 0), kChildAutoResizeY);
    if (is_psx(m)) {
        // This profile has its own tables, so nothing below applies to it. The child window is
        // closed before the early return, as it must be on each path.
        draw_psx_binding_tables(m, theme, p);
        end_child_window();
        return;
    }
    BindingTableShape shape = binding_table_shape(m, p);
    // Bindings kept outside the model are shown from cached labels, which are refreshed before the
    // cells read them.
    if (!model_holds_bindings(m)) {
        const LauncherInputServices* s = services();
        if (s && s->bindings_refresh_all_labels) s->bindings_refresh_all_labels(m);
    }
    char title[64];
    std::snprintf(title, sizeof title, "%s %d",
                  launcher_text(shape.input_title ? "INPUT BINDINGS - PLAYER" : "KEYBOARD BINDINGS - PLAYER"), p + 1);
    ImGui::TextColored(theme_color(theme.url_text), "%s", title);
    float label_width = 0;
    for (int row = 0; row < shape.rows; ++row) max_label_width_step(launcher_text(row_name(m, row)), &label_width);
    // The widest name plus a margin of 20, and at least 70. With names up to 90 wide the label
    // takes 110 and a one-button column 110 + 160 + 16 = 286.
    label_width = std::max(label_width + 20, 70.0f);
    bool two = !shape.controller_column && shape.key_columns == 2;
    float cell = two ? 118 + 6 + 118 : 160;
    float width = label_width + cell + 16;
    const BindingGrid grid = binding_grid(m->profile, shape.rows);
    // A profile's grid fixes the number of columns; without one, as many are used as fit.
    int columns = grid.columns ? grid.columns : binding_table_columns(ImGui::GetContentRegionAvail().x, width);
    if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, width);
        for (int cell = 0; cell < shape.rows; ++cell) {
            ImGui::TableNextColumn();
            // Inside this loop cell is the table index and hides the width of the same name, so
            // the width of a single button is written out again.
            draw_cell(m, theme, p, binding_grid_row(grid, cell), shape, label_width, 160);
        }
        ImGui::EndTable();
    }
    // Runs before the button below is drawn, so a click on Auto Map All starts its first capture
    // in the next frame.
    run_auto_map(m, p, shape);
    if (g_auto_map.step >= 0 && g_auto_map.player == p) {
        if (ImGui::Button(launcher_text("Cancel Auto Map"))) {
            // Both calls are needed: one ends the capture that is listening, the other keeps the
            // next row from being started.
            launcher_model_cancel_capture(m);
            stop_auto_map();
        }
    } else if (ImGui::Button(launcher_text("Auto Map All"))) {
        g_auto_map = {0, p};
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_text("Reset to Defaults"))) {
        // Defaults are restored wherever the bindings live. The model counts players from 0 and
        // the adapter from 1.
        if (model_holds_bindings(m)) launcher_model_reset_player_bindings(m, p);
        else if (const LauncherInputServices* s = services(); s && s->bindings_reset_player)
            s->bindings_reset_player(m, p + 1);
    }
    if (g_auto_map.step >= 0 && g_auto_map.player == p) draw_auto_map_status(m, theme, p, shape);
    else if (m->capture_active)
        ImGui::TextColored(theme_color(theme.warning), "%s",
                           launcher_text("Listening... (Esc cancels, Backspace unbinds)"));
    end_child_window();
}

} // namespace

// For bindings held by the model there is one key per row, so the column is ignored and the name
// comes from SDL. A code of 0 or less becomes the unbound label.
const char* binding_key_label(const LauncherModel* m, int p, int row, int column) {
    if (model_holds_bindings(m)) {
        int32_t code = m->settings.key_bindings[p][row];
        const char* name = code > 0 ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
        return label_or_unbound(name);
    }
    return label_or_unbound(m->key_labels[p][column][row]);
}

// The result may point into the caller's buffer, so it must not be used after that buffer is gone.
// On the other path the buffer stays untouched.
const char* binding_pad_label(const LauncherModel* m, int p, int row, char* buffer, size_t size) {
    if (model_holds_bindings(m)) {
        format_pad_binding(m->settings.pad_bindings[p][row], buffer, size);
        return buffer;
    }
    return label_or_unbound(m->pad_labels[p][row]);
}

// The title speaks of input bindings wherever a controller could be bound, while the controller
// column itself also needs the player's source to be 2. At least one key column is reported, even
// if the profile says 0.
BindingTableShape binding_table_shape(const LauncherModel* m, int p) {
    BindingTableShape s{};
    bool held = model_holds_bindings(m);
    s.key_columns = held ? 1 : std::max(1, capture_key_columns(m));
    const bool profile_pad = m->profile && m->profile->controller_column;
    s.input_title = held || profile_pad;
    s.controller_column = (profile_pad || held) && m->settings.player_source[p] == 2;
    s.rows = launcher_model_get_binding_count(m, p);
    return s;
}

// A grid is used only if it covers the rows exactly: 2 columns by 8 rows serve 16 bindings but not
// 15. Otherwise the empty result, with 0 columns, tells callers to use plain row order. This check
// also keeps the lookup in binding_grid_row within the grid's size.
BindingGrid binding_grid(const LauncherPlatformProfile* profile, int rows) {
    if (!profile || !profile->layout_grid || profile->layout_columns * profile->layout_rows != uint32_t(rows) || rows <= 0)
        return {};
    return {int(profile->layout_columns), int(profile->layout_rows), profile->layout_grid};
}

int binding_grid_row(const BindingGrid& grid, int cell) {
    if (!grid.columns) return cell;
    return grid.rows_of[cell / grid.columns + (cell % grid.columns) * grid.rows];
}

// Rounds down, so a column is not cut off: 700 available at a width of 286 gives 2. Narrow windows
// still get one column, wide ones at most four, and a width of 0 or less gives one.
int binding_table_columns(float available_width, float cell_width) {
    int n = cell_width > 0 ? int(std::floor(available_width / cell_width)) : 1;
    return std::clamp(n, 1, 4);
}

// The usual range ends at 50, but a stored value such as 65 needs the longer one, or the clamped
// slider could not represent it.
int deadzone_slider_max(int32_t deadzone) { return deadzone > 50 ? 100 : 50; }

void draw_binding_editor(LauncherModel* m, const LauncherTheme& theme) {
    int p = std::clamp(m->selected_player, 0, 7);
    // The source comes first because it decides whether the table further down shows keys or
    // controller buttons.
    draw_source_section(m, theme, p);
    draw_editor_sections_above(m, theme, p);
    // A host that edits no bindings here ends the page before the tables and
    // the sections that follow them.
    if (m->hide_binding_list) return;
    draw_binding_section(m, theme, p);
    draw_editor_sections_below(m, theme, p);
}

void draw_controller_config_page(LauncherModel* m, const LauncherTheme& theme) { draw_binding_editor(m, theme); }

} // namespace tolvane
