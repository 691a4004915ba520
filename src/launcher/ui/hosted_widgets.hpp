#pragma once
// Small drawing helpers shared by the hosted pages (setup, card manager, netplay).
#include <imgui.h>

#include <string>

#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

inline ImVec4 hosted_color(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

inline void colored_text(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hosted_color(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

inline void wrapped_text(const LauncherColor& c, const char* text, float wrap_x) {
    ImGui::PushTextWrapPos(wrap_x);
    colored_text(c, text);
    ImGui::PopTextWrapPos();
}

// The text cut from the front behind a leading "…" until it fits the width.
inline std::string fit_text_front(const std::string& text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    size_t start = 0;
    while (start < text.size()) {
        ++start;
        while (start < text.size() && (uint8_t(text[start]) & 0xc0) == 0x80) ++start;
        std::string candidate = "…" + text.substr(start);
        if (ImGui::CalcTextSize(candidate.c_str()).x <= width) return candidate;
    }
    return "…";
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
