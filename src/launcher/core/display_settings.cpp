/*
 * Changes and describes the settings held in one LauncherModel: setters and toggles write
 * m->settings, cyclers step a value to its next choice, and label functions turn the stored value
 * into text for a row. Many writers first test an offers_ flag or a host-supplied list, so a
 * choice that is not offered leaves the setting alone. Formatted labels live in static buffers
 * that the next call of the same function overwrites, so a caller must copy one it wants to keep.
 * The row preview at the end relies on these pairs: it runs a cycler and its label function on a
 * scratch copy until a label repeats.
 */
#include "launcher/core/display_settings.hpp"
#include "launcher/core/mod_commit_job.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "launcher/core/launcher_text_util.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {
namespace {

// Any nonzero value counts as on and goes to 0, so a flag that held 2 needs two calls to become 1.
void toggle(int32_t& flag) { flag = flag == 0 ? 1 : 0; }

// The value after `value` in a closed order; `fallback` when it is not in it.
int32_t next_in(std::initializer_list<int32_t> order, int32_t value, int32_t fallback) {
    const int32_t* list = order.begin();
    // The modulo closes the order: in {960, 1280, 1600, 1920}, 1920 sits at position 3 and (3 + 1)
    // % 4 leads back to 960.
    for (size_t i = 0; i < order.size(); ++i)
        if (list[i] == value) return list[(i + 1) % order.size()];
    return fallback;
}

bool is_one_of(std::initializer_list<int32_t> order, int32_t value) {
    for (int32_t v : order)
        if (v == value) return true;
    return false;
}

// Next index of a list of `count`; a negative index goes to 1 modulo the count.
int32_t next_index(int32_t index, int32_t count) { return index < 0 ? 1 % count : (index + 1) % count; }

// An index out of range shows the nearest name: index 7 in a list of three gives names[2]. A
// missing list or a null entry gives "", so callers get a printable string.
const char* name_at(const char* const* names, int32_t count, int32_t index) {
    if (!names || count <= 0) return "";
    const char* name = names[std::clamp(index, 0, count - 1)];
    return name ? name : "";
}

const char* const kAspectNames[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kScreenModels[] = {"Raw", "CRT", "Composite", "Trinitron"};

// The stored flag counts only while the host offers the view; a setting left over from elsewhere
// has no effect by itself.
bool adaptive_on(const LauncherModel* m) { return m->offers_adaptive_view && m->settings.adaptive_view; }

// The profile's list is used only when it has both names and a nonzero count. Otherwise the count
// is 4, which must stay equal to the size of kScreenModels.
int32_t screen_model_count(const LauncherModel* m) {
    return m->profile && m->profile->screen_models && m->profile->screen_model_count
               ? int32_t(m->profile->screen_model_count)
               : 4;
}

// The settings keep the resolution's value, not its place in the list, so the place is searched
// for on demand; -1 means the value is not in the current list.
int32_t internal_resolution_position(const LauncherModel* m, int32_t value) {
    for (int32_t i = 0; i < m->internal_resolution_count; ++i)
        if (m->internal_resolution_values[i] == value) return i;
    return -1;
}

int32_t texture_filter_position(const LauncherModel* m, int32_t value) {
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == value) return i;
    return -1;
}

// Blanks and tabs off both ends, then at most cap - 1 characters.
void copy_trimmed(char* dest, size_t cap, const char* text) {
    if (!text) text = "";
    while (*text == ' ' || *text == '\t') ++text;
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    // cap must be at least 1, since cap - 1 would wrap round for 0; the callers pass the size of
    // the destination array.
    length = std::min(length, cap - 1);
    std::memcpy(dest, text, length);
    dest[length] = 0;
}

} // namespace

// ---- Display and window ----

void launcher_model_set_window_scale(LauncherModel* m, int32_t scale) {
    if (m) m->settings.scale = std::clamp(scale, 1, 6);
}

void launcher_model_cycle_window_scale(LauncherModel* m) {
    if (!m) return;
    int32_t& s = m->settings.scale;
    // 5 goes to 6, and 6 goes back to 1 together with anything out of range.
    s = s < 1 || s > 5 ? 1 : s + 1;
}

const char* launcher_model_get_window_scale_label(const LauncherModel* m) {
    static char label[16];
    std::snprintf(label, sizeof label, "%dx", m ? std::max(m->settings.scale, 1) : 1);
    return label;
}

void launcher_model_set_fullscreen_mode(LauncherModel* m, int32_t mode) {
    if (m) m->settings.fullscreen = std::clamp(mode, 0, 2);
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    // Clamping before the step keeps the remainder in 0 to 2 even for a negative stored mode: -3
    // becomes 0 and then 1.
    if (m) m->settings.fullscreen = (std::clamp(m->settings.fullscreen, 0, 2) + 1) % 3;
}

// Only switches between off and mode 1: from 2 (Exclusive) it goes to 0, and the next call gives 1
// (Borderless).
void launcher_model_toggle_fullscreen(LauncherModel* m) {
    if (m) toggle(m->settings.fullscreen);
}

const char* launcher_model_get_fullscreen_label(const LauncherModel* m) {
    static const char* const kLabels[] = {"Off", "Borderless", "Exclusive"};
    return kLabels[m ? std::clamp(m->settings.fullscreen, 0, 2) : 0];
}

// A width outside the list goes to 1280, the step after the 960 that the label shows for an unset
// width.
void launcher_model_cycle_window_size(LauncherModel* m) {
    if (m) m->settings.window_width = next_in({960, 1280, 1600, 1920}, m->settings.window_width, 1280);
}

const char* launcher_model_get_window_size_label(const LauncherModel* m) {
    static char label[32];
    int width = m && m->settings.window_width >= 1 ? m->settings.window_width : 960;
    int aspect = m ? m->settings.aspect_index : 0;
    // Integer division drops the fraction. A width of 1280 gives 960 at aspect 0, 720 at aspect 1
    // and 548 (from 548.57) at aspect 2 or above.
    int height = aspect == 1 ? width * 9 / 16 : aspect >= 2 ? width * 9 / 21 : width * 3 / 4;
    std::snprintf(label, sizeof label, "%d × %d", width, height);
    return label;
}

void launcher_model_toggle_linear_filter(LauncherModel* m) {
    if (!m) return;
    toggle(m->settings.linear_filter);
    // Linear and sharp exclude each other, so switching linear on drops sharp. Switching linear
    // off leaves sharp as it was.
    if (m->settings.linear_filter && m->offers_sharp_filter) m->settings.sharp_filter = 0;
}

// Steps Nearest, Linear, Sharp, Nearest over two separate flags. Sharp is tested first, as in the
// label, so if both flags are set the row reads "Sharp fractional" and the next step clears both.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->offers_sharp_filter) return;
    LauncherSettings& s = m->settings;
    if (s.sharp_filter) {
        s.sharp_filter = s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_filter = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char* launcher_model_get_scaling_filter_label(const LauncherModel* m) {
    if (m && m->settings.sharp_filter) return "Sharp fractional";
    if (m && m->settings.linear_filter) return "Linear";
    return "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->offers_affine_filter) toggle(m->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->offers_frame_blend) toggle(m->settings.frame_blend);
}

void launcher_model_set_run_ahead_frames(LauncherModel* m, int32_t frames) {
    if (m && m->offers_run_ahead) m->settings.run_ahead = std::clamp(frames, 0, 4);
}

void launcher_model_toggle_integer_scaling(LauncherModel* m) {
    if (m && m->offers_integer_scaling) toggle(m->settings.integer_scaling);
}

void launcher_model_toggle_hd_textures(LauncherModel* m) {
    if (m && m->offers_hd_textures) toggle(m->settings.hd_textures);
}

void launcher_model_set_texture_pack_folder(LauncherModel* m, const char* path) {
    if (m) launcher_copy_text(m->settings.texture_pack_folder, path ? path : "");
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->offers_shader) return;
    LauncherSettings& s = m->settings;
    launcher_copy_text(s.shader_path, path ? path : "");
    // An empty path is stored as "no shader" and ends here, leaving the output method and the
    // renderer as they are.
    if (!s.shader_path[0]) return;
    // A shader preset needs the OpenGL output and the second renderer.
    s.output_method = 2;
    // The index and the key name have to agree, so the name is taken from entry 1 of the host's
    // keys, or emptied when there is no such entry.
    s.renderer = 1;
    launcher_copy_text(s.renderer_name, m->renderer_keys && m->renderer_count >= 2 && m->renderer_keys[1]
                                            ? m->renderer_keys[1]
                                            : "");
}

// Removes only the path; the output method and renderer that choosing a shader selected stay in
// force.
void launcher_model_clear_shader(LauncherModel* m) {
    if (m && m->offers_shader) m->settings.shader_path[0] = 0;
}

// ---- Aspect ratio and view ----

void launcher_model_cycle_aspect_ratio(LauncherModel* m) {
    if (!m) return;
    LauncherSettings& s = m->settings;
    // With the adaptive view on in fullscreen the ratio is locked, and the call changes nothing.
    if (m->offers_adaptive_view && s.adaptive_view && s.fullscreen) return;
    if (m->aspect_names) {
        s.aspect_index = next_index(s.aspect_index, m->aspect_count);
    } else if (m->aspect_mask) {
        // Bit 1 of the mask offers 16:9 and bit 2 offers 21:9. With a mask of 6 the steps are 0,
        // 1, 2, 0; with a mask of 4 they are 0, 2, 0. With neither bit set the index stays 0.
        bool wide = m->aspect_mask & 2, ultra = m->aspect_mask & 4;
        if (s.aspect_index == 0) s.aspect_index = wide ? 1 : ultra ? 2 : 0;
        else if (s.aspect_index == 1) s.aspect_index = ultra ? 2 : 0;
        else if (s.aspect_index == 2) s.aspect_index = 0;
    }
}

const char* launcher_model_get_aspect_ratio_label(const LauncherModel* m) {
    if (m && m->aspect_names) return name_at(m->aspect_names, m->aspect_count, m->settings.aspect_index);
    return kAspectNames[m ? std::clamp(m->settings.aspect_index, 0, 2) : 0];
}

int launcher_model_aspect_offered(const LauncherModel* m, int32_t choice) {
    if (!m) return 0;
    // The native ratio needs no bit in the mask.
    if (choice == 0) return 1;
    if (choice == 1) return (m->aspect_mask & 2) != 0;
    if (choice == 2) return (m->aspect_mask & 4) != 0;
    return 0;
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->offers_fixed_widescreen) toggle(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && m->offers_adaptive_view) toggle(m->settings.adaptive_view);
}

// Joins the ratios and the adaptive view in a single cycle: native, the wider choices on offer,
// adaptive, then native again. The host's ratio names take precedence over the mask, and the plain
// widescreen flag serves when there is neither.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    LauncherSettings& s = m->settings;
    // Leaving the adaptive view must also reset the ratio, because the view was entered with the
    // index still on the last ratio; without the reset the cycle would never return to native.
    if (adaptive_on(m)) {
        s.adaptive_view = 0;
        s.aspect_index = 0;
        return;
    }
    auto after_last = [&] {
        if (m->offers_adaptive_view) s.adaptive_view = 1;
        else s.aspect_index = 0;
    };
    if (m->aspect_names) {
        if (s.aspect_index + 1 < m->aspect_count && s.aspect_index >= 0) ++s.aspect_index;
        else after_last();
    } else if (m->aspect_mask) {
        // Passes over ratios that are not offered, reaching 3 when none is left. With a mask of 4,
        // index 0 skips 1 and lands on 2; the following call finds nothing and goes to after_last.
        int next = s.aspect_index + 1;
        while (next <= 2 && !launcher_model_aspect_offered(m, next)) ++next;
        if (s.aspect_index >= 0 && next <= 2) s.aspect_index = next;
        else after_last();
    } else if (!s.widescreen && m->offers_fixed_widescreen) {
        s.widescreen = 1;
    } else {
        // Cleared before the adaptive view goes on, so that leaving that view next time shows
        // "Native" and not "16:9 fixed".
        s.widescreen = 0;
        if (m->offers_adaptive_view) s.adaptive_view = 1;
    }
}

const char* launcher_model_get_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    // Ratio names or a mask mean the index describes the view; the widescreen flag is consulted
    // only without them.
    if (m->aspect_names || m->aspect_mask) return launcher_model_get_aspect_ratio_label(m);
    return m->settings.widescreen && m->offers_fixed_widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_screen_layout(LauncherModel* m) {
    if (m && m->screen_layout_names)
        m->settings.screen_layout = next_index(m->settings.screen_layout, m->screen_layout_count);
}

const char* launcher_model_get_screen_layout_label(const LauncherModel* m) {
    if (!m || !m->screen_layout_names) return "Default";
    return name_at(m->screen_layout_names, m->screen_layout_count, m->settings.screen_layout);
}

int32_t launcher_model_adjust_layout_cells(LauncherModel* m, int32_t step) {
    if (!m || !m->profile || !m->profile->screen_cells) return 0;
    int32_t& cells = m->settings.layout_cells;
    // A stored 0 means not chosen yet and counts as 8, so a step of 1 from it gives 9. The clamp
    // starts at 1, so a step never writes 0 back.
    cells = std::clamp((cells == 0 ? 8 : cells) + step, 1, 16);
    return cells;
}

const char* launcher_model_get_layout_cells_label(const LauncherModel* m) {
    static char label[16];
    int cells = m ? m->settings.layout_cells : 0;
    std::snprintf(label, sizeof label, "%d cells", cells == 0 ? 8 : std::clamp(cells, 1, 16));
    return label;
}

// ---- Renderer ----

int32_t launcher_model_get_renderer_count(const LauncherModel* m) {
    if (!m) return 2;
    // A key list may be empty and then reports 0 renderers, whereas a list of names without a
    // usable count falls back to the built-in pair.
    if (m->renderer_keys) return std::max(m->renderer_count, 0);
    if (m->renderer_names) return m->renderer_count > 0 ? m->renderer_count : 2;
    return 2;
}

// A key list with no entries takes the choice away even when the host offers the renderer setting.
int launcher_model_has_renderer_choice(const LauncherModel* m) {
    return m && m->offers_renderer && (!m->renderer_keys || m->renderer_count > 0);
}

// Sources are tried in order: the host's keyed list, the host's plain names, the profile's pair,
// then the built-in names. The first that applies decides, so a bad index in a host list gives ""
// and doesn't fall through to the next source.
const char* launcher_model_get_renderer_name(const LauncherModel* m, int32_t index) {
    if (m && m->renderer_keys) {
        if (index < 0 || index >= m->renderer_count) return "";
        // A keyed entry without a display name shows its key instead.
        if (m->renderer_names && m->renderer_names[index] && m->renderer_names[index][0]) return m->renderer_names[index];
        return m->renderer_keys[index] ? m->renderer_keys[index] : "";
    }
    if (m && m->renderer_names) {
        if (index < 0 || index >= m->renderer_count) return "";
        return m->renderer_names[index] ? m->renderer_names[index] : "";
    }
    if (m && m->profile && m->profile->renderer_names && (index == 0 || index == 1))
        return m->profile->renderer_names[index];
    return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_get_renderer_label(const LauncherModel* m) {
    if (!m) return "Software";
    int32_t index = m->settings.renderer;
    if (m->renderer_keys) return launcher_model_get_renderer_name(m, index);
    // Without keys the stored index is clamped first, so 5 in a list of three shows the third
    // name; a keyed list shows "" for such an index.
    if (m->renderer_names && m->renderer_count > 0)
        return launcher_model_get_renderer_name(m, std::clamp(index, 0, m->renderer_count - 1));
    return launcher_model_get_renderer_name(m, index);
}

// Index and key are written together. In a keyed list the name follows the clamped index;
// otherwise it is emptied, so no key from an earlier list stays behind.
void launcher_model_select_renderer(LauncherModel* m, int32_t index) {
    if (!m || !m->offers_renderer) return;
    LauncherSettings& s = m->settings;
    if (m->renderer_keys) {
        if (m->renderer_count <= 0) return;
        s.renderer = std::clamp(index, 0, m->renderer_count - 1);
        const char* key = m->renderer_keys[s.renderer];
        launcher_copy_text(s.renderer_name, key ? key : "");
        return;
    }
    int32_t count = m->renderer_names ? launcher_model_get_renderer_count(m) : 2;
    s.renderer = std::clamp(index, 0, count - 1);
    s.renderer_name[0] = 0;
}

// Goes through the index-based selection so that index and name change together. The first match
// wins, and an unknown key leaves the current renderer selected.
void launcher_model_select_renderer_key(LauncherModel* m, const char* key) {
    if (!m || !m->offers_renderer || !m->renderer_keys || !key) return;
    for (int32_t i = 0; i < m->renderer_count; ++i)
        if (m->renderer_keys[i] && launcher_text_equal(m->renderer_keys[i], key)) {
            launcher_model_select_renderer(m, i);
            return;
        }
}

void launcher_model_cycle_renderer(LauncherModel* m) {
    if (!m) return;
    LauncherSettings& s = m->settings;
    if (m->renderer_keys) {
        if (m->renderer_count <= 0) return;
        // The key has to be copied again after each step, or renderer_name would still name the
        // previous renderer.
        s.renderer = next_index(s.renderer, m->renderer_count);
        const char* key = m->renderer_keys[s.renderer];
        launcher_copy_text(s.renderer_name, key ? key : "");
    } else if (m->renderer_names) {
        s.renderer = next_index(s.renderer, launcher_model_get_renderer_count(m));
    } else {
        s.renderer = s.renderer == 0 ? 1 : 0;
    }
}

const char* launcher_model_get_renderer_key(const LauncherModel* m) { return m ? m->settings.renderer_name : ""; }

const char* launcher_model_get_renderer_help(const LauncherModel* m) { return m ? m->renderer_help : nullptr; }

int launcher_model_render_thread_available(const LauncherModel* m) {
    return m && m->offers_render_thread && m->settings.renderer == 1;
}

// The stored flag survives a change of renderer; this gives the effective value, which is 0 unless
// renderer 1 is selected and the host offers the thread.
int launcher_model_get_present_thread(const LauncherModel* m) {
    return launcher_model_render_thread_available(m) && m->settings.render_thread;
}

// ---- VSync ----

void launcher_model_set_vsync_mode(LauncherModel* m, int32_t mode) {
    if (!m || !m->offers_vsync) return;
    // Modes outside the range are ignored, not clamped, so asking for 4 without VRR on offer keeps
    // the present mode.
    if ((mode >= 1 && mode <= 3) || (mode == 4 && m->offers_vrr)) m->settings.vsync = mode;
}

// Only 2 means off here: 1, 3 and 4 all go to 2, and 2 goes to 1, so an adaptive or VRR choice is
// not restored by a second call.
void launcher_model_toggle_vsync(LauncherModel* m) {
    if (m && m->offers_vsync) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->offers_vsync) return;
    int32_t top = m->offers_vrr ? 4 : 3;
    // A mode that is not available counts as 1 before the step, so 0, or 4 without VRR, moves on
    // to 2.
    int32_t v = m->settings.vsync < 1 || m->settings.vsync > top ? 1 : m->settings.vsync;
    m->settings.vsync = v == top ? 1 : v + 1;
}

const char* launcher_model_get_vsync_label(const LauncherModel* m) {
    switch (m ? m->settings.vsync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    case 4: return "VRR";
    default: return "On";
    }
}

// Names an enabled mod feature that turns vsync off, or returns null when there is none. The
// feature's id stands in for an empty name, and the text is valid until the next call.
const char* launcher_model_mod_vsync_override(const LauncherModel* m) {
    static char text[128];
    auto info = std::make_unique<ModFeatureInfo>();
    if (!m || !launcher_mod_find_feature(
                  m->mod_table, [](const ModFeatureInfo& f) { return f.enabled && f.vsync_off; }, info.get()))
        return nullptr;
    std::snprintf(text, sizeof text, "%s", info->name[0] ? info->name : info->feature_id);
    return text;
}

// ---- Picture quality ----

void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    int32_t& v = m->settings.supersampling;
    // Zero and below count as 1x, the value the label shows for them, so the next step is 2; from
    // 4 upwards it returns to 1.
    v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char* launcher_model_get_supersampling_label(const LauncherModel* m) {
    static char label[8];
    int v = m ? m->settings.supersampling : 1;
    if (v <= 1) return "1x";
    std::snprintf(label, sizeof label, "%dx", std::min(v, 4));
    return label;
}

void launcher_model_cycle_antialiasing(LauncherModel* m) {
    // A count outside the list, such as 3, is labelled "On" and steps to 0.
    if (m) m->settings.antialiasing = next_in({0, 2, 4, 8}, m->settings.antialiasing, 0);
}

const char* launcher_model_get_antialiasing_label(const LauncherModel* m) {
    switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
    }
}

int launcher_model_has_internal_resolutions(const LauncherModel* m) {
    return m && m->offers_resolution_options && m->internal_resolution_count > 0;
}

int32_t launcher_model_get_internal_resolution_count(const LauncherModel* m) {
    return m ? m->internal_resolution_count : 0;
}

const char* launcher_model_get_internal_resolution_name(const LauncherModel* m, int32_t index) {
    if (!m || index < 0 || index >= m->internal_resolution_count) return "";
    const char* name = m->internal_resolution_names[index];
    return name ? name : "";
}

int32_t launcher_model_get_internal_resolution_index(const LauncherModel* m) {
    return m ? internal_resolution_position(m, m->settings.internal_resolution) : -1;
}

const char* launcher_model_get_internal_resolution_label(const LauncherModel* m) {
    // For a value that is no longer listed the index is -1, which the name lookup turns into "".
    return launcher_model_get_internal_resolution_name(m, launcher_model_get_internal_resolution_index(m));
}

const char* launcher_model_get_internal_resolution_help(const LauncherModel* m) {
    return m && m->internal_resolution_count > 0 ? m->internal_resolution_help : nullptr;
}

// Takes a list position but stores the value found there; a position out of range is ignored.
void launcher_model_set_internal_resolution(LauncherModel* m, int32_t index) {
    if (m && index >= 0 && index < m->internal_resolution_count)
        m->settings.internal_resolution = m->internal_resolution_values[index];
}

// Replaces a stored value the list doesn't hold with the first entry. An empty list leaves it
// untouched, as there is nothing to check against.
void launcher_model_validate_internal_resolution(LauncherModel* m) {
    if (m && m->internal_resolution_count > 0 && internal_resolution_position(m, m->settings.internal_resolution) < 0)
        m->settings.internal_resolution = m->internal_resolution_values[0];
}

void launcher_model_cycle_texture_filter(LauncherModel* m) {
    if (!m) return;
    int32_t& v = m->settings.texture_filter;
    if (m->texture_filter_count > 0) {
        int32_t at = texture_filter_position(m, v);
        // A value not in the list goes to the first entry; the last entry wraps to it as well.
        v = m->texture_filter_values[at < 0 ? 0 : (at + 1) % m->texture_filter_count];
    } else {
        v = v == 0 ? 1 : 0;
    }
}

const char* launcher_model_get_texture_filter_label(const LauncherModel* m) {
    if (m && m->texture_filter_count > 0) {
        int32_t at = texture_filter_position(m, m->settings.texture_filter);
        const char* name = m->texture_filter_names[at < 0 ? 0 : at];
        return name ? name : "";
    }
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

// Returns the value to use and leaves the model unchanged. Without a list the setting is a plain
// switch, so 7 becomes 1.
int32_t launcher_model_validate_texture_filter(const LauncherModel* m, int32_t value) {
    if (m && m->texture_filter_count > 0)
        return texture_filter_position(m, value) >= 0 ? value : m->texture_filter_values[0];
    return value != 0;
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->offers_fmv_filter) return;
    int32_t& v = m->settings.fmv_filter;
    // The label calls 4 and unlisted values alike "Bicubic", and both step to 1 here.
    v = v < 1 || v >= 4 ? 1 : v + 1;
}

const char* launcher_model_get_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.fmv_filter : 4) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

int launcher_model_cycle_screen_model(LauncherModel* m) {
    if (!m) return 0;
    int32_t count = screen_model_count(m);
    int32_t next = (std::clamp(m->settings.screen, 0, count - 1) + 1) % count;
    m->settings.screen = next;
    // The result is 1 when the step came round to the first model: with four models, going from 3
    // to 0 returns 1 and the other steps return 0.
    return next == 0;
}

int32_t launcher_model_get_screen_model_count(const LauncherModel* m) { return m ? screen_model_count(m) : 4; }

const char* launcher_model_get_screen_model_name(const LauncherModel* m, int32_t index) {
    if (m && m->profile && m->profile->screen_models && m->profile->screen_model_count)
        return name_at(m->profile->screen_models, int32_t(m->profile->screen_model_count), index);
    return kScreenModels[std::clamp(index, 0, 3)];
}

const char* launcher_model_get_screen_model_label(const LauncherModel* m) {
    return launcher_model_get_screen_model_name(m, m ? m->settings.screen : 0);
}

void launcher_model_set_screen_model(LauncherModel* m, int32_t index) {
    if (m && m->offers_screen_model) m->settings.screen = std::clamp(index, 0, screen_model_count(m) - 1);
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->offers_scanlines) return;
    toggle(m->settings.scanlines);
    // A strength of 0 would make the newly enabled scanlines have no strength, so 50 is filled in;
    // a strength already chosen is kept.
    if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength(LauncherModel* m, int32_t strength) {
    if (m && m->offers_scanlines) m->settings.scanline_strength = std::clamp(strength, 1, 100);
}

int32_t launcher_model_get_scanline_strength(const LauncherModel* m) {
    int32_t v = m ? m->settings.scanline_strength : 0;
    return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_toggle_frame_interpolation(LauncherModel* m) {
    if (m) toggle(m->settings.frame_interpolation);
}

void launcher_model_cycle_presentation_target(LauncherModel* m) {
    // 0 stands for the display's own refresh rate and is part of the cycle, so 240 wraps to it. A
    // rate outside the list goes to 90.
    if (m)
        m->settings.presentation_target = next_in({0, 90, 120, 144, 165, 240}, m->settings.presentation_target, 90);
}

const char* launcher_model_get_presentation_target_label(const LauncherModel* m) {
    static char label[16];
    int target = m ? m->settings.presentation_target : 0;
    if (target == 0) return "Display refresh";
    std::snprintf(label, sizeof label, "%d fps", target);
    return label;
}

void launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (m) toggle(m->settings.skip_fmv);
}

void launcher_model_toggle_reserved(LauncherModel* m) {
    if (m) toggle(m->settings.reserved_toggle);
}

void launcher_model_toggle_rewind(LauncherModel* m) {
    if (m && m->offers_rewind) toggle(m->settings.rewind);
}

void launcher_model_cycle_rewind_buffer(LauncherModel* m) {
    // The fallback matches the label: an unlisted size is shown as 50, so the next step is 100.
    if (m && m->offers_rewind) m->settings.rewind_buffer = next_in({50, 100, 150, 200}, m->settings.rewind_buffer, 100);
}

const char* launcher_model_get_rewind_buffer_label(const LauncherModel* m) {
    static char label[16];
    int v = m ? m->settings.rewind_buffer : 50;
    std::snprintf(label, sizeof label, "%d", is_one_of({50, 100, 150, 200}, v) ? v : 50);
    return label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    // As with the buffer size, an unlisted interval is shown as 15 and therefore steps to 30.
    if (m && m->offers_rewind)
        m->settings.rewind_interval = next_in({1, 4, 8, 12, 15, 30}, m->settings.rewind_interval, 30);
}

const char* launcher_model_get_rewind_interval_label(const LauncherModel* m) {
    static char label[16];
    int v = m ? m->settings.rewind_interval : 15;
    std::snprintf(label, sizeof label, "%d", is_one_of({1, 4, 8, 12, 15, 30}, v) ? v : 15);
    return label;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (m && m->language_names) m->settings.language = next_index(m->settings.language, m->language_count);
}

const char* launcher_model_get_language_label(const LauncherModel* m) {
    return m ? name_at(m->language_names, m->language_count, m->settings.language) : "";
}

// ---- Audio ----

int32_t launcher_model_cycle_sample_rate(LauncherModel* m) {
    if (!m) return 0;
    // The order is not ascending: 48000 is followed by 32040, which wraps to 32000. An unlisted
    // rate also goes to 32000.
    m->settings.sample_rate = next_in({32000, 44100, 48000, 32040}, m->settings.sample_rate, 32000);
    return m->settings.sample_rate;
}

const char* launcher_model_get_sample_rate_label(const LauncherModel* m) {
    static char label[24];
    std::snprintf(label, sizeof label, "%d Hz", m ? m->settings.sample_rate : 0);
    return label;
}

void launcher_model_adjust_volume(LauncherModel* m, int32_t step) {
    // The sum is formed in 64 bits because a large step could overflow 32 bits before the clamp;
    // 90 plus the largest int32_t still ends at 100.
    if (m) m->settings.volume = int32_t(std::clamp(int64_t(m->settings.volume) + step, int64_t(0), int64_t(100)));
}

void launcher_model_toggle_high_quality_audio(LauncherModel* m) {
    if (m) toggle(m->settings.high_quality_audio);
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->offers_msu1) toggle(m->settings.msu1_enabled);
}

void launcher_model_set_msu1_folder(LauncherModel* m, const char* path) {
    if (m) launcher_copy_text(m->settings.msu1_folder, path ? path : "");
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    // Acts only while the prompt is up, so a stray call can't record a refusal.
    if (!m || !m->msu1_prompt_visible) return;
    m->msu1_prompt_visible = 0;
    m->msu1_prompt_declined = 1;
}

// ---- Solar sensor ----

void launcher_model_set_solar_postal_code(LauncherModel* m, const char* code) {
    if (m && m->offers_solar) copy_trimmed(m->settings.solar_postal_code, sizeof m->settings.solar_postal_code, code);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* country) {
    if (m && m->offers_solar) copy_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, country);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t source) {
    if (m && m->offers_solar) m->settings.solar_source = source != 0;
}

void launcher_model_set_solar_level(LauncherModel* m, int32_t level) {
    if (m && m->offers_solar) m->settings.solar_level = std::clamp(level, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t irradiance) {
    if (m && m->offers_solar) m->settings.solar_full_sun = std::clamp(irradiance, 300, 1200);
}

// ---- ROM patch ----

namespace {
// The prepared file's path and digest belong together and are dropped together. Changing, clearing
// or toggling the patch calls this, so a result prepared under the earlier choice is not taken for
// the current one.
void forget_prepared_patch(LauncherModel* m) {
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1[0] = 0;
}
} // namespace

void launcher_model_set_rom_patch_path(LauncherModel* m, const char* path) {
    if (!m || !m->offers_rom_patch) return;
    launcher_copy_text(m->settings.rom_patch_path, path ? path : "");
    // Choosing a file switches the patch on at once, and an empty path switches it off.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != 0;
    forget_prepared_patch(m);
    m->rom_patch_message[0] = 0;
}

// Works even when the host doesn't offer patches, and also empties the launch_rom_ fields, which
// choosing another path leaves alone.
void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    LauncherSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
    s.launch_rom_cfg_text[0] = 0;
    s.launch_rom_sha1[0] = 0;
    s.launch_rom_crc32[0] = 0;
    forget_prepared_patch(m);
    m->rom_patch_message[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->offers_rom_patch) return;
    if (m->settings.rom_patch_path[0]) {
        toggle(m->settings.rom_patch_enabled);
        forget_prepared_patch(m);
    } else {
        // With no file to apply, the switch is held at off and the message tells the user why.
        launcher_copy_text(m->rom_patch_message, "Select a patch file first.");
        m->settings.rom_patch_enabled = 0;
    }
}

// ---- Row preview ----

int launcher_model_preview_option(const LauncherModel* m, LauncherCycleFunction cycle, LauncherLabelFunction label,
                                  LauncherMeasureFunction measure, void* context) {
    // Lists the labels a row can show by stepping a copy of the model, so the real settings don't
    // change. For a window width of 960 it measures four sizes, sees the first label again and
    // returns 4. A cycler that refuses to step repeats its label at once and gives 1.
    if (!m || !cycle || !label || !measure) return 0;
    // One scratch model, kept for the life of the program (the model is large).
    static LauncherModel* scratch = new LauncherModel;
    // Shared by all calls, like the scratch model, so measure must not start another preview and
    // two threads must not run one together.
    static char seen[64][64];
    *scratch = *m;
    int count = 0;
    while (count < 64) {
        char text[64];
        launcher_copy_text(text, label(scratch));
        for (int i = 0; i < count; ++i)
            if (launcher_text_equal(seen[i], text)) return count;
        // Stored before the next step because the label may sit in a static buffer that the
        // following label call rewrites.
        launcher_copy_text(seen[count], text);
        measure(seen[count], context);
        ++count;
        cycle(scratch);
    }
    // Reached only after 64 different labels; the cap ends a cycle that would not repeat sooner
    // and keeps the writes inside seen.
    return count;
}

} // namespace tolvane
