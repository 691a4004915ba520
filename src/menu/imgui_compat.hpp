#pragma once
// The few Dear ImGui calls this program makes that the packaged library
// (1.86) spells differently from later releases.
#include <imgui.h>

#include <cfloat>

namespace tolvane::imgui_compat {

// A child pane with or without a border: 1.86 takes the border as a bool
// where later releases take child flags.
inline bool begin_child(const char* id, const ImVec2& size, bool border, ImGuiWindowFlags flags = 0) {
    return ImGui::BeginChild(id, size, border, flags);
}

// Lets later widgets overlap a selectable (AllowOverlap in later releases).
constexpr ImGuiSelectableFlags kSelectableAllowOverlap = ImGuiSelectableFlags_AllowItemOverlap;

// A named key pressed this frame, through the back end's key map.
inline bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// Forgets the mouse buttons and position, so that a press held when a menu
// opens does not act inside it (ClearInputMouse in later releases).
inline void clear_input_mouse(ImGuiIO& io) {
    for (bool& down : io.MouseDown) down = false;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

} // namespace tolvane::imgui_compat
