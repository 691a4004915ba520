/*
 * Draws the sections around the binding table: pak, mouse, motion and 3D camera above it, light
 * gun and shortcuts below. The two draw_editor_sections functions call the sections in screen
 * order, and each section tests its own condition first and leaves no empty box when it does not
 * apply. Widgets edit local copies of the settings, and changes are written to the model by its
 * setters or directly, so the next draw shows the stored value. The functions after the unnamed
 * namespace hold the rules behind the widgets, such as device matching, scaling and clamping, and
 * need no drawing.
 */
#include "launcher/ui/binding_editor_sections.hpp"
#include "launcher/core/mod_commit_job.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/adapter/binding_adapter.hpp"
#include "launcher/input/gamepad_slots.hpp"
#include "mods/mod_service_table.hpp"
#include "launcher/ui/assist_tools_page.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/pak_panels.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace tolvane {
namespace {

// Limit of gyro_output in both directions and the value at which the meter's needle reaches its
// edge. The readout in draw_motion_section spells out the same number and has to change with it.
constexpr float kGyroFullScale = 1536;

// Display text only. The place in kCameraRows is what counts: it indexes camera_key_labels and is
// handed to the key capture, so reordering the rows would bind the wrong actions.
struct CameraRow {
    const char* action;
    const char* pad_default;
};
const CameraRow kCameraRows[12] = {
    {"Look up", "Right stick up"},     {"Look down", "Right stick down"}, {"Look left", "Right stick left"},
    {"Look right", "Right stick right"}, {"Roll left", "-"},           {"Roll right", "-"},
    {"Zoom in", "-"},                  {"Zoom out", "-"},               {"Sprites smaller", "-"},
    {"Sprites larger", "-"},           {"Reset view", "-"},             {"Toggle Voxel 3D", "-"},
};

constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";

void muted_wrapped(const LauncherTheme& theme, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text_muted));
    // Position 0 wraps at the right edge of the window or column.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(launcher_text(text));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void listening(const LauncherTheme& theme) {
    ImGui::TextColored(theme_color(theme.warning), "%s", launcher_text(kListening));
}

// The idle text is drawn as given, so callers translate it if needed, while the active text goes
// through launcher_text here. The width of -1 stretches the button to the right edge of its cell.
bool listening_cell(const char* idle, bool active, const char* active_text, const LauncherTheme& theme) {
    if (active) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme.accent));
    bool clicked = ImGui::Button(active ? launcher_text(active_text) : idle, ImVec2(-1, 0));
    if (active) ImGui::PopStyleColor();
    return clicked;
}

// Zero without a profile or row list. Loops bounded by it can read profile->binding_rows without a
// test of their own.
int32_t binding_row_count(const LauncherModel* m) {
    return m->profile && m->profile->binding_rows ? int32_t(m->profile->binding_row_count) : 0;
}

void draw_pak_section(LauncherModel* m, const LauncherTheme& theme, int p) {
    // Players beyond the pak count have no pak section at all.
    if (p >= launcher_model_get_pak_player_count(m)) return;
    begin_child_window("cfg_pak", ImVec2(0, 0), kChildAutoResizeY);
    draw_section_header("CONTROLLER PAK");
    ImGui::PushID(p);
    draw_pak_kind_combo(m, p, ImGui::GetContentRegionAvail().x);
    // Read after the combo, so a kind picked in this very draw already shows its own body. Kinds
    // without settings have a null body.
    const PakKind& kind = pak_kind_row(launcher_model_get_pak_kind(m, p));
    if (kind.body) {
        ImGui::Dummy(ImVec2(0, 0));
        kind.body(m, theme, p);
    }
    ImGui::PopID();
    end_child_window();
}

// A labelled 200-unit slider whose changes go through the model's setter.
void sensitivity_row(LauncherModel* m, const LauncherTheme& theme, const char* label, const char* id, float value,
                     float low, float high, const char* format, void (*set)(LauncherModel*, float)) {
    draw_row_label(label, theme);
    ImGui::SetNextItemWidth(200);
    // The slider moves the by-value copy; the setter runs only on a change, and the next draw
    // passes in what the model then holds.
    if (ImGui::SliderFloat(id, &value, low, high, format)) set(m, value);
}

void draw_mouse_section(LauncherModel* m, const LauncherTheme& theme, int p) {
    // Only for a player whose source is 1, and only where the model offers the mouse.
    if (!m->offers_mouse || m->settings.player_source[p] != 1) return;
    begin_child_window("cfg_mouse", ImVec2(0, 0), kChildAutoResizeY);
    draw_section_header("MOUSE");
    sensitivity_row(m, theme, "Sensitivity", "##msens", m->settings.mouse_sensitivity, 0.01f, 0.5f, "%.2f",
                    launcher_model_set_mouse_sensitivity);
    bool invert_x = m->settings.mouse_invert_x != 0, invert_y = m->settings.mouse_invert_y != 0;
    // The local bool only feeds the checkbox. The model is flipped by the toggle call, which
    // therefore has to run exactly once for each change.
    if (ImGui::Checkbox(launcher_text("Invert X"), &invert_x)) launcher_model_toggle_mouse_invert_x(m);
    if (ImGui::Checkbox(launcher_text("Invert Y"), &invert_y)) launcher_model_toggle_mouse_invert_y(m);
    static const char* const kButtons[3] = {"Left click", "Right click", "Middle click"};
    const int32_t rows = binding_row_count(m);
    for (int b = 0; b < 3; ++b) {
        ImGui::PushID(b);
        draw_row_label(kButtons[b], theme);
        ImGui::SetNextItemWidth(200);
        if (ImGui::BeginCombo("##mbtn", launcher_text(mouse_button_preview(m, b)))) {
            const int32_t current = m->settings.mouse_buttons[b];
            // A stored row that is negative or beyond the profile's rows counts as "None", the
            // same rule as in mouse_button_preview, so list and preview agree.
            if (ImGui::Selectable(launcher_text("None"), current < 0 || current >= rows))
                launcher_model_set_mouse_button_input(m, b, -1);
            for (int32_t r = 0; r < rows; ++r) {
                // Two rows could have the same label, so the index keeps their ids apart.
                ImGui::PushID(r);
                if (ImGui::Selectable(launcher_text(m->profile->binding_rows[r].label), current == r))
                    launcher_model_set_mouse_button_input(m, b, r);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    end_child_window();
}

void draw_gyro_meter(const LauncherTheme& theme, const GyroReading& r) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
    // Shapes added to the draw list take no room in the layout. The Dummy reserves the area, and
    // the position has to be read before it because it moves the cursor on.
    ImGui::Dummy(ImVec2(w, h));
    const ImVec2 q(p.x + w, p.y + h);
    draw->AddRectFilled(p, q, ImGui::GetColorU32(theme_color(theme.control_bg)), theme.rounding_s);
    draw->AddRect(p, q, ImGui::GetColorU32(theme_color(theme.border)), theme.rounding_s, 0, 1);
    const float centre = p.x + w / 2;
    // Tick marks at the centre and at 20 and 40 percent of the width on either side: for a width
    // of 360, 72 and 144 from the centre.
    for (float f : {0.0f, -0.2f, 0.2f, -0.4f, 0.4f}) {
        const bool middle = f == 0;
        const float x = centre + f * w;
        draw->AddLine(ImVec2(x, p.y + 7), ImVec2(x, q.y - 7),
                      ImGui::GetColorU32(theme_color(middle ? theme.text_muted : theme.border)), middle ? 2.0f : 1.0f);
    }
    // Half the width stands for the full scale: with a width of 360 an output of 768 lies 90 right
    // of the centre, and 1536 lies 180 away, at the edge. The clamp in gyro_output keeps the
    // needle inside.
    const float at = centre + w * r.output / kGyroFullScale / 2;
    if (r.output != 0)
        draw->AddRectFilled(ImVec2(std::min(centre, at), p.y + 9), ImVec2(std::max(centre, at), q.y - 9),
                            ImGui::GetColorU32(theme_color(theme.accent)), 3);
    // Without a valid sensor the output is 0, so the needle rests at the centre and only its
    // warning colour tells this from a controller held still.
    const bool live = r.device && r.device->gyro_valid;
    draw->AddLine(ImVec2(at, p.y + 3), ImVec2(at, q.y - 3),
                  ImGui::GetColorU32(theme_color(live ? theme.success : theme.warning)), 3);
}

void draw_motion_section(LauncherModel* m, const LauncherTheme& theme, int p) {
    if (!motion_section_shown(m, p)) return;
    begin_child_window("cfg_motion", ImVec2(0, 0), kChildAutoResizeY);
    draw_section_header("MOTION");
    sensitivity_row(m, theme, "Gyro sensitivity", "##gyrosens", m->settings.gyro_sensitivity, 0.25f, 4.0f, "%.2fx",
                    launcher_model_set_gyro_sensitivity);
    // Taken anew on each draw from the global device list, so the meter follows the controller
    // live.
    const GyroReading r = gyro_reading(m, g_gamepad_devices, g_gamepad_device_count);
    ImGui::TextUnformatted(launcher_text(r.caption));
    ImGui::PushID("##gyro_meter");
    draw_gyro_meter(theme, r);
    ImGui::PopID();
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(r.output), double(r.sensor));
    muted_wrapped(theme, "A compatible controller motion sensor is used automatically. Mouse drag remains available "
                         "as a fallback.");
    end_child_window();
}

void draw_camera_section(LauncherModel* m, const LauncherTheme& theme, int p) {
    ModFeatureInfo feature;
    // Only the result matters here; the feature that was found is not used further.
    if (!find_camera_feature(m, p, &feature)) return;
    begin_child_window("cfg_camera", ImVec2(0, 0), kChildAutoResizeY);
    // Has to come before the table, which shows camera_key_labels.
    nes_refresh_camera_labels(m);
    draw_section_header("3D CAMERA");
    muted_wrapped(theme, "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                         "keyboard actions use the numpad.");
    if (ImGui::BeginTable("camera_binds", 3)) {
        ImGui::TableSetupColumn(launcher_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(launcher_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1);
        ImGui::TableSetupColumn(launcher_text("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1);
        ImGui::TableHeadersRow();
        for (int row = 0; row < 12; ++row) {
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(launcher_text(kCameraRows[row].action));
            ImGui::TableNextColumn();
            // Taken before the button, so a click changes the cell's look from the next draw on.
            const bool active = m->capture_platform_key && m->platform_key_row == row;
            if (listening_cell(label_or_unbound(m->camera_key_labels[row]), active, "[ press a key... ]", theme))
                launcher_model_capture_platform_key(m, row);
            ImGui::TableNextColumn();
            ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(kCameraRows[row].pad_default));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(launcher_text("Reset Camera Bindings"))) nes_reset_camera_keys(m);
    if (m->capture_platform_key) listening(theme);
    end_child_window();
}

void draw_zapper_section(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_zapper) return;
    begin_child_window("cfg_zapper", ImVec2(0, 0), kChildAutoResizeY);
    ImGui::TextColored(theme_color(theme.accent), "%s", launcher_text("ZAPPER (LIGHT GUN)"));
    muted_wrapped(theme, "The mouse is the Zapper: move to aim, left-click to fire.");
    bool mouse = m->zapper_mouse_active != 0, crosshair = m->zapper_crosshair_active != 0;
    // As with the mouse options, the checkbox works on a copy and the toggle call changes the
    // model.
    if (ImGui::Checkbox(launcher_text("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(launcher_text("Show crosshair (hides the OS cursor)"), &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
    end_child_window();
}

void draw_fast_forward(LauncherModel* m) {
    // Stored units for 1.0x. With a scale of 10 a stored 25 is shown as 2.5x, and limits of 10 and
    // 50 become 1.0x and 5.0x. The caller draws this part only for a scale above 1, so the
    // divisions never meet a zero.
    const double d = m->fast_forward_scale;
    const double low = m->assist_multiplier_min / d, high = m->assist_multiplier_max / d;
    // A titled separator: the title, then the rule.
    ImGui::TextUnformatted(launcher_text("FAST FORWARD"));
    ImGui::Separator();
    float speed = float(m->settings.assist_fast_forward_multiplier / d);
    ImGui::SetNextItemWidth(220);
    if (ImGui::SliderFloat("##ff_slider", &speed, float(low), float(high), "%.1fx")) store_fast_forward_speed(m, speed);
    row_tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
                "original speed.",
                false);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // Read again after the slider, so the number field already shows a speed the slider has just
    // stored.
    double typed = m->settings.assist_fast_forward_multiplier / d;
    if (ImGui::InputDouble(launcher_text("Speed"), &typed, 0.1, 1.0, "%.1f")) store_fast_forward_speed(m, typed);
    row_tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.", false);
    for (int factor = 2; factor <= 5; ++factor) {
        if (factor > 2) ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%dx", factor);
        if (ImGui::Button(label)) m->settings.assist_fast_forward_multiplier = int32_t(d * factor);
        row_tooltip("Select this fast-forward speed preset.", false);
    }
    static const char* const kModes[2] = {"Hold", "Toggle"};
    // Reduces any non-zero setting to 1, so it can index kModes.
    int mode = m->settings.fast_forward_toggle_mode ? 1 : 0;
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo(launcher_text("Shortcut mode"), launcher_text(kModes[mode]))) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(launcher_text(kModes[i]), mode == i)) m->settings.fast_forward_toggle_mode = i;
        ImGui::EndCombo();
    }
    row_tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.", false);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(launcher_text("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                                         "Fast-forward Toggle always switches on/off independently."));
    ImGui::PopTextWrapPos();
}

void draw_shortcuts_section(LauncherModel* m, const LauncherTheme& theme) {
    // No shortcut names, no section.
    if (m->assist_count < 1 || !m->assist_names) return;
    begin_child_window("cfg_assist_binds", ImVec2(0, 0), kChildAutoResizeY);
    const bool assist = m->offers_assist != 0;
    ImGui::TextColored(theme_color(theme.url_text), "%s", launcher_text(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    ImGui::TextColored(theme_color(theme.text_muted), "%s",
                       launcher_text(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    if (m->fast_forward_scale > 1) draw_fast_forward(m);
    // Decided once, because the column count, the column setup and the cells of each row must
    // agree; it also picks between the chord hint and the text on why the column is hidden.
    const bool pad_column = assist_pad_capture_ready(m);
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2)) {
        ImGui::TableSetupColumn(launcher_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(launcher_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1);
        if (pad_column) ImGui::TableSetupColumn(launcher_text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1);
        ImGui::TableHeadersRow();
        draw_assist_binding_rows(m, pad_column, -1, "[ key... ]", "[ button... ]");
        ImGui::EndTable();
    }
    if (pad_column)
        draw_assist_chord_hint(m, theme);
    else
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(assist_pad_hidden_text(m)));
    // Captures for the binding tables use the same capture_active, so capture_assist tells whether
    // this section is the one listening.
    if (m->capture_active && m->capture_assist) listening(theme);
    end_child_window();
}

} // namespace

// Only the first player has motion, which is why gyro_reading looks at index 0 alone.
bool motion_section_shown(const LauncherModel* m, int p) { return p == 0 && m->offers_gyro; }

// The sign is reversed: 2 rad/s at sensitivity 1.5 gives -384. At sensitivity 1 the limit is
// reached at 12 rad/s, at 4 already at 3 rad/s.
float gyro_output(float sensor, float sensitivity) {
    return std::clamp(-128.0f * sensor * sensitivity, -kGyroFullScale, kGyroFullScale);
}

// Finds the first player's controller in the list and scales its turn rate. The result points into
// devices, so it must not be kept longer than that array. The caption doubles as the error text
// when there is no controller or no sensor.
GyroReading gyro_reading(const LauncherModel* m, const GamepadDeviceRecord* devices, int count) {
    GyroReading r{nullptr, "No gyro controller detected", 0, 0};
    if (m->settings.player_source[0] != 2) return r;
    const int32_t instance = m->device_instance[0];
    const char* guid = m->settings.player_guid[0];
    for (int i = 0; i < count && !r.device; ++i) {
        const GamepadDeviceRecord& d = devices[i];
        // An empty guid matches nothing, so a player with neither instance nor guid never picks up
        // a stray device.
        const bool same_guid = guid[0] && std::strcmp(d.guid, guid) == 0;
        if (instance ? int32_t(d.instance_id) == instance || same_guid : same_guid) r.device = &d;
    }
    if (!r.device) return r;
    // The device stays set in the result here; only the caption changes, while sensor and output
    // remain 0.
    if (!r.device->gyro_valid) {
        r.caption = "Selected controller has no gyro sensor";
        return r;
    }
    r.caption = r.device->name;
    r.sensor = r.device->gyro_rate;
    r.output = gyro_output(r.sensor, m->settings.gyro_sensitivity);
    return r;
}

// The button is checked against 0 to 2 before it indexes the settings, and the row against the
// profile: row 5 of a profile with 4 rows shows "None".
const char* mouse_button_preview(const LauncherModel* m, int32_t button) {
    const int32_t row = button >= 0 && button <= 2 ? m->settings.mouse_buttons[button] : -1;
    return row >= 0 && row < binding_row_count(m) ? m->profile->binding_rows[row].label : "None";
}

bool store_fast_forward_speed(LauncherModel* m, double speed) {
    // Clamping does not remove a NaN, and rounding one gives no usable integer, so such input is
    // refused and the old speed stays.
    if (!std::isfinite(speed)) return false;
    const double d = m->fast_forward_scale;
    speed = std::clamp(speed, m->assist_multiplier_min / d, m->assist_multiplier_max / d);
    // Rounds instead of cutting off, since a slider's 2.3 arrives as slightly less: at a scale of
    // 10 it is still stored as 23. A typed 2.34 also gives 23, and a typed 9 with an upper limit
    // of 50 gives 50.
    m->settings.assist_fast_forward_multiplier = int32_t(std::lround(d * speed));
    return true;
}

// The search runs for the first player only and needs one mod feature that is both enabled and has
// camera controls; for other players out is left untouched.
bool find_camera_feature(const LauncherModel* m, int p, ModFeatureInfo* out) {
    return p == 0 && launcher_mod_find_feature(
                         m->mod_table, [](const ModFeatureInfo& f) { return f.enabled && f.camera_controls; }, out);
}

void draw_editor_sections_above(LauncherModel* m, const LauncherTheme& theme, int p) {
    draw_pak_section(m, theme, p);
    draw_mouse_section(m, theme, p);
    draw_motion_section(m, theme, p);
    draw_camera_section(m, theme, p);
}

// The player is not used: the light gun and the shortcuts are the same for whichever player is
// selected.
void draw_editor_sections_below(LauncherModel* m, const LauncherTheme& theme, int) {
    draw_zapper_section(m, theme);
    draw_shortcuts_section(m, theme);
}

} // namespace tolvane
