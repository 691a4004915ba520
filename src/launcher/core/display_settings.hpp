/*
 * Declares the calls through which a settings page reads and changes the options held in a
 * LauncherModel. Calls that change a row take a mutable model, while the label, count and index
 * calls take a const one, so a page can redraw from them without altering a choice. Cycle calls
 * without a result share one signature and plain label calls share another, which lets
 * launcher_model_preview_option walk a row through two function pointers. Text that must outlive
 * the next call of its accessor has to be copied by the caller.
 */
#pragma once
// Display, video and audio rows of the settings page: toggles, cycles
// through fixed orders, clamped setters and the label of the current value.
// A row the host does not offer ignores its accessor. Labels point at fixed
// texts or at a static buffer the next call of the same accessor reuses.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// Display and window.
void launcher_model_set_window_scale(LauncherModel* model, int32_t scale);
// When the launcher closes, copy_back in the front end takes over a scale only if it is above 0;
// otherwise the profile keeps its earlier scale.
void launcher_model_cycle_window_scale(LauncherModel* model);
const char* launcher_model_get_window_scale_label(const LauncherModel* model);
// On saving, copy_back keeps a fullscreen value from 0 to 2 and stores 0 for anything else, so a
// further mode has to be admitted there as well.
void launcher_model_set_fullscreen_mode(LauncherModel* model, int32_t mode);
void launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_get_fullscreen_label(const LauncherModel* model);
void launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_get_window_size_label(const LauncherModel* model);
void launcher_model_toggle_linear_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_get_scaling_filter_label(const LauncherModel* model);
// The front end replaces a stored value below 0 with the host's affine_filter_default before it
// fills the settings, so this switch starts from a plain 0 or 1.
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead_frames(LauncherModel* model, int32_t frames);
void launcher_model_toggle_integer_scaling(LauncherModel* model);
void launcher_model_toggle_hd_textures(LauncherModel* model);
void launcher_model_set_texture_pack_folder(LauncherModel* model, const char* path);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader(LauncherModel* model);

// Aspect ratio and view.
void launcher_model_cycle_aspect_ratio(LauncherModel* model);
const char* launcher_model_get_aspect_ratio_label(const LauncherModel* model);
int launcher_model_aspect_offered(const LauncherModel* model, int32_t choice);
// The front end offers either the fixed widescreen switch or the aspect table: it clears
// offers_fixed_widescreen once it hands over aspect names.
void launcher_model_toggle_widescreen(LauncherModel* model);
// Offered by the front end only when the host can resize, asks for a resizable view and allows a
// width above 240.
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_get_view_mode_label(const LauncherModel* model);
void launcher_model_cycle_screen_layout(LauncherModel* model);
const char* launcher_model_get_screen_layout_label(const LauncherModel* model);
int32_t launcher_model_adjust_layout_cells(LauncherModel* model, int32_t step);
const char* launcher_model_get_layout_cells_label(const LauncherModel* model);

// Renderer and picture quality.
int32_t launcher_model_get_renderer_count(const LauncherModel* model);
int launcher_model_has_renderer_choice(const LauncherModel* model);
const char* launcher_model_get_renderer_name(const LauncherModel* model, int32_t index);
const char* launcher_model_get_renderer_label(const LauncherModel* model);
void launcher_model_select_renderer(LauncherModel* model, int32_t index);
void launcher_model_select_renderer_key(LauncherModel* model, const char* key);
void launcher_model_cycle_renderer(LauncherModel* model);
const char* launcher_model_get_renderer_key(const LauncherModel* model);
const char* launcher_model_get_renderer_help(const LauncherModel* model);
int launcher_model_render_thread_available(const LauncherModel* model);
int launcher_model_get_present_thread(const LauncherModel* model);
void launcher_model_set_vsync_mode(LauncherModel* model, int32_t mode);
void launcher_model_toggle_vsync(LauncherModel* model);
void launcher_model_cycle_vsync(LauncherModel* model);
const char* launcher_model_get_vsync_label(const LauncherModel* model);
const char* launcher_model_mod_vsync_override(const LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_get_supersampling_label(const LauncherModel* model);
void launcher_model_cycle_antialiasing(LauncherModel* model);
const char* launcher_model_get_antialiasing_label(const LauncherModel* model);
int launcher_model_has_internal_resolutions(const LauncherModel* model);
int32_t launcher_model_get_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_get_internal_resolution_name(const LauncherModel* model, int32_t index);
int32_t launcher_model_get_internal_resolution_index(const LauncherModel* model);
const char* launcher_model_get_internal_resolution_label(const LauncherModel* model);
const char* launcher_model_get_internal_resolution_help(const LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, int32_t index);
void launcher_model_validate_internal_resolution(LauncherModel* model);
void launcher_model_cycle_texture_filter(LauncherModel* model);
const char* launcher_model_get_texture_filter_label(const LauncherModel* model);
// The model is const here, so the caller must store the returned value itself;
// launcher_model_validate_internal_resolution returns nothing and takes a mutable model instead.
int32_t launcher_model_validate_texture_filter(const LauncherModel* model, int32_t value);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_get_fmv_filter_label(const LauncherModel* model);
// The int result keeps this from matching LauncherCycleFunction, as does the result of
// launcher_model_cycle_sample_rate. To preview such a row, pass a captureless lambda that calls it
// and drops the result.
int launcher_model_cycle_screen_model(LauncherModel* model);
int32_t launcher_model_get_screen_model_count(const LauncherModel* model);
const char* launcher_model_get_screen_model_name(const LauncherModel* model, int32_t index);
const char* launcher_model_get_screen_model_label(const LauncherModel* model);
// The front end saves a screen setting from 0 to 4 and turns any other into 0.
void launcher_model_set_screen_model(LauncherModel* model, int32_t index);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength(LauncherModel* model, int32_t strength);
int32_t launcher_model_get_scanline_strength(const LauncherModel* model);
void launcher_model_toggle_frame_interpolation(LauncherModel* model);
void launcher_model_cycle_presentation_target(LauncherModel* model);
const char* launcher_model_get_presentation_target_label(const LauncherModel* model);
void launcher_model_toggle_skip_fmv(LauncherModel* model);
void launcher_model_toggle_reserved(LauncherModel* model);
void launcher_model_toggle_rewind(LauncherModel* model);
void launcher_model_cycle_rewind_buffer(LauncherModel* model);
const char* launcher_model_get_rewind_buffer_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_get_rewind_interval_label(const LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_get_language_label(const LauncherModel* model);

// Audio.
int32_t launcher_model_cycle_sample_rate(LauncherModel* model);
// The front end starts each run at 32768 and does not copy the sample rate back into the profile.
const char* launcher_model_get_sample_rate_label(const LauncherModel* model);
// Takes a step, not a level. The front end's copy_back stores the volume setting as it finds it,
// without a range check of its own.
void launcher_model_adjust_volume(LauncherModel* model, int32_t step);
void launcher_model_toggle_high_quality_audio(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_folder(LauncherModel* model, const char* path);
void launcher_model_skip_msu1_patch(LauncherModel* model);

// Solar sensor.
void launcher_model_set_solar_postal_code(LauncherModel* model, const char* code);
void launcher_model_set_solar_country(LauncherModel* model, const char* country);
void launcher_model_set_solar_source(LauncherModel* model, int32_t source);
void launcher_model_set_solar_level(LauncherModel* model, int32_t level);
// When the front end saves, a full-sun setting of 0 or less becomes 900.
void launcher_model_set_solar_full_sun(LauncherModel* model, int32_t irradiance);

// ROM patch rows.
void launcher_model_set_rom_patch_path(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
// The path and the switch are saved as separate profile fields. While the switch is on and the
// host allows patching, a stored wish to skip the launcher is not followed.
void launcher_model_toggle_rom_patch(LauncherModel* model);

// Sizes a settings row to its widest choice: cycles a scratch copy of the
// model, measuring each label until one repeats (at most 64). Returns the
// number measured; 0 when a function is missing.
using LauncherCycleFunction = void (*)(LauncherModel*);
using LauncherLabelFunction = const char* (*)(const LauncherModel*);
using LauncherMeasureFunction = void (*)(const char* label, void* context);
// With labels A, B, C and then A again, three are measured and 3 is returned. The text given to
// measure may sit in a buffer that the next label call overwrites, so measure must copy what it
// wants to keep. Only measure receives context; cycle and label have no parameter for it.
int launcher_model_preview_option(const LauncherModel* model, LauncherCycleFunction cycle,
                                  LauncherLabelFunction label, LauncherMeasureFunction measure, void* context);

} // namespace tolvane
