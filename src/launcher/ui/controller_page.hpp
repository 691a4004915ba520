#pragma once
// The dashboard's controller page: each player's input source (nothing, the
// keyboard or one connected controller), controller picture and port type,
// and the way to the binding editor.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// The local player's seat of a netplay host's session or room (1 without one).
int netplay_local_seat(const LauncherModel* model);
void draw_controller_page(LauncherModel* model, const LauncherTheme& theme);
void draw_player_card(LauncherModel* model, const LauncherTheme& theme, int player, float width);
// The items of a player's input-source combo, drawn inside the open combo.
void draw_player_source_items(LauncherModel* model, int player);
// The pak panel stands beside the player card from 600 units plus the label gap.
bool controller_card_beside_pak(float available_width, float label_gap);
// Tab buttons of the page: none with one player.
int controller_tab_count(const LauncherModel* model);

} // namespace tolvane
