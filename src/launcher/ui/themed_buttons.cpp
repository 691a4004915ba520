/*
 * Paints the big action button and the choice card by hand over invisible ImGui buttons. Each
 * function places the invisible button first, reads its hover and focus state, and then draws in
 * the same rectangle, so the picture matches the area that reacts. Colours come from the frame's
 * theme through frame_theme and rgba.
 */
#include "launcher/ui/themed_buttons.hpp"

#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/drawing.hpp"

namespace tolvane {
namespace {

// Before a theme is set, the default one stands in; it is built once, on first use.
const LauncherTheme& frame_theme() {
    static const LauncherTheme fallback = launcher_theme_for("default");
    return g_launcher_theme ? *g_launcher_theme : fallback;
}

// GetColorU32 also applies the current style alpha, so whatever is drawn between BeginDisabled and
// EndDisabled fades with the disabled state.
ImU32 rgba(const LauncherColor& c, float alpha_scale = 1) { return ImGui::GetColorU32(theme_color(c, alpha_scale)); }

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

} // namespace

bool draw_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon) {
    const LauncherTheme& t = frame_theme();
    const ImVec2 p = ImGui::GetCursorScreenPos(), q = add(p, size);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered(), focused = ImGui::IsItemFocused();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float g = hovered ? 0.16f : 0.10f;
    // Draws the glow from the outside in, with rings reaching 12 down to 2 pixels past the button.
    // At rest the alpha factor grows from 0.1/6 on the outermost to 0.10 on the innermost, and the
    // overlaps add up towards the edge.
    for (int n = 6; n >= 1; --n) {
        const float d = 2.0f * float(n);
        LauncherColor ring = t.accent;
        ring.a = float(7 - n) * g / 6 * t.accent.a;
        draw->AddRectFilled(ImVec2(p.x - d, p.y - d), ImVec2(q.x + d, q.y + d), rgba(ring), t.rounding_s + d);
    }
    draw->AddRectFilled(p, q, rgba(t.accent_dim), t.rounding_s);
    draw->PushClipRect(p, q, true);
    // The corners go clockwise from the upper left, so the accent is at the top and fades to
    // accent_dim at the bottom.
    draw->AddRectFilledMultiColor(p, q, rgba(t.accent), rgba(t.accent), rgba(t.accent_dim), rgba(t.accent_dim));
    draw->PopClipRect();
    draw->AddRect(p, q, rgba(t.accent, hovered ? 0.9f : 0.5f), t.rounding_s, 0, 1);
    if (focused)
        draw->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), rgba(t.focus), t.rounding_s + 2, 0,
                      t.line_width);
    const float text_w = ImGui::CalcTextSize(label, nullptr, true).x;
    // The icon is 11 wide with a gap of 10. In a button 200 wide, a text of 79 makes a group of
    // 100, which starts 50 in, and the text starts at 71.
    const float group = play_icon ? 11 + 10 + text_w : text_w;
    float x = p.x + (size.x - group) / 2;
    const float centre = p.y + size.y / 2;
    const ImU32 ink = rgba(t.on_accent);
    if (play_icon) {
        draw->AddTriangleFilled(ImVec2(x, centre - 6.05f), ImVec2(x, centre + 6.05f), ImVec2(x + 11, centre), ink);
        x += 21;
    }
    // AddText would draw the "##" part as well, unlike ImGui's own widgets, so the end is found by
    // hand.
    const char* end = label;
    while (*end && !(end[0] == '#' && end[1] == '#')) ++end;  // text after "##" is the id, not shown
    draw->AddText(ImVec2(x, centre - ImGui::GetFontSize() / 2), ink, label, end);
    ImGui::EndDisabled();
    return clicked && enabled;
}

bool draw_choice_card(const char* id, const char* title, const char* text, float width, bool accent) {
    const LauncherTheme& t = frame_theme();
    // Scopes the fixed "##card" id, so cards with different ids can share a window.
    ImGui::PushID(id);
    const ImVec2 p = ImGui::GetCursorScreenPos(), q(p.x + width, p.y + kChoiceCardHeight);
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, kChoiceCardHeight));
    const bool hovered = ImGui::IsItemHovered();
    const bool highlighted = hovered || ImGui::IsItemFocused();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(p, q, rgba(hovered ? t.surface_raised : t.panel_bg), 10);
    if (highlighted)
        draw->AddRect(p, q, rgba(accent ? t.accent : t.focus), 10, 0, 2);
    else
        draw->AddRect(p, q, rgba(t.border), 10, 0, 1);
    draw->AddText(ImVec2(p.x + 20, p.y + 18), rgba(accent ? t.url_text : t.text), title);
    // A null font and size 0 mean the current font. The text wraps at width - 48: 20 of margin on
    // the left and 28 on the right.
    draw->AddText(nullptr, 0, ImVec2(p.x + 20, p.y + 50), rgba(t.text_muted), text, nullptr, width - 48);
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + kChoiceCardHeight + kChoiceCardGap));
    ImGui::PopID();
    return clicked;
}

} // namespace tolvane
