#pragma once
// The activation and reset functions of the game's adaptive-view plugin.
namespace tolvane {

void adaptive_view_enable();
void adaptive_view_reset();

} // namespace tolvane
