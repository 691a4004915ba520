#pragma once
// The row primitives of every settings panel: a muted label on the left and
// one control flush with the right edge, section headers, and the standard
// option, checkbox and combo rows built from them.
#include <cstddef>

#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

constexpr float kValueButtonHeight = 30;
constexpr float kMinControlWidth = 150;
constexpr float kBrowseWidth = 78;

// The built-in help of a row label, by the untranslated label; null for none.
const char* setting_label_help(const char* label);
// The label, then the cursor where a control of `control_width` ends flush right.
void draw_setting_label(const char* label, const LauncherTheme& theme, float control_width);
// The label; the control follows after the label gap.
void draw_row_label(const char* label, const LauncherTheme& theme);
// A letter-spaced accent heading with a bar at its left (ASCII titles).
void draw_section_header(const char* title);
float control_width_for_label(const char* label, const LauncherTheme& theme, float content_width, bool has_arrow);
// Where the control starts: at the right edge, but at least a label gap after the label.
float control_offset(float avail_after_label, float control_width, float label_gap);
// The width rule with the measured widths given.
float control_width_rule(float content_width, float padding_x, float frame_height, bool has_arrow,
                         float region_width, float label_width, float label_gap);
float option_value_width(LauncherModel* model, const char* label, const LauncherTheme& theme,
                         LauncherCycleFunction cycle, LauncherLabelFunction value_label);
void max_label_width_step(const char* label, void* running_max);
void draw_readonly_field(const char* id, char* text, size_t capacity, const LauncherTheme& theme);

// Standard rows. The option row cycles on a click; the others report a change.
void draw_option_row(LauncherModel* model, const char* label, const LauncherTheme& theme, LauncherCycleFunction cycle,
                     LauncherLabelFunction value_label, const char* id_scope = nullptr);
bool draw_checkbox_row(const char* label, const char* id, bool value, const LauncherTheme& theme);
// Combo over `count` names; returns the chosen index, or -1.
int draw_combo_row(const char* label, const char* id, const char* preview, const char* const* names, int count,
                   int current, const LauncherTheme& theme);
// The path of a folder or file row, after its checkbox or label: 14 pixels
// on, cut from the left to fit before a flush-right Browse button, or
// "(not set)". True when Browse was pressed.
bool draw_path_browse_row(const char* id, const char* path, const LauncherTheme& theme);
// The room a row's path is cut to: max(50, avail - Browse - spacing).
float path_fit_width(float avail, float control_spacing);
// A tooltip for the last item under the row hover rules.
void row_tooltip(const char* text, bool delayed = true, bool when_disabled = false);
// The same after the normal delay, wrapped at `wrap_width` units.
void row_tooltip_wrapped(const char* text, float wrap_width);

} // namespace tolvane
