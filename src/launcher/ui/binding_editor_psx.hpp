#pragma once
// The PlayStation profile's binding tables in the binding editor: the
// gamepad table for a player on a known controller, else the keyboard
// table with its Primary and Alternate keys.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_psx_binding_tables(LauncherModel* model, const LauncherTheme& theme, int player);
// Row r of the 3-column grid the tables show, column by column.
int psx_grid_row(int column, int line);
// The hover text of a keyboard cell: its bind and the other rows holding the same key.
std::string psx_key_cell_tooltip(const LauncherModel* model, int player, int row, int column);
// Whether the label appears more than once among both columns of the player's rows.
bool psx_key_bound_twice(const LauncherModel* model, int player, const char* label);

} // namespace tolvane
