// The immediate-mode drawing of the settings menu: the dimmed game, one
// centred window with the section list and the rows (two panes when it is
// wide enough), the footer with the toast, the Resume button, and the status
// window on top. Mouse clicks and hover act on the model directly.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "menu/imgui_compat.hpp"
#include "menu/settings_menu_drawing.hpp"

namespace tolvane {
namespace {

// Expects four floats in RGBA order; the scale touches alpha alone, so a theme colour fades
// without changing hue.
ImVec4 colour(const float* c, float alpha_scale = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

// One factor for these six lengths keeps their proportions. The caller passes the wanted row
// height divided by the theme's own, so row_height lands on the wanted value and the other five
// follow it.
void scale_sizes(SettingsTheme& t, float s) {
    t.spacing *= s;
    t.inset *= s;
    t.margin *= s;
    t.corner *= s;
    t.window_corner *= s;
    t.row_height *= s;
}

// Hover moves the selection only while the pointer moves, so a pointer
// resting over the window does not hold the keyboard's selection in place.
bool hover_selects() { return ImGui::IsItemHovered() && (ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0); }

// Converts real time to 1/60 s frames and carries the remainder in toast_fraction. At 144 Hz a
// frame is worth about 0.417, so the sums run 0.417, 0.833, 1.25: the third call takes one frame
// off and carries 0.25. Without the carry each call would truncate to 0 and the toast would stay
// up. A negative delta counts as no time.
void count_down_toast(SettingsMenuModel* m, float delta_seconds) {
    const float step = 60.0f * std::max(delta_seconds, 0.0f) + m->toast_fraction;
    // Handles expiry before the subtraction below, which is unsigned and would wrap to a huge
    // count after a long stall. Equality also ends the toast, and the fraction is cleared so the
    // next one starts with a full count.
    if (step >= float(m->toast_frames)) {
        m->toast_frames = 0;
        m->toast_fraction = 0.0f;
        return;
    }
    const auto whole = uint32_t(step);
    m->toast_frames -= whole;
    m->toast_fraction = step - float(whole);
}

// Makes section index current; in the two-pane layout the rows follow it
// while keeping whether the rows or the section list has the selection.
void make_section_current(SettingsMenuModel* m, uint64_t index) {
    // Clicking the section that is already current returns here, which keeps the open folder and
    // the selected row.
    if (m->section == index) return;
    m->section = index;
    // The folder path, its depth and the row index belong to the section being left, so they are
    // reset together; a leftover path would be looked up in the wrong section.
    m->path[0] = '\0';
    m->depth = 0;
    m->row = 0;
}

// Drops the flag and leaves capture_text as it is; saving the text is up to the caller, before
// this call.
void end_capture(SettingsMenuModel* m) { m->capturing = 0; }

} // namespace

// Works out sizes without drawing anything, and accepts a null model, which gives the desktop
// layout with the theme chosen for a null platform.
SettingsOverlayLayout settings_overlay_layout(const SettingsMenuModel* m, float w, float h) {
    SettingsOverlayLayout l{};
    settings_theme_for_platform(m ? m->desc.platform : nullptr, &l.theme);
    l.touch = m && (m->desc.layout_flags & kSettingsLayoutTouch);
    const float short_side = std::min(w, h);
    if (l.touch) {
        // Rows become 8.5% of the short side, held to 92..124 pixels: a 1080 pixel side gives
        // 91.8, raised to 92. The division needs a theme whose row_height is not zero.
        scale_sizes(l.theme, std::clamp(0.085f * short_side, 92.0f, 124.0f) / l.theme.row_height);
        // The border around the touch window is 2.5% of the short side and at least 20. For
        // 1920x1080 it is 27, which leaves a window of 1866x1026.
        const float q = std::max(20.0f, 0.025f * short_side);
        l.window_width = w - 2 * q;
        l.window_height = h - 2 * q;
        l.pane_threshold = 900;
    } else {
        // Keeps 24 pixels free on each side until the upper limit is reached. At 1280x720 the
        // window is 780x672; a display narrower than 688 falls below the 640 threshold and gets a
        // single pane.
        l.window_width = std::min(w - 48, 780.0f);
        l.window_height = std::min(h - 48, 680.0f);
        l.pane_threshold = 640;
    }
    l.two_panes = l.window_width >= l.pane_threshold;
    return l;
}

// Actions and texts return early because they have no integer to read. What remains is read
// through settings_menu_get_value, and a failed read shows as "Unavailable". The item must not be
// null; a null or zero-sized buffer is left alone.
void settings_overlay_value_text(const SettingsMenuModel* m, const SettingsItem* item, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = '\0';
    if (item->kind == kSettingsAction) {
        std::snprintf(out, capacity, "OPEN");
        return;
    }
    if (item->kind == kSettingsText) {
        char text[128];
        settings_menu_get_text(m, item, text, sizeof text);
        std::snprintf(out, capacity, "%s", text[0] ? text : "(not set)");
        return;
    }
    int32_t value = 0;
    if (!settings_menu_get_value(m, item, &value)) {
        std::snprintf(out, capacity, "Unavailable");
        return;
    }
    if (item->kind == kSettingsToggle) {
        std::snprintf(out, capacity, "%s", value ? "On" : "Off");
    } else if (item->kind == kSettingsChoice && item->choice_labels) {
        // The arithmetic is 64-bit because max - min + 1 can exceed the int32_t range. With min 2,
        // max 5 and no explicit count it gives 4 labels.
        const int64_t count = item->choice_count ? int64_t(item->choice_count) : int64_t(item->max) - item->min + 1;
        int64_t index = -1;
        if (item->choice_values) {
            // Stops at the first match, so with duplicate values the earliest label is shown.
            for (int64_t i = 0; i < count && index < 0; ++i)
                if (item->choice_values[i] == value) index = i;
        } else if (value >= item->min && int64_t(value) - item->min < count) {
            // Labels run upwards from min: value 4 with min 2 picks label 2. Both bounds are
            // tested first, since the result indexes choice_labels; a value outside them leaves
            // index at -1.
            index = int64_t(value) - item->min;
        }
        std::snprintf(out, capacity, "%s", index >= 0 ? item->choice_labels[index] : "Unavailable");
    } else if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0) {
        // This key's value is held in hundredths, so 125 is drawn as "1.25x".
        std::snprintf(out, capacity, "%.2fx", double(value) / 100.0);
    } else {
        std::snprintf(out, capacity, "%d", value);
    }
}

// A null model gets the default button names. The touch text names no buttons, so the labels in
// desc are not used there.
void settings_footer_text(const SettingsMenuModel* m, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    if (m && (m->desc.layout_flags & kSettingsLayoutTouch)) {
        std::snprintf(out, capacity, "Tap a section or setting");
        return;
    }
    const char* accept = m && m->desc.accept_label ? m->desc.accept_label : "Select";
    const char* back = m && m->desc.back_label ? m->desc.back_label : "Back";
    // The output is cut to 384 bytes including the terminator, even when the buffer is larger.
    std::snprintf(out, std::min<size_t>(capacity, 384), "%s  Select    %s  Back    D-pad / Arrows  Navigate", accept,
                  back);
}

// Clicks and hover write straight into the model. With two panes either one switches the section,
// and the row pane drawn afterwards in the same frame already shows it. With one pane a click
// enters the section, while hover just moves the highlight.
void draw_settings_sections(SettingsMenuModel* m, const SettingsOverlayLayout& l) {
    for (uint64_t i = 0; i < m->section_count; ++i) {
        // ImGui derives a widget's identity from its label, so the index is pushed to keep two
        // sections of the same name apart.
        ImGui::PushID(int(i));
        const bool clicked =
            ImGui::Selectable(m->sections[i], m->section == i, 0, ImVec2(0, l.theme.row_height));
        if (l.two_panes) {
            if (clicked || (hover_selects() && m->section != i)) make_section_current(m, i);
        } else if (clicked) {
            settings_menu_enter_section(m, i);
        } else if (hover_selects() && m->section != i) {
            m->section = i;
        }
        ImGui::PopID();
    }
}

// Draws the current level, folders and items alike, with the loop index matching the model's row.
// Every handler stores in_section and row before it calls into the model, because
// settings_menu_activate takes no row and works from the selection.
void draw_settings_rows(SettingsMenuModel* m, const SettingsOverlayLayout& l) {
    const SettingsTheme& t = l.theme;
    const float button_width = l.touch ? std::max(76.0f, 0.9f * t.row_height) : 38.0f;
    const float button_height =
        l.touch ? std::max(0.72f * t.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    const float gap = l.touch ? 12.0f : 6.0f;
    const uint64_t rows = settings_menu_level_row_count(m);
    for (uint64_t i = 0; i < rows; ++i) {
        char name[96];
        const SettingsItem* item = settings_menu_level_row(m, i, name, sizeof name);
        // With two panes the section list may hold the selection; in_section is then 0 and no row
        // is highlighted.
        const bool selected = m->in_section && m->row == i;
        ImGui::PushID(int(i));
        if (!item) {
            char label[112];
            std::snprintf(label, sizeof label, "%s  >", name);
            const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0, t.row_height));
            if (clicked) {
                m->in_section = 1;
                m->row = i;
                settings_menu_enter_folder(m, i);
                ImGui::PopID();
                // Entering the folder has replaced the level that rows and i refer to, so drawing
                // stops until the next frame. The ID is popped first to keep ImGui's stack
                // balanced.
                return;
            }
            if (hover_selects()) {
                m->in_section = 1;
                m->row = i;
            }
            ImGui::PopID();
            continue;
        }
        char value[128];
        settings_overlay_value_text(m, item, value, sizeof value);
        const bool enabled = settings_menu_item_enabled(m, item);
        // Defined by exclusion, so an unknown kind gets the - and + buttons too, in line with how
        // the model changes such kinds.
        const bool is_range = item->kind != kSettingsToggle && item->kind != kSettingsChoice &&
                              item->kind != kSettingsAction && item->kind != kSettingsText;
        const bool has_help = item->help && *item->help;
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const float row_width = ImGui::GetContentRegionAvail().x;
        const float font = ImGui::GetFontSize();
        // Width kept free at the right for the two buttons; a disabled range draws none and gives
        // the space back to its texts.
        const float reserve = is_range && enabled ? 2 * button_width + gap + t.spacing : 0.0f;
        // The help line wraps short of the buttons; the row grows by the
        // lines it adds.
        const float help_wrap = std::max(1.0f, row_width - 2 * t.inset - reserve);
        const float help_height = has_help ? ImGui::CalcTextSize(item->help, nullptr, false, help_wrap).y : 0.0f;
        // row_height already covers the label and one line of help. With a 13 pixel font, three
        // lines of help measure 39, so the row grows by 26 plus the spacing.
        const float height = t.row_height + (has_help ? t.spacing + std::max(0.0f, help_height - font) : 0.0f);
        ImGui::BeginDisabled(!enabled);
        // The selectable spans the whole row, and without this flag it would take the clicks meant
        // for the buttons or the text field laid over it.
        const ImGuiSelectableFlags flags =
            is_range || item->kind == kSettingsText ? imgui_compat::kSelectableAllowOverlap : 0;
        // The visible texts are painted by hand further down, so the label is hidden and serves as
        // an ID. ImGui reports neither click nor hover for a disabled item, so the mouse cannot
        // select a disabled row.
        if (ImGui::Selectable("##setting", selected, flags, ImVec2(0, height))) {
            m->in_section = 1;
            m->row = i;
            // A click on a range row merely selects it; its value changes through the buttons.
            if (!is_range) settings_menu_activate(m, +1, 1, 0);
        } else if (hover_selects()) {
            m->in_section = 1;
            m->row = i;
        }
        // Remembered because the buttons and the text field move the cursor back up into this row;
        // restoring it afterwards puts the next row below this one.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const bool editing = selected && m->capturing && item->kind == kSettingsText;
        const float field_width = l.touch ? std::clamp(0.42f * row_width, 240.0f, 520.0f) : 200.0f;
        // Right-aligned: the value ends one inset short of the row's edge, or of the "-" button
        // when there are buttons.
        const float value_x = origin.x + row_width - t.inset - reserve - ImGui::CalcTextSize(value).x;
        // The label stops short of the value (or of the text field).
        const float label_end = editing ? origin.x + row_width - t.inset - field_width : value_x;
        // The rectangle is left, top, right, bottom; a long label is cut at its right side instead
        // of running into the value.
        const ImVec4 label_clip(origin.x, origin.y, label_end - t.spacing, origin.y + height);
        draw->AddText(ImGui::GetFont(), font, ImVec2(origin.x + t.inset, origin.y + t.spacing),
                      ImGui::GetColorU32(enabled ? colour(t.text) : colour(t.text_dim, 0.65f)),
                      item->label ? item->label : "", nullptr, 0.0f, &label_clip);
        if (has_help)
            draw->AddText(ImGui::GetFont(), font, ImVec2(origin.x + t.inset, origin.y + t.spacing + font + 2),
                          ImGui::GetColorU32(colour(t.text_dim)), item->help, nullptr, help_wrap);
        if (!editing)
            draw->AddText(ImVec2(value_x, origin.y + t.spacing),
                          ImGui::GetColorU32(selected && enabled ? colour(t.accent) : colour(t.text_dim)), value);
        if (is_range && enabled) {
            const float y = origin.y + (height - button_height) / 2;
            // Equals the row's right edge minus reserve, so the buttons fill exactly the space
            // that the value and the help text left free.
            float x = origin.x + row_width - t.spacing - 2 * button_width - gap;
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            if (ImGui::Button("-", ImVec2(button_width, button_height))) {
                m->in_section = 1;
                m->row = i;
                settings_menu_activate(m, -1, 0, 0);
            }
            x += button_width + gap;
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            if (ImGui::Button("+", ImVec2(button_width, button_height))) {
                m->in_section = 1;
                m->row = i;
                settings_menu_activate(m, +1, 0, 0);
            }
        }
        if (editing) {
            ImGui::SetCursorScreenPos(ImVec2(origin.x + row_width - t.inset - field_width,
                                             origin.y + (height - button_height) / 2));
            ImGui::SetNextItemWidth(field_width);
            // Asks for the focus while no widget is active, so typing can start without a click;
            // once the field is active the request is not repeated.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            const bool entered =
                ImGui::InputText("##edit", m->capture_text, sizeof m->capture_text,
                                 ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
            // Tested before the deactivation check because Enter deactivates the field as well,
            // and would otherwise count as a cancel. The capture ends whatever the commit returns.
            if (entered) {
                settings_menu_commit_text(m, item, m->capture_text);
                end_capture(m);
            } else if (imgui_compat::key_pressed(ImGuiKey_Escape) || ImGui::IsItemDeactivated()) {
                // Escape, or another widget taking the focus, ends it without a commit.
                end_capture(m);
            }
        }
        ImGui::SetCursorScreenPos(after);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// Called for the open and the closed menu alike, and draws nothing without a status. It takes its
// opacity from the model and its sizes from the theme passed in.
void draw_settings_status(const SettingsMenuModel* m, const SettingsTheme& t) {
    if (!settings_menu_has_status(m)) return;
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, t.margin), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * m->opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_corner);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.margin, t.inset));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t.child_bg));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t.accent, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text));
    // The window takes no mouse, navigation or focus. Taking the focus on appearing would
    // deactivate a text field being edited, and draw_settings_rows would then drop the edit.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##sarvik-runtime-ui-toast", nullptr, flags)) {
        if (m->status_title[0]) {
            ImGui::TextColored(colour(t.accent), "%s", m->status_title);
            // The line is drawn just when there is a body below the title to separate.
            if (m->status_body[0]) ImGui::Separator();
        }
        if (m->status_body[0]) ImGui::TextUnformatted(m->status_body);
    }
    // ImGui requires End for each Begin, even one that returned false, so it stands outside the
    // condition.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// Meant to run once per ImGui frame, closed menu included, since the status window is drawn in
// both states. Input handled here changes the model in the middle of the frame, so some effects
// show one frame later.
void draw_settings_overlay(SettingsMenuModel* m) {
    if (!m || !ImGui::GetCurrentContext()) return;
    if (!m->open) {
        SettingsTheme theme;
        settings_theme_for_platform(m->desc.platform, &theme);
        draw_settings_status(m, theme);
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // A display without area leaves before anything is pushed, so there is no style or window to
    // undo.
    if (W <= 0 || H <= 0) return;
    const SettingsOverlayLayout l = settings_overlay_layout(m, W, H);
    const SettingsTheme& t = l.theme;

    // The background list lies behind all windows. Adding 0.5 rounds to the nearest alpha, so the
    // starting dim of 150/255 gives 150.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(W, H),
                                                  IM_COL32(0, 0, 0, int(255.0f * m->dim + 0.5f)));

    ImGui::SetNextWindowPos(ImVec2(W / 2, H / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(l.window_width, l.window_height), ImGuiCond_Always);
    // Counts the pushed style variables for the single pop at the end: 5, or 7 with touch. A new
    // push must raise it, or the style leaks into later windows.
    int vars = 5;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_corner);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.corner);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.corner);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.margin, t.margin));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.spacing, t.spacing));
    if (l.touch) {
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, std::max(30.0f, 1.5f * t.margin));
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, std::max(30.0f, 1.5f * t.margin));
        vars += 2;
    }
    // The model's opacity fades the window and pane backgrounds; texts, borders and buttons keep
    // their theme alpha and stay readable.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t.window_bg, 0.98f * m->opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(t.child_bg, 0.96f * m->opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t.border));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(t.text_dim));
    ImGui::PushStyleColor(ImGuiCol_Header, colour(t.header));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(t.header_hovered));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(t.header_active));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(t.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(t.header));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(t.header_active));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // Outside a text capture ImGui's own keyboard and gamepad navigation is off, leaving the
    // model's selection as the single one to move.
    if (!m->capturing) flags |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##sarvik-runtime-ui", nullptr, flags)) {
        if (l.touch) {
            // Aims for text of 3.6% of the short side, held to 34..48 pixels. On a 1080 pixel side
            // that is 38.9, so a 13 pixel font is scaled by about 2.99. The scale does not go
            // below 1, and it is set before the measurements that follow, which depend on it.
            const float wanted = std::clamp(0.036f * std::min(W, H), 34.0f, 48.0f);
            const float base = ImGui::GetFont()->FontSize * ImGui::GetFont()->Scale * io.FontGlobalScale;
            ImGui::SetWindowFontScale(std::clamp(wanted / std::max(base, 1.0f), 1.0f, 4.0f));
        }
        const char* title = m->desc.title ? m->desc.title : "Settings";
        ImGui::TextColored(colour(t.accent), "%s", title);
        if (m->desc.subtitle && *m->desc.subtitle) {
            ImGui::SameLine(ImGui::GetWindowWidth() - t.margin - ImGui::CalcTextSize(m->desc.subtitle).x);
            ImGui::TextUnformatted(m->desc.subtitle);
        }
        ImGui::Separator();

        const float avail = ImGui::GetContentRegionAvail().x;
        const float resume_text = 2 * t.margin + ImGui::CalcTextSize("Resume").x;
        // Resume takes at most 40% of the width, and the footer text wraps in what is left beside
        // it.
        const float resume_width = l.touch ? std::min(0.4f * avail, std::max(320.0f, resume_text))
                                           : std::min(0.4f * avail, resume_text);
        const float wrap = std::max(1.0f, avail - resume_width - t.spacing);
        char footer[384];
        settings_footer_text(m, footer, sizeof footer);
        const float button_height = l.touch ? std::max(0.82f * t.row_height, ImGui::GetFrameHeight())
                                            : ImGui::GetFrameHeight();
        // The footer is measured before the panes are drawn because their height is what remains
        // above it. A visible toast adds its wrapped lines, so the panes shrink while it shows.
        float footer_height = ImGui::CalcTextSize(footer, nullptr, false, wrap).y;
        if (m->toast_frames > 0) footer_height += t.spacing + ImGui::CalcTextSize(m->toast, nullptr, false, wrap).y;
        footer_height = std::max(footer_height, button_height);
        // Held to at least 1 because ImGui reads a zero or negative child height as "fill the
        // rest", which would push the footer out.
        const float content = std::max(1.0f, ImGui::GetContentRegionAvail().y - (t.margin + footer_height + 2));

        char crumb[192];
        settings_menu_breadcrumb(m, crumb, sizeof crumb);
        if (l.two_panes) {
            const float pane = l.touch ? std::clamp(0.2f * l.window_width, 280.0f, 520.0f) : 190.0f;
            imgui_compat::begin_child("##sections", ImVec2(pane, content), true);
            draw_settings_sections(m, l);
            ImGui::EndChild();
            ImGui::SameLine();
            imgui_compat::begin_child("##items", ImVec2(0, content), true);
            // With two panes Back appears just inside a folder; at the top level the section list
            // beside it already leads elsewhere.
            if (m->path[0]) {
                if (ImGui::SmallButton("< Back")) settings_menu_leave_folder(m);
                ImGui::SameLine();
            }
            ImGui::TextColored(colour(t.accent), "%s", crumb);
            ImGui::Separator();
            draw_settings_rows(m, l);
            ImGui::EndChild();
        } else {
            imgui_compat::begin_child("##content", ImVec2(0, content), true);
            if (m->in_section) {
                if (ImGui::SmallButton("< Back")) {
                    // Leaving a folder is tried first; when there is none to leave, Back returns
                    // to the section list.
                    if (!settings_menu_leave_folder(m)) {
                        m->in_section = 0;
                        m->row = 0;
                    }
                }
                ImGui::SameLine();
                ImGui::TextColored(colour(t.accent), "%s", crumb);
                ImGui::Separator();
                draw_settings_rows(m, l);
            } else {
                draw_settings_sections(m, l);
            }
            ImGui::EndChild();
        }
        ImGui::Separator();
        imgui_compat::begin_child("##footer", ImVec2(wrap, footer_height), false,
                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(footer);
        if (m->toast_frames > 0) {
            ImGui::TextColored(colour(t.accent), "%s", m->toast);
            // Counted where the toast is drawn, so its time runs only while the open menu shows
            // it.
            count_down_toast(m, io.DeltaTime);
        }
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        ImGui::SameLine();
        // Closing here does not cut the frame short; the End and the pops below must still run.
        // Height 0 is ImGui's default frame height, the same as the measured button_height.
        if (ImGui::Button("Resume", ImVec2(resume_width, l.touch ? button_height : 0))) settings_menu_close(m);
    }
    ImGui::End();
    // Must equal the number of PushStyleColor calls above, which is 11 in both layouts.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(vars);
    draw_settings_status(m, t);
}

} // namespace tolvane
