/*
 * Draws the AUDIO panel in immediate mode: each call reads the launcher model, lays out the rows
 * that the profile and host offer, and passes clicks to the launcher_model_* setters.
 * draw_audio_page opens the child window and draw_audio_controls fills it from top to bottom. The
 * buffer section takes its value from the mod service table instead, so draw_audio_buffer_settings
 * finds the mod feature, reads its options and writes a change back as text. The slider works on
 * positions 0 to 32, which three small functions convert to milliseconds and captions.
 */
#include "launcher/ui/audio_page.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/mod_commit_job.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/mod_option_row.hpp"
#include "launcher/ui/settings_page.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {
namespace {

// Profiles for which draw_audio_controls leaves out the sample rate row. A missing profile or a
// null id counts as not fixed, so the row is then shown.
bool sample_rate_fixed(const LauncherModel* m) {
    const char* id = m->profile ? m->profile->id : nullptr;
    return id && (!std::strcmp(id, "nds") || !std::strcmp(id, "nes") || !std::strcmp(id, "psx"));
}

// The clicks are kept in two flags and applied after the row is complete, so the percentage drawn
// in this frame is the one from before the click.
void draw_volume(LauncherModel* m, const LauncherTheme& theme) {
    draw_setting_label("Volume", theme, 150);
    ImGui::PushID("vol");
    bool down = ImGui::Button("-", ImVec2(32, 30));
    ImGui::SameLine(0, 6);
    float slot = ImGui::GetCursorPosX();
    char text[16];
    std::snprintf(text, sizeof text, "%d%s", int(m->settings.volume), "%");
    // Centres the text in a slot 74 wide: a text 30 wide starts 22 to the right of the slot's
    // edge. The "+" button is placed from the slot too, not from the text, so it stays put when
    // the volume goes from 95% to 100%.
    ImGui::SetCursorPosX(slot + (74 - ImGui::CalcTextSize(text).x) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(slot + 74 + 6);
    bool up = ImGui::Button("+", ImVec2(32, 30));
    row_tooltip("Adjust the game's output volume.", false);
    ImGui::PopID();
    if (up) launcher_model_adjust_volume(m, 5);
    else if (down) launcher_model_adjust_volume(m, -5);
}

void draw_output_device(LauncherModel* m, const LauncherTheme& theme) {
    draw_row_label("Output device", theme);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // A closed combo returns here without EndCombo, which ImGui allows only after BeginCombo
    // returned true.
    if (!ImGui::BeginCombo("##audiodev", launcher_text(launcher_model_get_audio_device_label(m)))) return;
    const char* chosen = m->settings.audio_device;
    // An empty stored name stands for the system default, and choosing that entry hands the setter
    // a null pointer rather than the translated label.
    if (ImGui::Selectable(launcher_text("(system default)"), !chosen[0])) launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_device_names ? m->audio_device_names[i] : nullptr;
        // The name array may be null and so may its entries. An empty name is skipped as well,
        // since it could not be told from the system default.
        if (!name || !*name) continue;
        if (ImGui::Selectable(name, std::strcmp(name, chosen) == 0)) launcher_model_set_audio_device(m, name);
    }
    ImGui::EndCombo();
}

void draw_msu1_row(LauncherModel* m, const LauncherTheme& theme) {
    // The checkbox edits this local copy, which is then dropped; the setting changes through the
    // toggle call, and the next frame reads it afresh.
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(launcher_text("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_help && *m->msu1_help) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(theme_color(theme.accent), "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(launcher_text(m->msu1_help));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    // The callback holds the bare model pointer, so the model must still exist whenever it runs. A
    // null path leaves the stored folder as it is.
    if (draw_path_browse_row("msu1", m->settings.msu1_folder, theme))
        pick_folder(m, "Select MSU-1 music folder", [m](const char* path) {
            if (path) launcher_model_set_msu1_folder(m, path);
        });
}

// Checked once so that the code after it can call get_option and set_option_value without testing
// them again. A null table fails the first test.
bool has_buffer_operations(const ModServiceTable* t) {
    return t && t->feature_count && t->get_feature && t->get_option && t->set_option_value;
}

} // namespace

// Tells draw_audio_page whether one of the optional rows counted here is present, in which case a
// fixed frame could cut off the content.
bool audio_panel_tall(const LauncherModel* m) {
    return m->offers_high_quality_audio || m->language_count > 0 || m->audio_device_count > 0;
}

// Maps milliseconds to slider steps and clamps values outside 20 to 180. The division drops the
// remainder: 70 gives 14 - 4 = 10, and 72 gives 10 too, so a value between two steps is shown at
// the lower one.
int audio_buffer_position(int value_ms) {
    if (value_ms < 20) return 0;
    if (value_ms > 180) return 32;
    return value_ms / 5 - 4;
}

// Inverse of audio_buffer_position for multiples of 5 from 20 to 180: position 10 gives 70 and
// position 32 gives 180. It does not clamp, so the caller keeps the position in range.
int audio_buffer_value(int position) { return position * 5 + 20; }

// The order of the tests matters: 20 must be caught before the wider test for values below 70.
const char* audio_buffer_caption(int v) {
    if (v == 20) return "Experimental / Unstable";
    if (v < 70) return "Experimental";
    if (v == 70) return "Recommended";
    return "More reserve";
}

// Writes to value_ms only on a drag or a reset and leaves storing the result to the caller.
bool draw_audio_buffer_slider(const char* id, int* value_ms) {
    bool changed = false;
    ImGui::PushID(id);
    // The slider moves over whole positions, which is what gives the 5 ms steps; ImGui never
    // handles the milliseconds themselves.
    int position = audio_buffer_position(*value_ms);
    char format[96];
    std::snprintf(format, sizeof format, "%d ms - %s", *value_ms, audio_buffer_caption(*value_ms));
    // The display text holds no conversion; a literal "%" would need doubling.
    for (char* c = format; *c; ++c)
        if (*c == '%') *c = ' ';
    // The format is finished text, so the bar shows "70 ms - Recommended" and not position 10.
    // NoInput turns off typing a number, which would be taken as a position and not as
    // milliseconds.
    if (ImGui::SliderInt("##slider", &position, 0, 32, format,
                         ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        *value_ms = audio_buffer_value(position);
        changed = true;
    }
    row_tooltip("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
                "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker "
                "latency.",
                false, true);
    if (ImGui::SmallButton(launcher_text("Reset to Defaults"))) {
        *value_ms = 70;
        changed = true;
    }
    row_tooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.", false,
                true);
    ImGui::PopID();
    return changed;
}

// Draws nothing unless the table offers the needed calls and holds the available feature with both
// expected ids.
void draw_audio_buffer_settings(LauncherModel* m, const LauncherTheme& theme) {
    const ModServiceTable* t = m->mod_table;
    if (!has_buffer_operations(t)) return;
    ModFeatureInfo feature{};
    auto is_buffer_feature = [t](const ModFeatureInfo& f) {
        return !std::strcmp(f.feature_id, "low-latency-audio") && !std::strcmp(f.package_id, "psx.audio.low-latency") &&
               launcher_mod_feature_available(t, &f);
    };
    if (!launcher_mod_find_feature(t, is_buffer_feature, &feature)) return;
    ImGui::PushID("audio_buffer_settings");
    // Greys out the options while mods cannot be edited or the feature is off, yet still shows
    // their values. It must be closed by the last EndDisabled below.
    ImGui::BeginDisabled(!launcher_model_can_edit_mods(m) || !feature.enabled);
    for (int32_t k = 0; k < feature.option_count; ++k) {
        ModOptionInfo option{};
        if (!t->get_option(t->context, feature.package_id, feature.feature_id, k, &option)) continue;
        if (!std::strcmp(option.id, "diagnostics")) {
            draw_mod_option_row(m, &feature, &option);
            continue;
        }
        // The slider's conversion is fixed to 20 to 180 in steps of 5, so an option that declares
        // another range is skipped rather than shown with wrong values.
        if (std::strcmp(option.id, "target_ms") || option.min != 20 || option.max != 180 || option.step != 5)
            continue;
        // A locked option shows its value and takes no change.
        const bool locked = option.read_only != 0;
        ImGui::BeginDisabled(locked);
        draw_setting_label("Audio Buffer", theme, 150);
        ImGui::SetNextItemWidth(150);
        // Options travel as text, so the number is parsed here and printed again for the table. It
        // is read anew in each frame, and nothing is kept between frames.
        int value = std::atoi(option.value);
        if (draw_audio_buffer_slider("##buffer", &value) && !locked) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", value);
            if (!t->set_option_value(t->context, feature.package_id, feature.feature_id, option.id, text))
                report_mod_error(m);
        }
        ImGui::EndDisabled();
    }
    ImGui::EndDisabled();
    ImGui::PopID();
    // Stands outside the disabled block, so the note keeps its normal look when the options are
    // greyed out.
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Applies at next game start."));
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme) {
    draw_section_header("AUDIO");
    if (!sample_rate_fixed(m)) {
        auto cycle = [](LauncherModel* x) { launcher_model_cycle_sample_rate(x); };
        float w = option_value_width(m, "Sample rate", theme, cycle, launcher_model_get_sample_rate_label);
        draw_setting_label("Sample rate", theme, w);
        if (ImGui::Button(launcher_text(launcher_model_get_sample_rate_label(m)), ImVec2(w, 30))) cycle(m);
        row_tooltip("Choose the host audio output sample rate. Game and music speed stay unchanged.", false);
    }
    draw_volume(m, theme);
    if (m->audio_device_count > 0) draw_output_device(m, theme);
    if (m->offers_high_quality_audio) {
        if (draw_checkbox_row("High-quality SPU", "##spuhq", m->settings.high_quality_audio, theme))
            launcher_model_toggle_high_quality_audio(m);
        row_tooltip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                    "original mix; other unsupported mixes fall back after verification. No extra delay is added.",
                    false);
    }
    if (m->offers_msu1) draw_msu1_row(m, theme);
    if (m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_section_header("LOCALIZATION");
        draw_option_row(m, "Language", theme, launcher_model_cycle_language, launcher_model_get_language_label);
    }
    draw_audio_buffer_settings(m, theme);
}

void draw_audio_page(LauncherModel* m, const LauncherTheme& theme) {
    // A growing panel sizes itself to its rows. Otherwise it fills the space it is given, and
    // scrolling is turned off so that the frame stays still.
    bool grows = audio_panel_tall(m) || !settings_two_columns;
    begin_child_window("audio", ImVec2(0, 0), grows ? kChildBorders | kChildAutoResizeY : kChildBorders,
                       grows ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_audio_controls(m, theme);
    end_child_window();
}

} // namespace tolvane
