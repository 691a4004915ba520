#pragma once
// Child windows with the child flags of later ImGui releases (borders,
// automatic height) on the packaged 1.86, which knows neither. A child with
// automatic height is given the height its content took in the frame before;
// its first frame is one unit high.
#include <imgui.h>

namespace tolvane {

enum LauncherChildFlags : int {
    kChildNone = 0,
    kChildBorders = 1 << 0,
    kChildAutoResizeY = 1 << 1,
};

// Every begin_child_window is matched by one end_child_window.
bool begin_child_window(const char* id, ImVec2 size, int child_flags, ImGuiWindowFlags window_flags = 0);
void end_child_window();

} // namespace tolvane
