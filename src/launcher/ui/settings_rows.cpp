/*
 * Supplies the pieces of a settings row: a muted label on the left and a control pushed to the
 * right edge. The control's width is worked out first, because draw_setting_label needs it to move
 * the cursor to where the control starts; the control is then drawn with that same width. Rows
 * keep no state of their own: they either call the cycle function or return what the user did, and
 * the caller stores it. Row labels go through launcher_text when drawn, while the help table is
 * searched with the raw label.
 */
#include "launcher/ui/settings_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/drawing.hpp"

namespace tolvane {
namespace {

// The label must equal the raw string a row passes, letter for letter; rewording a row without its
// entry here silently drops the tooltip.
struct Help {
    const char* label;
    const char* text;
};
constexpr Help kHelp[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

// ImGui 1.86 knows no hover delay; a delayed tooltip waits for the mouse
// to rest on the item for the later releases' normal delay.
constexpr float kNormalDelay = 0.40f;

} // namespace

const char* setting_label_help(const char* label) {
    if (!label) return nullptr;
    for (const Help& h : kHelp)
        if (std::strcmp(h.label, label) == 0) return h.text;
    return nullptr;
}

// Right-aligns the control but never closer to the label than the gap: 300 left with a 120-wide
// control gives 180, while 125 left gives the gap of 12 instead of 5.
float control_offset(float avail_after_label, float control_width, float label_gap) {
    float rest = avail_after_label - control_width;
    return rest > label_gap ? rest : label_gap;
}

// Leaves the cursor where the control belongs, so the caller must draw it next, at the width
// passed here.
void draw_setting_label(const char* label, const LauncherTheme& theme, float control_width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(label));
    // Hover is asked of the last item, so this must directly follow the label.
    if (const char* help = setting_label_help(label); help && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_text(help));
    // Zero spacing makes the space measured next start exactly at the label's end; the gap is
    // added by control_offset.
    ImGui::SameLine(0, 0);
    float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + control_offset(avail, control_width, theme.spacing_m));
}

void draw_row_label(const char* label, const LauncherTheme& theme) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(label));
    ImGui::SameLine(0, theme.spacing_m);
}

// Letters are placed one at a time because ImGui text has no letter spacing. It walks byte by
// byte, so titles need to be plain ASCII.
void draw_section_header(const char* title) {
    const LauncherTheme* theme = g_launcher_theme;
    // Before a theme is set, the header falls back to white.
    LauncherColor accent = theme ? theme->url_text : LauncherColor{1, 1, 1, 1};
    ImU32 color = ImGui::GetColorU32(theme_color(accent));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float font = ImGui::GetFontSize();
    // The bar follows the font size: at 20 it runs from 2.4 to 18 below the cursor.
    draw->AddRectFilled(ImVec2(p.x, p.y + 0.12f * font), ImVec2(p.x + 3, p.y + 0.9f * font), color, 1.5f);
    float x = p.x + 10;
    const char* text = title ? title : "";
    for (const char* c = text; *c; ++c) {
        char letter[2] = {*c, 0};
        draw->AddText(ImVec2(x, p.y), color, letter);
        x += ImGui::CalcTextSize(letter).x + 2.2f;
    }
    // Draw list calls do not move the cursor or claim space, so this item reserves the area just
    // painted.
    ImGui::Dummy(ImVec2(x - p.x, font));
    ImGui::Spacing();
}

// Content 100 with padding 8 and an arrow of 24 asks for 140. In a region of 300 with a 180-wide
// label and a gap of 12, 108 is left, so the control gets 108, or kMinControlWidth if that is
// larger. The minimum wins even when it overflows the row.
float control_width_rule(float content_width, float padding_x, float frame_height, bool has_arrow,
                         float region_width, float label_width, float label_gap) {
    float w = content_width + 2 * padding_x + (has_arrow ? frame_height : 0);
    if (w < kMinControlWidth) w = kMinControlWidth;
    float room = region_width - label_width - label_gap;
    if (w > room) return room > kMinControlWidth ? room : kMinControlWidth;
    return w;
}

// Call it before the label is drawn: it takes the full row width and subtracts the label itself.
float control_width_for_label(const char* label, const LauncherTheme& theme, float content_width, bool has_arrow) {
    return control_width_rule(content_width, ImGui::GetStyle().FramePadding.x, ImGui::GetFrameHeight(), has_arrow,
                              ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(launcher_text(label)).x,
                              theme.spacing_m);
}

// Callback for a measuring pass; running_max must point to a float the caller has set to its
// starting value.
void max_label_width_step(const char* label, void* running_max) {
    float* max = static_cast<float*>(running_max);
    float w = ImGui::CalcTextSize(label ? label : "").x;
    if (w > *max) *max = w;
}

// Sizes the button for the widest label the preview reports, so it need not change width as the
// value cycles. No arrow is counted, as the control is a plain button.
float option_value_width(LauncherModel* model, const char* label, const LauncherTheme& theme,
                         LauncherCycleFunction cycle, LauncherLabelFunction value_label) {
    float widest = 0;
    launcher_model_preview_option(model, cycle, value_label, max_label_width_step, &widest);
    return control_width_for_label(label, theme, widest, false);
}

void draw_readonly_field(const char* id, char* text, size_t capacity, const LauncherTheme& theme) {
    LauncherColor f = theme.control_bg;
    ImVec4 dim(f.r * 0.65f, f.g * 0.65f, f.b * 0.65f, f.a);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, dim);
    // Hovered and active use the same dimmed colour, so the field does not light up like an
    // editable one; its text can still be selected and copied.
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dim);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dim);
    ImGui::InputText(id, text, capacity, ImGuiInputTextFlags_ReadOnly);
    // The count must match the four pushes above.
    ImGui::PopStyleColor(4);
}

// Applies to the item drawn just before the call. A null text shows nothing, and when_disabled is
// needed for greyed-out items, which otherwise report no hover.
void row_tooltip(const char* text, bool delayed, bool when_disabled) {
    ImGuiHoveredFlags flags = when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
    if (!text || !ImGui::IsItemHovered(flags)) return;
    if (delayed && GImGui->HoveredIdTimer < kNormalDelay) return;
    ImGui::SetTooltip("%s", launcher_text(text));
}

// The tooltip window is opened by hand because the wrap position has to be set inside it. This
// variant always waits for the delay.
void row_tooltip_wrapped(const char* text, float wrap_width) {
    if (!text || !ImGui::IsItemHovered() || GImGui->HoveredIdTimer < kNormalDelay) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap_width);
    ImGui::TextUnformatted(launcher_text(text));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The button's text is its value, so two rows both showing "On" would share an ImGui ID; the
// pushed scope separates them. Pass id_scope when two rows in one window carry the same label.
void draw_option_row(LauncherModel* model, const char* label, const LauncherTheme& theme, LauncherCycleFunction cycle,
                     LauncherLabelFunction value_label, const char* id_scope) {
    float w = option_value_width(model, label, theme, cycle, value_label);
    draw_setting_label(label, theme, w);
    if (id_scope) ImGui::PushID(id_scope);
    else ImGui::PushID(label);
    if (ImGui::Button(launcher_text(value_label(model)), ImVec2(w, kValueButtonHeight))) cycle(model);
    ImGui::PopID();
}

// True just in the frame the box is toggled. The caller's value is not touched, so the caller must
// store the opposite.
bool draw_checkbox_row(const char* label, const char* id, bool value, const LauncherTheme& theme) {
    draw_setting_label(label, theme, ImGui::GetFrameHeight());
    bool v = value;
    return ImGui::Checkbox(id, &v) && v != value;
}

// Returns the index picked in this frame, or -1 when nothing was; picking the current entry again
// returns its index. A current value outside the list highlights nothing.
int draw_combo_row(const char* label, const char* id, const char* preview, const char* const* names, int count,
                   int current, const LauncherTheme& theme) {
    float widest = 0;
    // Measures the text as displayed, since launcher_text may return a string of another length.
    for (int i = 0; i < count; ++i) max_label_width_step(launcher_text(names[i]), &widest);
    float w = control_width_for_label(label, theme, widest, true);
    draw_setting_label(label, theme, w);
    ImGui::SetNextItemWidth(w);
    int chosen = -1;
    if (ImGui::BeginCombo(id, launcher_text(preview))) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(launcher_text(names[i]), i == current)) chosen = i;
        ImGui::EndCombo();
    }
    return chosen;
}

// Never less than 50, so a narrow window still shows part of the path.
float path_fit_width(float avail, float control_spacing) {
    return std::max(50.0f, avail - kBrowseWidth - control_spacing);
}

// Continues the line of the item before it, so the caller draws that first. The ID scope keeps
// several "Browse" buttons apart, and the return value just reports the press; choosing a file is
// up to the caller.
bool draw_path_browse_row(const char* id, const char* path, const LauncherTheme& theme) {
    ImGui::PushID(id);
    ImGui::SameLine(0, 14);
    char shown[320];
    if (path && *path) fit_text_left(path, path_fit_width(ImGui::GetContentRegionAvail().x, theme.spacing_s),
                                     shown, sizeof shown);
    else launcher_copy_text(shown, sizeof shown, launcher_text("(not set)"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme.text_muted), "%s", shown);
    // The path was cut to leave the button and one control gap.
    ImGui::SameLine(0, 0);
    // Pushes the button to the right edge; the floor of 0 keeps it from sliding back over the path
    // when space runs out.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - kBrowseWidth));
    bool pressed = ImGui::Button(launcher_text("Browse"), ImVec2(kBrowseWidth, kValueButtonHeight));
    ImGui::PopID();
    return pressed;
}

} // namespace tolvane
