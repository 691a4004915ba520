/*
 * Draws the bordered panel that picks live sunlight or a fixed level, then the rows that belong to
 * the choice. The settings are read from the model on each frame, and a change goes back through a
 * launcher_model_set_* call. The postal code and country rows edit a buffer in g_solar_edit first,
 * and the model gets the text on Save or Enter. That state is one per program, so an edit left
 * open is still open when the page is drawn again.
 */
#include "launcher/ui/solar_page.hpp"

#include <imgui.h>

#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace tolvane {
namespace {

// Edits in progress, kept across frames; the two fields edit independently.
struct SolarEdit {
    char postal[16];
    bool editing_postal;
    char country[8];
    bool editing_country;
} g_solar_edit;

void source_button(LauncherModel* m, const char* on, const char* off, int32_t source, const char* tip) {
    if (ImGui::Button(launcher_text(m->settings.solar_source == source ? on : off), ImVec2(96, 28)))
        launcher_model_set_solar_source(m, source);
    row_tooltip(tip, false);
}

// The cursor x at which an item of this width ends flush with the right edge: with the cursor at
// 120, 400 free and a width of 78, it is 442.
float right_edge_x(float width) { return ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width; }

// One editable text: a field with Save and Cancel while editing, else the
// stored text (or its placeholder) and Edit.
void edit_row(LauncherModel* m, const LauncherTheme& theme, const char* label, const char* field_id, char* buffer,
              size_t capacity, bool* editing, const char* stored, const char* placeholder, float min_width,
              const char* save_id, const char* cancel_id, const char* edit_id,
              void (*store)(LauncherModel*, const char*)) {
    draw_row_label(label, theme);
    float gap = theme.spacing_s;
    if (*editing) {
        // Leaves room for the two 78-wide buttons and the gap before each: 400 free with a gap of
        // 8 gives a field of 228. min_width takes over in a narrow window.
        float w = ImGui::GetContentRegionAvail().x - 156 - 2 * gap;
        ImGui::SetNextItemWidth(w > min_width ? w : min_width);
        // With EnterReturnsTrue the call reports Enter, not each keystroke; the buffer still
        // follows the typing, so Save can store it too.
        bool enter = ImGui::InputText(field_id, buffer, capacity, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0, gap);
        bool save = ImGui::Button(launcher_text(save_id), ImVec2(78, 30));
        ImGui::SameLine(0, gap);
        if (enter || save) {
            store(m, buffer);
            *editing = false;
        }
        // Cancel stores nothing. The abandoned text may stay in the buffer, because Edit refills
        // it from the stored value.
        if (ImGui::Button(launcher_text(cancel_id), ImVec2(78, 30))) *editing = false;
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (stored && *stored) ImGui::TextColored(theme_color(theme.text), "%s", stored);
    else ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(placeholder));
    ImGui::SameLine();
    ImGui::SetCursorPosX(right_edge_x(78));
    if (ImGui::Button(launcher_text(edit_id), ImVec2(78, 30))) {
        launcher_copy_text(buffer, capacity, stored ? stored : "");
        *editing = true;
    }
}

} // namespace

// Stored 0 shows as 900, while stored 850 stays 850; the setting itself is not changed.
int32_t solar_full_sun_shown(int32_t stored) { return stored < 1 ? 900 : stored; }

void draw_solar_page(LauncherModel* m, const LauncherTheme& theme) {
    begin_child_window("solar", ImVec2(0, 0), kChildBorders | kChildAutoResizeY);
    draw_section_header("SOLAR SENSOR");
    float gap = theme.spacing_s;
    draw_row_label("Light source", theme);
    ImGui::SetCursorPosX(right_edge_x(192 + gap));
    source_button(m, "Live \xE2\x9C\x93", "Live", 0, "Read the current sunlight where you are.");
    ImGui::SameLine(0, gap);
    source_button(m, "Fixed \xE2\x9C\x93", "Fixed", 1, "Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0, 4));
    LauncherSettings& s = m->settings;
    if (s.solar_source == 1) {
        draw_row_label("Level", theme);
        ImGui::SetCursorPosX(right_edge_x(200));
        ImGui::SetNextItemWidth(200);
        int level = s.solar_level;
        // The slider works on a local copy, and the setter runs just on frames where the value
        // changed.
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_level(m, level);
    } else {
        SolarEdit& e = g_solar_edit;
        edit_row(m, theme, "Postal code", "##solarzip", e.postal, sizeof e.postal, &e.editing_postal,
                 s.solar_postal_code, "(not set \xE2\x80\x94 sensor stays dark)", 80, "Save", "Cancel", "Edit",
                 launcher_model_set_solar_postal_code);
        ImGui::Dummy(ImVec2(0, 4));
        // ImGui derives a button's id from its whole label, so the "##cc" endings keep this row's
        // buttons apart from those of the postal row, while the text shown stays the same.
        edit_row(m, theme, "Country", "##solarcc", e.country, sizeof e.country, &e.editing_country, s.solar_country,
                 "us", 60, "Save##cc", "Cancel##cc", "Edit##cc", launcher_model_set_solar_country);
        ImGui::Dummy(ImVec2(0, 4));
        draw_row_label("Full sun", theme);
        ImGui::SetCursorPosX(right_edge_x(200));
        ImGui::SetNextItemWidth(200);
        int sun = solar_full_sun_shown(s.solar_full_sun);
        if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2"))
            launcher_model_set_solar_full_sun(m, sun);
        row_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.", false);
    }
    end_child_window();
}

} // namespace tolvane
