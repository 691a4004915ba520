/*
 * Draws the launcher's display settings, one function for a row or a small group of rows, many of
 * which draw nothing when the host does not offer the feature. draw_video_page opens the panel,
 * and draw_display_controls picks one of two fixed row orders, compact or full, from what the
 * model offers. The rows keep no state between draws: they read the settings afresh and pass a
 * change to the model's functions, or, for the thread rows, write it straight into the settings.
 * Shader presets come from scanning a folder, and the name and path helpers behind them work on
 * text alone.
 */
#include "launcher/ui/display_page.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/settings_page.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

// The index is the scale minus one, so draw_window_scale_row adds one to a choice.
constexpr const char* kScaleItems[] = {"1x", "2x", "3x", "4x", "5x", "6x"};
// The position is the stored fullscreen setting itself, so the order here must match its values.
constexpr const char* kFullscreenItems[] = {"Off", "Borderless", "Exclusive"};
// The position is the number of frames to run ahead, with 0 as off.
constexpr const char* kRunAheadItems[] = {"Off", "1 frame", "2 frames", "3 frames", "4 frames"};

// A stored 3 shows kScaleItems[2], "3x", and highlights index 2; picking index 4 stores 5. Values
// below 2 are treated as 1x, so a stored 0 does not index in front of the array, and a value above
// 6 leaves the preview blank.
void draw_window_scale_row(LauncherModel* m, const LauncherTheme& theme) {
    int scale = m->settings.scale;
    const char* preview = scale < 2 ? "1x" : scale <= 6 ? kScaleItems[scale - 1] : "";
    int chosen = draw_combo_row("Window scale", "##window_scale", preview, kScaleItems, 6, std::max(1, scale) - 1,
                                theme);
    // The setter clamps a stored value out of range every frame.
    launcher_model_set_window_scale(m, chosen >= 0 ? chosen + 1 : std::max(1, scale));
}

void draw_fullscreen_row(LauncherModel* m, const LauncherTheme& theme) {
    int chosen = draw_combo_row("Fullscreen", "##fullscreen", launcher_model_get_fullscreen_label(m), kFullscreenItems,
                                3, m->settings.fullscreen, theme);
    // A negative result means nothing was picked in this frame. Unlike the scale and run-ahead
    // rows, this one calls its setter only for a pick.
    if (chosen >= 0) launcher_model_set_fullscreen_mode(m, chosen);
}

// The setter runs on each draw: without a pick it is handed the stored value again. The range test
// on v keeps a value outside 0 to 4 from reading past the five names, and the preview is blank
// then.
void draw_run_ahead_row(LauncherModel* m, const LauncherTheme& theme) {
    int v = m->settings.run_ahead;
    int chosen = draw_combo_row("Run-ahead", "##run_ahead", v >= 0 && v <= 4 ? kRunAheadItems[v] : "", kRunAheadItems,
                                5, v, theme);
    row_tooltip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame "
                "of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off "
                "during netplay,\nwhere a peer's input cannot be predicted.");
    launcher_model_set_run_ahead_frames(m, chosen >= 0 ? chosen : v);
}

void draw_aspect_ratio_row(LauncherModel* m, const LauncherTheme& theme) {
    if (m->aspect_count <= 0 && m->aspect_mask == 0) return;
    float w = option_value_width(m, "Aspect ratio", theme, launcher_model_cycle_aspect_ratio,
                                 launcher_model_get_aspect_ratio_label);
    // The EXPERIMENTAL tag follows the button after a gap of 8, so both are added to the width
    // reserved beside the label. A button of 100 and a tag of 90 reserve 198.
    float label_w = w + (m->aspect_experimental ? 8 + ImGui::CalcTextSize("EXPERIMENTAL").x : 0);
    draw_setting_label(m->aspect_label && *m->aspect_label ? m->aspect_label : "Aspect ratio", theme, label_w);
    // ImGui makes a button's ID from its text, and another row may show the same value. The pushed
    // ID keeps the two apart.
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_text(launcher_model_get_aspect_ratio_label(m)), ImVec2(w, kValueButtonHeight)))
        launcher_model_cycle_aspect_ratio(m);
    if (m->aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::TextColored(theme_color(theme.warning), "%s", launcher_text("EXPERIMENTAL"));
    }
    if (m->aspect_note && *m->aspect_note) row_tooltip(m->aspect_note);
    ImGui::PopID();
}

void draw_screen_layout_row(LauncherModel* m, const LauncherTheme& theme) {
    if (m->screen_layout_count > 0)
        draw_option_row(m, "Screen layout", theme, launcher_model_cycle_screen_layout,
                        launcher_model_get_screen_layout_label, "screen_layout");
}

void draw_filter_checkbox(LauncherModel* m, const LauncherTheme& theme) {
    if (m->hide_linear_filter_row) return;
    if (draw_checkbox_row("Linear filtering", "##filter", m->settings.linear_filter, theme))
        launcher_model_toggle_linear_filter(m);
}

void cycle_screen_model(LauncherModel* m) { launcher_model_cycle_screen_model(m); }

void draw_frame_blend_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_frame_blend) return;
    if (draw_checkbox_row("Frame blending", "##frame_blend", m->settings.frame_blend, theme))
        launcher_model_toggle_frame_blend(m);
    row_tooltip("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
}

// The system's file manager on a folder.
void open_in_shell(const std::string& folder) { SDL_OpenURL(("file://" + folder).c_str()); }

// The whole group is absent when the render thread is unavailable. These rows flip the settings
// fields themselves, with no model function in between, so nothing else reacts to the change at
// that moment; the tooltips promise it for the next launch.
void draw_render_thread_rows(LauncherModel* m, const LauncherTheme& theme) {
    if (!launcher_model_render_thread_available(m)) return;
    LauncherSettings& s = m->settings;
    if (draw_checkbox_row("Render thread", "##render_thread", s.render_thread, theme)) s.render_thread = !s.render_thread;
    row_tooltip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
                "stutter or glitches. Applies at next launch.");
    ImGui::BeginDisabled(!launcher_model_get_present_thread(m));
    if (draw_checkbox_row("Present thread", "##present_thread", s.present_thread, theme))
        s.present_thread = !s.present_thread;
    row_tooltip("Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
                "Render thread. Applies at next launch.",
                true, true);
    if (m->offers_frame_generation) {
        if (draw_checkbox_row("Smooth motion", "##frame_generation", s.smooth_motion, theme))
            s.smooth_motion = !s.smooth_motion;
        row_tooltip("Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up "
                    "to one frame of delay. Needs Render thread. Applies at next launch.",
                    true, true);
    }
    ImGui::EndDisabled();
}

// A null path leaves the stored folder as it is.
void set_texture_pack(LauncherModel* m, const char* path) {
    if (path) launcher_model_set_texture_pack_folder(m, path);
}

// Compact order: the whole folder with a Browse button.
void draw_hd_texture_pack_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_hd_textures) return;
    // ImGui edits a bool, while the setting is compared with 0, so the box works on a local copy.
    // The copy is then dropped, and the change itself is made by the model's toggle.
    bool on = m->settings.hd_textures != 0;
    if (ImGui::Checkbox(launcher_text("HD texture pack"), &on)) launcher_model_toggle_hd_textures(m);
    // The callback holds the bare model pointer, so the model must still exist when the callback
    // runs.
    if (draw_path_browse_row("hd_pack", m->settings.texture_pack_folder, theme))
        pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* path) { set_texture_pack(m, path); });
}

// Full order: the folder's own name, the whole path on hover.
void draw_hd_textures_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_hd_textures) return;
    bool on = m->settings.hd_textures != 0;
    if (ImGui::Checkbox(launcher_text("HD textures"), &on)) launcher_model_toggle_hd_textures(m);
    ImGui::SameLine(0, 14);
    const char* folder = m->settings.texture_pack_folder;
    char shown[320];
    // The name is fitted into the width left on the line and into the 320 bytes of shown. With no
    // folder stored, a placeholder goes the same way.
    fit_text_left(folder[0] ? path_last_component(folder) : launcher_text("(none selected)"),
                  ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", shown);
    if (folder[0]) row_tooltip(folder, false);
}

// Offers the presets found under assets/shaders, plus Browse for a file anywhere, Folder to open
// the preset folder and Clear. The setting holds just a path, so the row finds the preset's name
// by comparing that path with each scanned one. A path that matches none is shown as "Custom", and
// an empty path as "None".
void draw_shader_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_shader) return;
    draw_row_label("Shader", theme);
    std::string folder = launcher_asset_path("assets/shaders");
    // The folder is scanned on each draw of the row, so files added or removed while the launcher
    // runs are noticed without a refresh.
    std::vector<ShaderPreset> presets = scan_shader_presets(folder);
    const char* path = m->settings.shader_path;
    int current = -1;
    // Stops at the first match, and an empty path ends the loop before any comparison.
    for (size_t i = 0; i < presets.size() && current < 0 && path[0]; ++i)
        if (same_file_path(presets[i].path, path)) current = int(i);
    const char* preview = current >= 0 ? presets[size_t(current)].name.c_str() : path[0] ? "Custom" : "None";
    float gap = theme.spacing_s;
    // The combo takes what the three buttons and the gaps before them leave, but at least 120.
    // With a gap of 8 the deduction is 72 + 64 + 24 = 160 plus kBrowseWidth. The 72 and 64 repeat
    // the widths given to Folder and Clear below, so they must change together.
    ImGui::SetNextItemWidth(
        std::max(120.0f, ImGui::GetContentRegionAvail().x - kBrowseWidth - 72 - 64 - 3 * gap));
    if (ImGui::BeginCombo("##shader_preset", launcher_text(preview))) {
        // This assignment frees the names of the first scan, which preview may point into, so
        // preview must not be read from here on. The index in current belongs to that first scan
        // as well; below, only its sign is used.
        presets = scan_shader_presets(folder);
        if (ImGui::Selectable(launcher_text("None"), !path[0])) launcher_model_clear_shader(m);
        for (size_t i = 0; i < presets.size(); ++i) {
            if (ImGui::Selectable(presets[i].name.c_str(), same_file_path(presets[i].path, path))) {
                // The overload with an error code does not throw. If the working folder cannot be
                // read it yields an empty path, and an absolute preset path is then stored
                // unchanged.
                std::error_code ec;
                std::string stored = shader_stored_path(presets[i].path, m->profile ? m->profile->name : nullptr,
                                                        folder, fs::current_path(ec).string());
                launcher_model_set_shader_path(m, stored.c_str());
            }
            row_tooltip(presets[i].path.c_str());
        }
        // A stored shader from outside the folder gets a selected but disabled entry, so the open
        // list still shows what is in use without offering it as a choice.
        if (path[0] && current < 0) {
            ImGui::BeginDisabled();
            ImGui::Selectable(launcher_text("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (path[0]) row_tooltip(path);
    ImGui::SameLine(0, gap);
    if (ImGui::Button(launcher_text("Browse"), ImVec2(kBrowseWidth, kValueButtonHeight)))
        pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                  [m](const char* chosen) {
                      // A null choice keeps the current shader.
                      if (chosen) launcher_model_set_shader_path(m, chosen);
                  });
    ImGui::SameLine(0, gap);
    if (ImGui::Button(launcher_text("Folder"), ImVec2(72, kValueButtonHeight))) {
        std::error_code ec;
        // The folder may not exist yet, and the file manager needs something to open. A failure is
        // ignored here and does not throw.
        fs::create_directories(folder, ec);
        open_in_shell(folder);
    }
    row_tooltip("Open assets/shaders to add presets.");
    ImGui::SameLine(0, gap);
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(launcher_text("Clear"), ImVec2(64, kValueButtonHeight))) launcher_model_clear_shader(m);
    ImGui::EndDisabled();
}

// The order matches the modes table in draw_vsync_combo. VRR stands last so that a host without it
// is served by a count of 3.
constexpr const char* kVsyncNames[4] = {"Off", "On", "Adaptive", "VRR"};

// A mod that forces VSync off replaces the row with a locked "Off" and its name.
bool draw_vsync_mod_override(LauncherModel* m, const LauncherTheme& theme) {
    // Returns true when the locked row was drawn, which tells the caller to leave out its own
    // control. The stored VSync setting is not touched, so the user's choice is there again once
    // the mod is off.
    const char* feature = launcher_model_mod_vsync_override(m);
    if (!feature) return false;
    float w = 0;
    // Measures the names the normal combo would offer, then adds the padding on both sides and the
    // square of the arrow button, so the locked combo has room for the widest of them.
    for (int i = 0; i < (m->offers_vrr ? 4 : 3); ++i) w = std::max(w, ImGui::CalcTextSize(kVsyncNames[i]).x);
    w += ImGui::GetStyle().FramePadding.x * 2 + ImGui::GetFrameHeight();
    draw_setting_label("VSync", theme, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##vsync_overridden", launcher_text("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    char text[192];
    // A feature name too long for the buffer is cut at its end, and the text stays terminated.
    std::snprintf(text, sizeof text, "%s %s", launcher_text("Off while this mod is on:"), feature);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme.text_muted), "%s", text);
    ImGui::PopTextWrapPos();
    return true;
}

void draw_vsync_checkbox(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_vsync || draw_vsync_mod_override(m, theme)) return;
    // The value 2 is off, as in the modes table of draw_vsync_combo. The box is ticked for
    // anything else, so a stored adaptive (3) or VRR (4) counts as on here.
    if (draw_checkbox_row("VSync", "##vsync", m->settings.vsync != 2, theme)) launcher_model_toggle_vsync(m);
    row_tooltip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, "
                "so Off does not run the game fast.");
}

void draw_vsync_combo(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_vsync || draw_vsync_mod_override(m, theme)) return;
    // Maps a list position to the stored value, because the two orders differ: Off is position 0
    // but value 2, and picking Adaptive at position 2 stores 3.
    const int32_t modes[4] = {2, 1, 3, 4};
    int count = m->offers_vrr ? 4 : 3, current = -1;
    // All four modes are searched even when three are offered. A stored 4 without the VRR offer
    // therefore still shows "VRR" as the preview, while no entry of the list is highlighted. A
    // value outside the table leaves current at -1 and the preview blank.
    for (int i = 0; i < 4; ++i)
        if (modes[i] == m->settings.vsync) current = i;
    int chosen = draw_combo_row("VSync", "##vsync_mode", current >= 0 ? kVsyncNames[current] : "", kVsyncNames, count,
                                current, theme);
    row_tooltip("VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel "
                "\xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\nAdaptive: "
                "vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe runtime still "
                "paces frames to the console's own rate either way, so Off does not run the game fast.");
    if (chosen >= 0) launcher_model_set_vsync_mode(m, modes[chosen]);
}

// The renderer combo, as wide as its widest name, with the host's help below.
void draw_renderer_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!launcher_model_has_renderer_choice(m)) return;
    const int count = launcher_model_get_renderer_count(m);
    std::vector<const char*> names;
    int current = -1;
    for (int i = 0; i < count; ++i) {
        const char* name = launcher_model_get_renderer_name(m, i);
        // Nameless renderers are left out, so a position in names can differ from the renderer's
        // index. The setting holds the index, and current is the matching position in names.
        if (!name || !*name) continue;
        if (i == m->settings.renderer) current = int(names.size());
        names.push_back(name);
    }
    const char* preview = current >= 0 ? names[size_t(current)] : "";
    int chosen = draw_combo_row("Renderer", "##renderer", preview, names.data(), int(names.size()), current, theme);
    row_tooltip(preview);
    if (chosen >= 0) {
        // Turns the list position back into a renderer index by counting named renderers only.
        // With the names "A", "" and "C", picking position 1 passes over index 1 and selects index
        // 2. This loop must skip exactly what the first one skipped, or the pick lands on a
        // neighbour.
        for (int i = 0, shown = 0; i < count; ++i) {
            const char* name = launcher_model_get_renderer_name(m, i);
            if (!name || !*name) continue;
            if (shown++ == chosen) launcher_model_select_renderer(m, i);
        }
    }
    const char* help = launcher_model_get_renderer_help(m);
    if (help && *help) ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(help));
}

// Named internal resolutions, or the supersampling factor without a list.
void draw_resolution_rows(LauncherModel* m, const LauncherTheme& theme) {
    if (launcher_model_has_internal_resolutions(m)) {
        const int count = launcher_model_get_internal_resolution_count(m);
        std::vector<const char*> names;
        // Nothing is left out here, so the list position is the resolution's index and can go to
        // the setter as it is.
        for (int i = 0; i < count; ++i) names.push_back(launcher_model_get_internal_resolution_name(m, i));
        int chosen = draw_combo_row("Internal resolution", "##internal_resolution",
                                    launcher_model_get_internal_resolution_label(m), names.data(), count,
                                    launcher_model_get_internal_resolution_index(m), theme);
        row_tooltip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\n"
                    "Match display uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders "
                    "at your monitor's resolution and steps down\nwhen the game would miss frames, then back up.\n"
                    "Netplay: your view only; other players are unaffected.");
        if (chosen >= 0) launcher_model_set_internal_resolution(m, chosen);
        const char* help = launcher_model_get_internal_resolution_help(m);
        if (help && *help) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(help));
            ImGui::PopTextWrapPos();
        }
    } else if (m->offers_resolution_options) {
        draw_option_row(m, "Supersampling", theme, launcher_model_cycle_supersampling,
                        launcher_model_get_supersampling_label, "supersampling");
        row_tooltip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                    "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
}

// Frame interpolation (not with renderer 0) and, while it is on, its target rate.
void draw_frame_interpolation_rows(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_presentation_target || m->settings.renderer == 0) return;
    if (draw_checkbox_row("Frame interpolation", "##fi", m->settings.frame_interpolation, theme))
        launcher_model_toggle_frame_interpolation(m);
    if (m->settings.frame_interpolation)
        draw_option_row(m, "Presentation target", theme, launcher_model_cycle_presentation_target,
                        launcher_model_get_presentation_target_label);
}

// With antialiasing offered and off, video is presented with hard pixels.
void draw_fmv_filter_row(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->offers_fmv_filter) return;
    // The test needs both halves: a host that does not offer antialiasing may have the setting at
    // 0 without locking this row.
    const bool hard = m->offers_antialiasing && m->settings.antialiasing == 0;
    if (!hard) {
        draw_option_row(m, "FMV filtering", theme, launcher_model_cycle_fmv_filter, launcher_model_get_fmv_filter_label,
                        "fmv_filter");
        return;
    }
    // The locked button gets its width from the same call as the working row's value, measured
    // with the same cycle and label functions. Its click result is unused, and it reads "Nearest"
    // whatever filter is stored.
    float w = option_value_width(m, "FMV filtering", theme, launcher_model_cycle_fmv_filter,
                                 launcher_model_get_fmv_filter_label);
    draw_setting_label("FMV filtering", theme, w);
    ImGui::PushID("fmv_filter");
    ImGui::BeginDisabled();
    ImGui::Button(launcher_text("Nearest"), ImVec2(w, kValueButtonHeight));
    ImGui::EndDisabled();
    row_tooltip("Antialiasing is off, so video is presented with hard pixels.", false, true);
    ImGui::PopID();
}

// The order of the calls is the order on screen. Rows that check their own offer are called
// plainly, and the others are guarded here. VSync is a checkbox in this order and a combo in the
// full one, and the HD texture row shows the whole path with a Browse button instead of the
// folder's name.
void draw_compact_order(LauncherModel* m, const LauncherTheme& theme) {
    draw_window_scale_row(m, theme);
    draw_render_thread_rows(m, theme);
    draw_fullscreen_row(m, theme);
    draw_screen_layout_row(m, theme);
    draw_aspect_ratio_row(m, theme);
    // The offer is tested first, and && then skips draw_checkbox_row, which both draws the row and
    // reports the click. With the operands swapped the row would appear without being offered.
    if (m->offers_integer_scaling &&
        draw_checkbox_row("Integer scaling", "##intscale", m->settings.integer_scaling, theme))
        launcher_model_toggle_integer_scaling(m);
    if (m->offers_sharp_filter)
        draw_option_row(m, "Scaling filter", theme, launcher_model_cycle_scaling_filter,
                        launcher_model_get_scaling_filter_label);
    else draw_filter_checkbox(m, theme);
    if (m->offers_affine_filter &&
        draw_checkbox_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter, theme))
        launcher_model_toggle_affine_filter(m);
    draw_frame_blend_row(m, theme);
    if (m->offers_run_ahead) draw_run_ahead_row(m, theme);
    draw_vsync_checkbox(m, theme);
    draw_shader_row(m, theme);
    draw_hd_texture_pack_row(m, theme);
}

// A superset of the compact order with different variants of some rows. The window size list
// replaces the window scale when it is offered. One filter row at most is drawn, tried in the
// order sharp, texture, linear: a host that offers both a sharp and a texture filter gets only
// "Scaling filter".
void draw_full_order(LauncherModel* m, const LauncherTheme& theme) {
    if (m->offers_window_size)
        draw_option_row(m, "Window size", theme, launcher_model_cycle_window_size, launcher_model_get_window_size_label);
    else draw_window_scale_row(m, theme);
    if (m->offers_integer_scaling &&
        draw_checkbox_row("Integer scaling", "##intscale", m->settings.integer_scaling, theme))
        launcher_model_toggle_integer_scaling(m);
    draw_renderer_row(m, theme);
    draw_render_thread_rows(m, theme);
    draw_resolution_rows(m, theme);
    draw_fullscreen_row(m, theme);
    draw_screen_layout_row(m, theme);
    draw_aspect_ratio_row(m, theme);
    if (m->offers_sharp_filter)
        draw_option_row(m, "Scaling filter", theme, launcher_model_cycle_scaling_filter,
                        launcher_model_get_scaling_filter_label);
    else if (m->offers_texture_filter)
        draw_option_row(m, "Texture filtering", theme, launcher_model_cycle_texture_filter,
                        launcher_model_get_texture_filter_label);
    else draw_filter_checkbox(m, theme);
    draw_frame_blend_row(m, theme);
    if (m->offers_antialiasing)
        draw_option_row(m, "Antialiasing", theme, launcher_model_cycle_antialiasing,
                        launcher_model_get_antialiasing_label, "antialiasing");
    draw_fmv_filter_row(m, theme);
    if (m->offers_affine_filter &&
        draw_checkbox_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter, theme))
        launcher_model_toggle_affine_filter(m);
    draw_shader_row(m, theme);
    if (m->offers_screen_model)
        draw_option_row(m, "Screen model", theme, cycle_screen_model, launcher_model_get_screen_model_label);
    if (m->offers_scanlines) {
        draw_row_label("Scanlines", theme);
        bool on = m->settings.scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
        row_tooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                    "pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
        // The strength row disappears while scanlines are off, unlike the rewind rows below, which
        // stay visible but disabled.
        if (m->settings.scanlines) {
            draw_row_label("Scanline strength", theme);
            ImGui::PushID("scanline_strength");
            ImGui::SetNextItemWidth(150);
            // The slider edits a local copy, and the setter is called only in a frame where the
            // value changed.
            int strength = launcher_model_get_scanline_strength(m);
            if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%"))
                launcher_model_set_scanline_strength(m, strength);
            ImGui::PopID();
        }
    }
    draw_frame_interpolation_rows(m, theme);
    draw_vsync_combo(m, theme);
    if (m->offers_skip_fmv && draw_checkbox_row("Skip FMVs", "##skipfmv", m->settings.skip_fmv, theme))
        launcher_model_toggle_skip_fmv(m);
    if (m->offers_rewind) {
        if (draw_checkbox_row("Rewind", "##rewind_enabled", m->settings.rewind, theme)) launcher_model_toggle_rewind(m);
        row_tooltip("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
                    "stored history.");
        // Both rewind details stay in place while rewind is off, so the rows after them do not
        // jump when it is switched. The matching EndDisabled sits in the same block and runs on
        // each path through it.
        ImGui::BeginDisabled(!m->settings.rewind);
        draw_option_row(m, "Rewind buffer", theme, launcher_model_cycle_rewind_buffer,
                        launcher_model_get_rewind_buffer_label);
        row_tooltip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
                    "memory.\nTakes effect on the next launch.", true, true);
        draw_option_row(m, "Rewind interval", theme, launcher_model_cycle_rewind_interval,
                        launcher_model_get_rewind_interval_label);
        row_tooltip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control "
                    "when choosing a moment.\nTakes effect on the next launch.", true, true);
        ImGui::EndDisabled();
    }
    if (m->offers_run_ahead) draw_run_ahead_row(m, theme);
    draw_hd_textures_row(m, theme);
}

// Any part that begins with a dot or an underscore hides the file, folders included:
// "crt/_old/a.glsl" is hidden. The path must be relative to the shader folder, since otherwise a
// dotted folder above it would hide all presets.
bool hidden_component(const fs::path& relative) {
    for (const fs::path& part : relative) {
        std::string s = part.string();
        if (!s.empty() && (s[0] == '.' || s[0] == '_')) return true;
    }
    return false;
}

} // namespace

// Makes a readable name from a path: "crt/scan-lines_v2.glsl" loses its extension, has its
// separators turned into spaces and its words capitalised, and becomes "Crt Scan Lines V2". Only
// the last extension goes, so "a.b.glsl" gives "A.b". Capitalising covers a to z; other characters
// are kept as they are.
std::string shader_preset_name(const std::string& relative_path) {
    fs::path p(relative_path);
    // The generic form uses "/" on each platform, which is why the loop has no case for a
    // backslash.
    std::string stem = p.replace_extension().generic_string();
    bool word_start = true;
    for (char& c : stem) {
        if (c == '-' || c == '/' || c == '_') c = ' ';
        if (c == ' ' || c == '\t') {
            word_start = true;
            continue;
        }
        if (word_start && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // Any character that is not a separator ends the word's start, digits too, so "2x" stays
        // "2x".
        word_start = false;
    }
    return stem;
}

// Returns a pointer into path, so it is valid only as long as path is. "/packs/forest" gives
// "forest", a path without a separator comes back whole, and one that ends in a separator gives an
// empty string.
const char* path_last_component(const char* path) {
    const char* last = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') last = c + 1;
    return last;
}

// Picks the form in which a preset's path is stored, relative where possible. With "/app" as the
// working folder, "/app/assets/shaders/crt/a.glsl" is stored as "assets/shaders/crt/a.glsl". In
// the other branch the part below the shader folder, "crt/a.glsl", is put behind a fixed
// "assets/shaders", so the result does not depend on where that folder lies.
std::string shader_stored_path(const std::string& preset, const char* platform_name, const std::string& shader_folder,
                               const std::string& working_folder) {
    // The Super Nintendo front end resolves shaders under its own asset folder.
    bool under_assets = platform_name && std::strcmp(platform_name, "SUPER NINTENDO") == 0;
    // A comparison of text only: the disk is not read and links are not followed. A preset outside
    // the base gets leading ".." parts.
    fs::path relative = fs::path(preset).lexically_relative(under_assets ? shader_folder : working_folder);
    // There is no relative form when, for example, one path is absolute and the other is not; the
    // preset's path is then kept whole.
    if (relative.empty()) return preset;
    return under_assets ? (fs::path("assets/shaders") / relative).string() : relative.string();
}

// Collects .glsl and .glslp files from the folder and everything below it, sorted by display name.
// A missing folder gives an empty list. The calls that walk the folder take error codes, so a
// failure while walking ends the scan and keeps what was found up to then.
std::vector<ShaderPreset> scan_shader_presets(const std::string& folder) {
    std::vector<ShaderPreset> presets;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return presets;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is skipped and does not end
        // the loop.
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        std::string ext = it->path().extension().string();
        // Lower-casing lets "CRT.GLSL" count as a shader too.
        for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext != ".glsl" && ext != ".glslp") continue;
        fs::path relative = it->path().lexically_relative(folder);
        if (relative.empty() || hidden_component(relative)) continue;
        presets.push_back({shader_preset_name(relative.generic_string()), it->path().string()});
    }
    // Directory order is unspecified, so sorting gives the list a steady order. Bytes are
    // compared, and presets with equal names, such as a.glsl and a.glslp, may stand in either
    // order.
    std::sort(presets.begin(), presets.end(),
              [](const ShaderPreset& a, const ShaderPreset& b) { return a.name < b.name; });
    return presets;
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& theme) {
    draw_section_header("DISPLAY");
    if (display_uses_full_order(m)) draw_full_order(m, theme);
    else draw_compact_order(m, theme);
}

void draw_video_page(LauncherModel* m, const LauncherTheme& theme) {
    bool grows = display_panel_has_rows(m) || !settings_two_columns;
    // A growing panel takes its height from its rows. Otherwise it fills the space left, and the
    // scrollbar and wheel scrolling are switched off. Both arguments follow the same flag and
    // belong together.
    begin_child_window("disp", ImVec2(0, 0), grows ? kChildBorders | kChildAutoResizeY : kChildBorders,
                       grows ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_display_controls(m, theme);
    end_child_window();
}

// One offer from this list is enough: rewind alone brings the full order, while a host with just
// shaders and VSync stays compact. When a row is added to draw_full_order only, its offer belongs
// here too, or a host offering nothing else from the list would not see it.
bool display_uses_full_order(const LauncherModel* m) {
    return m->offers_window_size || launcher_model_has_renderer_choice(m) || m->offers_resolution_options ||
           m->offers_antialiasing || m->offers_texture_filter || m->offers_screen_model || m->offers_scanlines ||
           m->offers_fmv_filter || m->offers_presentation_target || m->offers_skip_fmv || m->offers_rewind;
}

// Counts only what the host offers. The window scale and fullscreen rows are drawn in the compact
// order without any offer, so a panel holding just those reports false. The aspect ratio and
// screen layout tests are the same ones their rows use to decide whether to appear.
bool display_panel_has_rows(const LauncherModel* m) {
    return display_uses_full_order(m) || m->offers_renderer || m->offers_vsync || m->offers_sharp_filter ||
           m->offers_affine_filter || m->offers_frame_blend || m->offers_run_ahead || m->offers_shader ||
           m->offers_integer_scaling || m->offers_hd_textures || m->aspect_count > 0 || m->aspect_mask != 0 ||
           m->screen_layout_count > 0;
}

} // namespace tolvane
