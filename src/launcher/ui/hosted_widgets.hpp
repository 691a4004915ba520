#pragma once
// Small drawing helpers shared by the hosted pages (setup, card manager, netplay).
#include <imgui.h>

#include <string>

#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/drawing.hpp"

namespace tolvane {

inline void colored_text(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

inline void wrapped_text(const LauncherColor& c, const char* text, float wrap_x) {
    ImGui::PushTextWrapPos(wrap_x);
    colored_text(c, text);
    ImGui::PopTextWrapPos();
}

// A button that does nothing while disabled, drawn dimmed.
inline bool enabled_button(const char* label, const ImVec2& size, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

inline void hover_tooltip(const char* text, bool even_disabled = true) {
    if (text && *text && ImGui::IsItemHovered(even_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        ImGui::SetTooltip("%s", text);
}

} // namespace tolvane
