/*
 * Turns the host's disc identity into a verdict block in two steps: disc_verdict_view gathers
 * plain values from the model, and draw_disc_verdict lays them out. The view is rebuilt on each
 * draw, so a disc picked in the combo can show its result from the following draw on. Serial,
 * region and layout message are copied into strings, so a pick made while drawing does not change
 * the rows already gathered. Without content the block is still drawn, with dashes for values.
 */
#include "launcher/ui/disc_verdict.hpp"

#include <imgui.h>

#include <algorithm>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/game_panel.hpp"
#include "launcher/ui/launcher_texture.hpp"

namespace tolvane {
namespace {

constexpr const char* kNone = "\xE2\x80\x94";  // an em dash

// The host's identity record carries no separate header and layout flags:
// a disc it recognised passed the header check, a layout it checked reports
// tracks or a message, and a rejected disc is one whose layout was refused.
bool header_ok(const LauncherDiscInfo& d) { return d.recognized != 0; }
// A message alone is enough, so a disc with 0 tracks and a message still gets a Tracks row.
bool layout_checked(const LauncherDiscInfo& d) { return d.track_count > 0 || d.toc_message[0]; }
bool layout_ok(const LauncherDiscInfo& d) { return d.status != 3; }

StatusMark mark(bool ok) { return ok ? StatusMark::tick : StatusMark::cross; }

// The picture returned may not have loaded; draw_disc_verdict tests that before using it.
const LauncherTexture& badge_texture(VerdictBadge b) {
    const LauncherTextures& t = g_launcher_textures;
    switch (b) {
    case VerdictBadge::ok: return t.verdict_ok;
    case VerdictBadge::warn: return t.verdict_warn;
    case VerdictBadge::bad: return t.verdict_bad;
    case VerdictBadge::none: break;
    }
    return t.verdict_none;
}

// Failure has a fixed red that does not follow the theme; the other tones do.
ImVec4 tone_color(VerdictTone tone, const LauncherTheme& theme) {
    switch (tone) {
    case VerdictTone::success: return theme_color(theme.success);
    case VerdictTone::warning: return theme_color(theme.warning);
    case VerdictTone::failed: return ImVec4(0.945f, 0.322f, 0.322f, 1);
    case VerdictTone::muted: break;
    }
    return theme_color(theme.text_muted);
}

void draw_row(const DiscVerdictRow& row, const LauncherTheme& theme) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(row.label));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(row.value.c_str());
    ImGui::TableSetColumnIndex(2);
    if (row.mark != StatusMark::none) draw_status_mark(row.mark == StatusMark::tick, theme);
}

} // namespace

// The model must not be null, which draw_disc_verdict checks before calling. The disc selection is
// settled ahead of the early return, so a set of several discs offers its combo even while
// has_content is unset.
DiscVerdictView disc_verdict_view(LauncherModel* m) {
    DiscVerdictView v{"No disc selected", VerdictTone::muted, VerdictBadge::none, StatusMark::none, false, {}, {}};
    v.disc_selection = !m->content_locked && launcher_model_get_disc_count(m) > 1;
    if (!m->has_content) {
        for (const char* label : {"Serial", "Region", "ISO header", "SBI File"})
            v.rows.push_back({label, kNone, StatusMark::none});
        return v;
    }
    const LauncherDiscInfo& d = m->disc_info;
    switch (d.status) {
    case 1: v.line = "Disc verified", v.tone = VerdictTone::success, v.badge = VerdictBadge::ok; break;
    case 2: v.line = "Disc verified (warnings)", v.tone = VerdictTone::warning, v.badge = VerdictBadge::warn; break;
    case 3: v.line = "Disc verification failed", v.tone = VerdictTone::failed, v.badge = VerdictBadge::bad; break;
    default: v.line = "Disc not recognized", v.tone = VerdictTone::warning, v.badge = VerdictBadge::none; break;
    }
    // Set only once there is content; before that the fallback stays none and the badge's place is
    // left empty.
    v.fallback_mark = mark(d.status == 1);
    v.rows.push_back({"Serial", d.serial[0] ? d.serial : kNone, mark(d.serial[0] != 0)});
    v.rows.push_back({"Region", d.region[0] ? d.region : kNone, mark(d.region[0] != 0)});
    v.rows.push_back({"ISO header", header_ok(d) ? "OK" : "Mismatch", mark(header_ok(d))});
    if (d.sbi_state == 2) v.rows.push_back({"SBI File", "OK", StatusMark::tick});
    else if (d.sbi_state == 1) v.rows.push_back({"SBI File", "Missing", StatusMark::cross});
    else v.rows.push_back({"SBI File", "N/A", StatusMark::none});
    // The value reports the count and the mark reports the layout: status 1 with no tracks but a
    // message gives a dash and a tick.
    if (layout_checked(d))
        v.rows.push_back({"Tracks", d.track_count > 0 ? std::to_string(d.track_count) : kNone, mark(layout_ok(d))});
    if (layout_checked(d) && d.toc_message[0] && !layout_ok(d)) v.layout_note = d.toc_message;
    return v;
}

void draw_disc_verdict(LauncherModel* m, const LauncherTheme& theme, float width) {
    if (!m) return;
    const DiscVerdictView v = disc_verdict_view(m);
    const char* line = launcher_text(v.line);
    const LauncherTexture& badge = badge_texture(v.badge);
    const float h = 1.35f * ImGui::GetFontSize();
    // The height is tested because it divides the picture's width below. At font size 20, h is 27
    // and a 64 by 32 picture is drawn 54 wide; without a picture the badge's place is a 27 by 27
    // square.
    const bool loaded = badge.name && badge.height > 0;
    const float bw = loaded ? h * float(badge.width) / float(badge.height) : h;
    const float group = bw + 6 + ImGui::CalcTextSize(line).x;
    const float x = ImGui::GetCursorPosX();
    // Badge, gap and text are centred as one group. A group of 200 in a width of 300 moves right
    // by 50; one wider than the block starts at the left edge instead of before it.
    ImGui::SetCursorPosX(x + std::max(0.0f, (width - group) / 2));
    if (loaded) {
        ImGui::Image(ImTextureID(uintptr_t(badge.name)), ImVec2(bw, h));
    } else {
        const ImVec2 at = ImGui::GetCursorPos();
        if (v.fallback_mark != StatusMark::none) {
            // The mark is a font-size square, centred in the badge's.
            ImGui::SetCursorPos(ImVec2(at.x + (bw - ImGui::GetFontSize()) / 2, at.y + (h - ImGui::GetFontSize()) / 2));
            draw_status_mark(v.fallback_mark == StatusMark::tick, theme);
        }
        // The dummy fills the badge's box whether or not a mark was drawn over it, so the verdict
        // text lands where it would beside a picture.
        ImGui::SetCursorPos(at);
        ImGui::Dummy(ImVec2(bw, h));
    }
    ImGui::SameLine(0, 6);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(tone_color(v.tone, theme), "%s", line);
    ImGui::Dummy(ImVec2(0, 8));

    if (v.disc_selection) {
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int32_t count = launcher_model_get_disc_count(m), selected = launcher_model_get_selected_disc(m);
        // A selection outside 0 to count - 1 gives an empty preview, and no label is asked for.
        const char* preview = selected >= 0 && selected < count ? launcher_model_get_disc_label(m, selected) : "";
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
            for (int32_t i = 0; i < count; ++i) {
                const char* label = launcher_model_get_disc_label(m, i);
                // Labels may repeat or be missing; the index keeps the entries' ImGui IDs apart.
                ImGui::PushID(i);
                if (ImGui::Selectable(label ? label : "", i == selected)) launcher_model_select_disc(m, i);
                if (i == selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
        // The label column is at least 96 wide and grows with the font: a text width of 100 gives
        // 118.
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        for (const DiscVerdictRow& row : v.rows) draw_row(row, theme);
        ImGui::EndTable();
    }
    if (!v.layout_note.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        // The wrap position is counted from the window's left side, so the cursor's offset is
        // added to the width.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(theme_color(theme.warning), "%s", v.layout_note.c_str());
        ImGui::PopTextWrapPos();
    }
}

} // namespace tolvane
