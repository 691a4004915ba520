#pragma once
// The binding editor ("controller_config"): the selected player's input
// source and deadzone, and the table of binding cells, each starting a
// capture when clicked.
#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_binding_editor(LauncherModel* model, const LauncherTheme& theme);
void draw_controller_config_page(LauncherModel* model, const LauncherTheme& theme);

// The generic table's shape for a player.
struct BindingTableShape {
    int key_columns;       // 1 or 2
    bool controller_column;
    bool input_title;      // "INPUT BINDINGS" rather than "KEYBOARD BINDINGS"
    int rows;
};
BindingTableShape binding_table_shape(const LauncherModel* model, int player);
// A profile's layout grid when it fits the row count: rows_of lists the
// row indices column by column.
struct BindingGrid {
    int columns = 0, rows = 0;
    const int32_t* rows_of = nullptr;
};
BindingGrid binding_grid(const LauncherPlatformProfile* profile, int rows);
// The row a table cell shows (cells run line by line): through the grid, else the cell itself.
int binding_grid_row(const BindingGrid& grid, int cell);
// Table columns for the available width: 1..4 cells of `cell_width`.
int binding_table_columns(float available_width, float cell_width);
// A cell's text: the model's own codes where it holds the bindings, else
// the labels the binding adapter wrote for that player; "(unbound)" when empty.
const char* binding_key_label(const LauncherModel* model, int player, int row, int column);
const char* binding_pad_label(const LauncherModel* model, int player, int row, char* buffer, size_t size);
// The deadzone slider's upper end.
int deadzone_slider_max(int32_t deadzone);

// Auto Map, kept for the process: -1 when off.
struct AutoMapState {
    int step;
    int player;
};
extern AutoMapState g_auto_map;

} // namespace tolvane
