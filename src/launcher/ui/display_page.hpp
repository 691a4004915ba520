#pragma once
// The DISPLAY panel of the settings page: only the rows the host offers, in
// a compact order for hosts with few picture options and a full order
// otherwise.
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_video_page(LauncherModel* model, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
// Whether the host offers any display row at all.
bool display_panel_has_rows(const LauncherModel* model);
// Whether the host offers one of the options of the full order.
bool display_uses_full_order(const LauncherModel* model);

struct ShaderPreset {
    std::string name;  // "crt/royale-fast.glslp" shows as "Crt Royale Fast"
    std::string path;
};
// The presets under `folder`, sorted by name: .glsl and .glslp files, none
// inside a folder or named with a leading "." or "_".
std::vector<ShaderPreset> scan_shader_presets(const std::string& folder);
// The path a chosen preset is stored as: relative to the working folder, or
// "assets/shaders/..." for the Super Nintendo profile; the full path when no
// relative form exists.
std::string shader_stored_path(const std::string& preset, const char* platform_name, const std::string& shader_folder,
                               const std::string& working_folder);
// The text after the last "/" or "\\".
const char* path_last_component(const char* path);
// The display name of a preset's path relative to the shader folder.
std::string shader_preset_name(const std::string& relative_path);

} // namespace tolvane
