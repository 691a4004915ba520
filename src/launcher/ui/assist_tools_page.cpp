/*
 * Draws the assist page and supplies the shortcut table's rows, labels and capture tests for other
 * screens to share. Each frame reads the settings and the capture state from LauncherModel. A
 * click on a cell only asks the model to start a capture for that row and column, and the cell
 * then shows the waiting text for as long as the model reports that capture. On the PlayStation
 * profile, the controller column depends on player 1's gamepad, and single-input shortcuts are
 * labelled with Select.
 */
#include "launcher/ui/assist_tools_page.hpp"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/binding_codes.hpp"
#include "launcher/input/gamepad_slots.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// Shown when the host gives no help text of its own, whether null or empty.
constexpr const char* kDefaultHelp =
    "This optional host mode enables game-specific convenience features. The game window should disclose when it "
    "is active.";

// Codes from 1 to 999 count; 0 and anything from 1000 up do not, so those get neither the "select
// + " prefix nor the chord hint.
bool single_button_or_axis(int32_t code) { return code >= 1 && code <= 999; }

void muted(const LauncherTheme& theme, const char* text) {
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(text));
}

void draw_bindings_table(LauncherModel* m, const LauncherTheme& theme) {
    // This choice affects only the headings, the hint line and the reset label; the rows and their
    // bindings are the same either way.
    const bool assist_mode = m->offers_assist != 0;
    ImGui::TextColored(theme_color(theme.url_text), "%s", launcher_text(assist_mode ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    muted(theme, assist_mode ? "Global controls; they only operate while Assist Tools is enabled."
                             : "Press a controller button or chord.");
    // Asked once and used for the column count, the headers and the rows. If these disagreed,
    // TableNextColumn would wrap cells into the wrong row.
    const bool pad_column = assist_pad_capture_ready(m);
    // EndTable may be called only when BeginTable returned true, so it stays inside this block.
    if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(launcher_text("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(launcher_text("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_column) ImGui::TableSetupColumn(launcher_text("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        draw_assist_binding_rows(m, pad_column, 170, "[ press a key... ]", "[ press a button... ]");
        ImGui::EndTable();
    }
    if (pad_column)
        draw_assist_chord_hint(m, theme);
    else
        muted(theme, assist_pad_hidden_text(m));
    if (ImGui::Button(launcher_text(assist_mode ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
    // capture_active alone is not enough, since a capture may be running that is not for an assist
    // shortcut.
    if (m->capture_active && m->capture_assist)
        ImGui::TextColored(theme_color(theme.warning), "%s",
                           launcher_text("Listening... (Esc cancels, Backspace unbinds)"));
}

} // namespace

// The waiting texts are passed untranslated and go through launcher_text here. The caller must
// have a table open with two columns, or three with pad_column, and assist_names must not be null
// when there are rows.
void draw_assist_binding_rows(LauncherModel* m, bool pad_column, float button_width, const char* key_waiting,
                              const char* pad_waiting) {
    for (int i = 0; i < m->assist_count; ++i) {
        // Many cells can carry the same label, and ImGui derives a button's identity from it. The
        // row number together with "key" or "pad" keeps the buttons apart; every PushID needs its
        // PopID before the row ends.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(launcher_text(m->assist_names[i] ? m->assist_names[i] : ""));
        ImGui::TableNextColumn();
        ImGui::PushID("key");
        const char* key = assist_capture_on(m, i, 0) ? launcher_text(key_waiting)
                                                     : assist_key_label(m->settings.assist_keys[i]);
        if (ImGui::Button(key, ImVec2(button_width, 0))) launcher_model_capture_assist_binding(m, i, 0);
        ImGui::PopID();
        if (pad_column) {
            ImGui::TableNextColumn();
            ImGui::PushID("pad");
            // The returned label may point into this buffer, so it has to live until the button is
            // drawn.
            char label[128];
            const char* pad = assist_capture_on(m, i, 1)
                                  ? launcher_text(pad_waiting)
                                  : assist_pad_label(m, m->settings.assist_pads[i], label, sizeof label);
            if (ImGui::Button(pad, ImVec2(button_width, 0))) launcher_model_capture_assist_binding(m, i, 1);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

bool assist_capture_on(const LauncherModel* m, int row, int pad) {
    // Both pad values are reduced to zero or non-zero before they are compared, so any non-zero
    // value stands for the controller column.
    return m->capture_active && m->capture_assist && m->capture_row == row && (m->capture_pad != 0) == (pad != 0);
}

const char* assist_key_label(int32_t code) {
    // Codes below 1 are not looked up at all; they hand null to label_or_unbound.
    const char* name = code >= 1 ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
    return label_or_unbound(name);
}

const char* assist_pad_label(const LauncherModel* m, int32_t code, char* out, size_t size) {
    char pad[96];
    format_pad_binding(code, pad, sizeof pad);
    // On PlayStation, a code in the single range whose text is "a" reads "select + a"; a chord is
    // shown without the prefix. The prefix adds 9 characters to at most 95, so the 128-byte
    // buffers of the rows hold the whole label.
    if (is_psx(m) && single_button_or_axis(code))
        std::snprintf(out, size, "select + %s", pad);
    else
        std::snprintf(out, size, "%s", pad);
    return out;
}

bool assist_pad_capture_ready(const LauncherModel* m) {
    // A null model, a missing profile or any profile other than PlayStation shows the column
    // without looking at the devices.
    if (!m || !m->profile || !is_psx(m)) return true;
    if (m->settings.player_source[0] != 2) return false;
    // Bounded by the device count as well as the slot count, so the index stays within the slots
    // even if more devices are counted.
    for (int i = 0; i < g_gamepad_device_count && i < kGamepadSlots; ++i) {
        const GamepadDeviceRecord& d = g_gamepad_devices[i];
        if (int32_t(d.instance_id) == m->device_instance[0]) return true;
        // The name is a second chance when the instance id differs. The test for an empty stored
        // name keeps a nameless device from matching a player who has no device name.
        if (m->device_name[0][0] && std::strcmp(d.name, m->device_name[0]) == 0) return true;
    }
    return false;
}

// Meant for the case where assist_pad_capture_ready is false; it does not repeat that check, only
// tells a missing gamepad from an input source that is not a gamepad.
const char* assist_pad_hidden_text(const LauncherModel* m) {
    return m->settings.player_source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                             : "Controller shortcuts hidden: set Player 1's input source to a gamepad.";
}

bool assist_chord_hint_shown(const LauncherModel* m) {
    if (!is_psx(m)) return false;
    // Looks at eight shortcuts at most, and one in the single range is enough to show the hint.
    for (int i = 0; i < m->assist_count && i < 8; ++i)
        if (single_button_or_axis(m->settings.assist_pads[i])) return true;
    return false;
}

void draw_assist_chord_hint(const LauncherModel* m, const LauncherTheme& theme) {
    if (assist_chord_hint_shown(m))
        muted(theme, "Single-button shortcuts fire with Select held; capture two buttons together for a chord without "
                     "Select.");
}

bool assist_speed_slider_shown(const LauncherModel* m) {
    // Equal limits leave nothing to choose: 2 to 8 shows the slider, 4 to 4 hides it.
    return m->fast_forward_scale < 2 && m->assist_multiplier_min < m->assist_multiplier_max;
}

void draw_assist_tools_page(LauncherModel* m, const LauncherTheme& theme) {
    begin_child_window("assist_tools_page", ImVec2(0, 0), kChildBorders | kChildAutoResizeY);
    draw_section_header("ASSIST TOOLS / CHEATS");
    // The checkbox needs a bool while the setting is an integer, so a copy is edited and written
    // back as 0 or 1 only when it was clicked.
    bool enabled = m->settings.assist_tools != 0;
    if (ImGui::Checkbox(launcher_text("Enable Assist Tools / Cheats"), &enabled)) m->settings.assist_tools = enabled ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text_muted));
    // A wrap position of 0 wraps the help at the right edge of the content area, so it follows the
    // window's width.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(launcher_text(m->assist_help && *m->assist_help ? m->assist_help : kDefaultHelp));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (assist_speed_slider_shown(m)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(theme_color(theme.url_text), "%s", launcher_text("FAST-FORWARD SPEED"));
        muted(theme, "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        // The slider writes straight into the setting, with no separate apply step. The format
        // shows a value of 4 as "4x", and the "##" keeps the id out of sight.
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.assist_fast_forward_multiplier,
                         m->assist_multiplier_min, m->assist_multiplier_max, "%dx");
    }
    // The table needs both a count and the name array, because the rows index assist_names without
    // checking the array itself.
    if (m->assist_count >= 1 && m->assist_names) {
        ImGui::Dummy(ImVec2(0, 8));
        draw_bindings_table(m, theme);
    }
    end_child_window();
}

} // namespace tolvane
