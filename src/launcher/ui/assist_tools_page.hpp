#pragma once
// The ASSIST TOOLS / CHEATS page: the host's optional convenience mode, its
// fast-forward speed and its table of assist (or host) shortcuts, each with
// a keyboard and a controller binding. The INPUT panel and the binding
// editor's shortcut section share the capture rules here.
#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_assist_tools_page(LauncherModel* model, const LauncherTheme& theme);
// Whether the controller column of an assist table is shown: always, except
// on the PlayStation profile without player 1's gamepad connected.
bool assist_pad_capture_ready(const LauncherModel* model);
// The chord hint under an assist table (PlayStation profile only).
void draw_assist_chord_hint(const LauncherModel* model, const LauncherTheme& theme);
// The hint applies: some shortcut is a single button or axis, which fires only with Select held.
bool assist_chord_hint_shown(const LauncherModel* model);
// Why the controller column is hidden.
const char* assist_pad_hidden_text(const LauncherModel* model);
// A shortcut's keyboard cell: the scancode's name, or "(unbound)".
const char* assist_key_label(int32_t code);
// A shortcut's controller cell; PlayStation single buttons and axes read "select + %s".
const char* assist_pad_label(const LauncherModel* model, int32_t code, char* out, size_t size);
// One table row per shortcut: its name, the keyboard cell and, with
// `pad_column`, the controller cell; each cell starts its capture. A
// button width of -1 fills the column.
void draw_assist_binding_rows(LauncherModel* model, bool pad_column, float button_width, const char* key_waiting,
                              const char* pad_waiting);
// The assist capture is waiting on row `row` of column `pad` (0 keyboard, 1 controller).
bool assist_capture_on(const LauncherModel* model, int row, int pad);
// The fast-forward slider of this page: an integer speed, only when the
// stored value is not in fractional steps and the range is not empty.
bool assist_speed_slider_shown(const LauncherModel* model);

} // namespace tolvane
