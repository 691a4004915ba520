#include "launcher/ui/card_manager_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "launcher/ui/card_service.hpp"
#include "launcher/ui/hosted_widgets.hpp"

namespace tolvane::card_manager_ui {
namespace {

std::string file_name_of(const std::filesystem::path& path) {
    std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool selected_valid(const CardDraft& d) { return d.selected >= 0 && size_t(d.selected) < d.saves.size(); }

void draw_block_map(const CardDraft& d) {
    float side = std::clamp((ImGui::GetContentRegionAvail().x - 42) / 15, 2.0f, 22.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    for (int i = 0; i < 15; ++i) {
        ImVec2 a(p.x + float(i) * (side + 3), p.y), b(a.x + side, a.y + side);
        draw->AddRectFilled(a, b, d.block_used[i] ? 0xFF82A03C : ImGui::GetColorU32(ImGuiCol_FrameBg), 3);
        if (ImGui::IsMouseHoveringRect(a, b)) ImGui::SetTooltip("Block %d: %s", i + 1, d.block_used[i] ? "Used" : "Free / deleted");
    }
    ImGui::Dummy(ImVec2(15 * (side + 3), side));
}

} // namespace

void confirm_save() {
    CardManager& m = g_card_manager;
    SaveCardConfirmation& c = m.save_confirmation;
    if (!c.requested) return;
    if (c.generation == m.drafts[c.card].generation)
        save_card_draft(c.card, c.save_as_path);
    else
        m.status = "Draft changed after confirmation was opened; review and save again.";
    c = SaveCardConfirmation{};
}

void confirm_delete() {
    CardManager& m = g_card_manager;
    DeleteSaveConfirmation& c = m.delete_confirmation;
    if (!c.requested) return;
    try {
        if (c.generation != m.drafts[c.card].generation) throw std::runtime_error("Save selection changed; select it again");
        card_service_perform(kCardDeleteSave, c.card, c.save_index, 0, "", true, c.generation);
        m.status = "Save removed from the draft. Use Save Card to write changes.";
    } catch (const std::exception& e) {
        m.status = e.what();
    }
    c = DeleteSaveConfirmation{};
}

void draw_card_pane(int card, float width, float height, const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    CardDraft& d = m.drafts[card];
    ImGui::PushID(card);
    ImGui::BeginChild("card_pane", ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar);
    ImGui::Text("Memory Card %d%s", card + 1, d.dirty ? "  * Unsaved changes" : "");
    std::string name = file_name_of(d.path);
    ImGui::TextUnformatted(name.empty() ? "No card selected" : name.c_str());
    if (ImGui::IsItemHovered() && !d.path.empty()) ImGui::SetTooltip("%s", utf8(d.path).c_str());
    if (ImGui::Button("   Refresh")) {
        m.pending = PendingCardAction{kPendingReread, card, d.path, nullptr, false};
        if (!d.dirty) run_pending_card_action();
    }
    ImGui::SameLine();
    if (enabled_button("Save Card", ImVec2(0, 0), d.dirty && d.loaded && d.structure_ok && d.writable))
        m.save_confirmation = SaveCardConfirmation{true, false, card, d.generation, {}};
    if (!d.unavailable.empty()) {
        ImGui::PushTextWrapPos(0);
        ImGui::Text("Unavailable: %s", d.unavailable.c_str());
        ImGui::PopTextWrapPos();
    } else if (d.loaded) {
        char line[96];
        std::snprintf(line, sizeof line, "%s | %d / 15 blocks free", d.formatted ? "Valid card" : "Damaged card", d.free_blocks);
        ImGui::TextColored(d.formatted ? ImVec4(0.35f, 0.85f, 0.55f, 1) : ImVec4(1, 0.4f, 0.35f, 1), "%s", line);
        if (d.read_only) colored_text(theme.muted, "Disk file is read-only: use Save Card As.");
        for (const std::string& note : d.notes) wrapped_text(theme.text, note.c_str(), 0);
        draw_block_map(d);
        for (size_t i = 0; i < d.saves.size(); ++i) {
            ImGui::PushID(int(i));
            char row[160];
            std::snprintf(row, sizeof row, "%s\n%s", d.saves[i].title.c_str(), d.saves[i].file_name.c_str());
            if (ImGui::Selectable(row, d.selected == int(i), 0, ImVec2(0, 36))) d.selected = int(i);
            ImGui::PopID();
        }
        if (d.saves.empty() && d.formatted) colored_text(theme.muted, "No saves. Drop a save from the other card here.");
    }
    bool usable = selected_valid(d) && d.loaded && d.structure_ok;
    if (enabled_button("Delete", ImVec2(0, 0), usable)) {
        const CardDraftSave& s = d.saves[size_t(d.selected)];
        m.delete_confirmation = DeleteSaveConfirmation{true, false, card, uint64_t(d.selected), d.generation, s.file_name, s.title};
    }
    ImGui::EndChild();
    ImGui::PopID();
}

void dialogs(const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    SaveCardConfirmation& save = m.save_confirmation;
    if (save.requested && !save.opened) {
        ImGui::OpenPopup("Save Card confirmation");
        save.opened = true;
        ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 32, 600.0f), 0));
    }
    if (ImGui::BeginPopupModal("Save Card confirmation", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        int card = save.card;
        ImGui::Text("Save Memory Card %d?", card + 1);
        std::string target = utf8(save.save_as_path.empty() ? m.drafts[card].path : save.save_as_path);
        wrapped_text(theme.text, target.c_str(), 0);
        wrapped_text(theme.text,
                     "Write this complete card draft after validation and verified backups? Existing Save As targets "
                     "are never overwritten.",
                     ImGui::GetCursorPosX() + 560);
        if (ImGui::Button("Cancel")) save = SaveCardConfirmation{};
        ImGui::SameLine();
        if (ImGui::Button("Save")) confirm_save();
        if (!save.requested) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    DeleteSaveConfirmation& del = m.delete_confirmation;
    if (del.requested && !del.opened) {
        ImGui::OpenPopup("Delete save from draft");
        del.opened = true;
    }
    if (ImGui::BeginPopupModal("Delete save from draft", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Delete from Memory Card %d draft?", del.card + 1);
        ImGui::Text("%s\n%s", del.title.c_str(), del.file_name.c_str());
        ImGui::TextUnformatted("The disk file stays unchanged until Save Card.");
        if (ImGui::Button("Cancel")) del = DeleteSaveConfirmation{};
        ImGui::SameLine();
        if (ImGui::Button("Delete")) confirm_delete();
        if (!del.requested) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void draw(LauncherModel*, const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    if (!m.open) return;
    ImGui::OpenPopup("Memory Card Manager");
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImVec2 area(display.x - 24, display.y - 24);
    float s = ImGui::GetFontSize() / 16;
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(area.x, 620 * s), std::min(area.y, 330 * s)), area);
    ImGui::SetNextWindowSize(ImVec2(std::min(area.x, 1280 * s), std::min(area.y, 840 * s)), ImGuiCond_Appearing);
    bool open_flag = true;
    if (!ImGui::BeginPopupModal("Memory Card Manager", &open_flag, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        m.pending = PendingCardAction{kPendingCloseManager, 0, {}, nullptr, false};
        run_pending_card_action();
        return;
    }
    wrapped_text(theme.text, "Drag or copy saves between card drafts. Disk files change only when you choose Save Card.", 0);
    float line = ImGui::GetTextLineHeightWithSpacing();
    float canvas = std::max(70.0f, ImGui::GetContentRegionAvail().y - line - ImGui::GetStyle().ItemSpacing.y);
    ImGui::BeginChild("cards_canvas", ImVec2(0, canvas), false, ImGuiWindowFlags_HorizontalScrollbar);
    float g = ImGui::GetStyle().ItemSpacing.x;
    float total = std::max(560 * s + g, ImGui::GetContentRegionAvail().x);
    float pane_height = std::max(60.0f, ImGui::GetContentRegionAvail().y);
    float pane_width = (total - g) / 2;
    draw_card_pane(0, pane_width, pane_height, theme);
    ImGui::SameLine(0, g);
    draw_card_pane(1, pane_width, pane_height, theme);
    ImGui::EndChild();
    if (!m.status.empty()) {
        ImGui::TextUnformatted(m.status.c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m.status.c_str());
    }
    dialogs(theme);
    if (!m.open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace tolvane::card_manager_ui
