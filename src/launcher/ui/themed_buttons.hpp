#pragma once
// The two custom-drawn controls of the larger pages: the big call-to-action
// button and the clickable choice card. Each is painted on the window's draw
// list over an invisible ImGui button that supplies hover, focus, keyboard
// navigation and the click; colours come from the frame's theme.
#include <imgui.h>

namespace tolvane {

constexpr float kChoiceCardHeight = 150;
constexpr float kChoiceCardGap = 14;

// True when clicked while enabled; a disabled button rests at its quiet glow.
bool draw_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon);
// A card of kChoiceCardHeight; the cursor ends kChoiceCardGap below it.
bool draw_choice_card(const char* id, const char* title, const char* text, float width, bool accent);

} // namespace tolvane
