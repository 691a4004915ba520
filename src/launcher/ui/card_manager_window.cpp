/*
 * Draws the manager window anew on each frame from the shared g_card_manager, with no state of its
 * own. draw sets up the modal and the two panes; a pane's buttons either call an action at once or
 * arm a request in the manager, such as a save or delete confirmation. Later in the same frame
 * draw_details and dialogs read those requests and open the matching popups, so they have to run
 * after the panes and inside the manager's popup. Closing the window goes through
 * run_pending_card_action, which keeps it open while a draft is dirty.
 */
#include "launcher/ui/card_manager_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <exception>

#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/card_manager_actions.hpp"
#include "launcher/ui/card_service.hpp"
#include "launcher/ui/hosted_widgets.hpp"

namespace tolvane::card_manager_ui {
namespace {

// u8string yields UTF-8 whatever the platform's narrow encoding is, and its bytes are copied
// unchanged because ImGui takes UTF-8 text. An empty path gives an empty string, which the pane
// shows as "No card selected".
std::string file_name_of(const std::filesystem::path& path) {
    std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool selected_valid(const CardDraft& d) { return save_selected(d); }

// Matches the width ImGui gives an auto-sized button: the label without any "##" part, plus the
// frame padding on both sides. The wrapping below depends on this match.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Places the next of a row of buttons on the same line when it still fits.
void flow(bool first, float width, float limit) {
    // The first button starts the row wherever the cursor already is, so its width and limit go
    // unused.
    if (first) return;
    ImGui::SameLine();
    // The limit is a window-local x, like GetCursorPosX. After SameLine, NewLine just ends the
    // current row, so a wrapped button leaves no blank line.
    if (ImGui::GetCursorPosX() + width > limit) ImGui::NewLine();
}

// The rows the bottom buttons take at `width`, laid out left to right.
int button_rows(int card, float width) {
    // These must stay the same labels in the same order as the bottom buttons of draw_card_pane,
    // or the height reserved for them no longer fits the rows drawn.
    const char* labels[5] = {"Export", "Import", copy_label(card), "Delete", "Details"};
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    int rows = 1;
    float x = 0;
    for (const char* label : labels) {
        float w = button_width(label);
        // The first button of a row is never wrapped, even when wider than the pane. With width
        // 200, gap 8 and five buttons of 60, x runs 60, 128, 196; the fourth would reach 264, so
        // it starts row two and the result is 2.
        if (x > 0 && x + gap + w > width) {
            ++rows;
            x = 0;
        }
        x += (x > 0 ? gap : 0) + w;
    }
    return rows;
}

// Paints over a button already drawn at min; the three leading spaces in the "   Refresh" label
// leave room for it.
void draw_refresh_icon(const ImVec2& min) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float r = 0.27f * ImGui::GetFontSize();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 c(min.x + style.FramePadding.x + r, min.y + ImGui::GetFrameHeight() / 2);
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    // The arc sweeps 4.6 radians, about 264 degrees, which leaves the circle open on its left
    // side.
    draw->PathArcTo(c, r, -2.1f, 2.5f, 16);
    draw->PathStroke(col, 0, 1.5f);
    draw->AddTriangleFilled(ImVec2(c.x + r, c.y - r), ImVec2(c.x + r + 2, c.y + 1), ImVec2(c.x - 1, c.y - r), col);
}

// Scales a 16 by 16 pixel frame to 32 by 32 by drawing a 2 by 2 square per pixel. A save without
// frames gets the plain background square.
void draw_save_icon(const CardDraftSave& s) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    draw->AddRectFilled(p, ImVec2(p.x + 32, p.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
    if (!s.icon_frames.empty()) {
        const size_t count = s.icon_frames.size();
        const double period = count == 2 ? 0.32 : 0.22;
        // The frame follows from the global clock, so icons with equal frame counts move in step
        // and no per-save timer is needed. With three frames at 1.0 s, 1.0 / 0.22 floors to 4, and
        // 4 % 3 picks frame 1. The empty check above keeps the modulo from dividing by zero.
        const std::vector<uint32_t>& frame = s.icon_frames[size_t(std::floor(ImGui::GetTime() / period)) % count];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t c = frame[size_t(y * 16 + x)];
                // The top byte is alpha; a pixel with zero alpha is skipped so the background
                // shows through.
                if (c >> 24)
                    draw->AddRectFilled(ImVec2(p.x + float(2 * x), p.y + float(2 * y)),
                                        ImVec2(p.x + float(2 * x + 2), p.y + float(2 * y + 2)), c);
            }
    }
    // Draw-list calls do not move the layout cursor, so the space is claimed here.
    ImGui::Dummy(ImVec2(32, 32));
}

// Needs a valid selection, since d.selected is used as an index unchecked: the context menu sets
// it first, and the Delete button is enabled only with one. The draft's generation is stored with
// the index so that confirm_delete can tell whether the draft has changed since.
void arm_delete(int card) {
    CardManager& m = g_card_manager;
    const CardDraft& d = m.drafts[card];
    const CardDraftSave& s = d.saves[size_t(d.selected)];
    m.delete_confirmation = DeleteSaveConfirmation{true, false, card, uint64_t(d.selected), d.generation, s.file_name, s.title};
}

// Only records the request. A popup's ID depends on the scope it is opened in, and this is called
// from inside child windows and row menus, so draw_details opens the popup later from the
// manager's own scope.
void show_details(int card) {
    g_card_manager.details = true;
    g_card_manager.details_card = card;
}

void draw_saves_table(int card, const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    CardDraft& d = m.drafts[card];
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Leaves one text line below the table for the "No saves" hint, but keeps at least 90 pixels
    // for the list itself.
    const float height = std::max(90.0f, ImGui::GetContentRegionAvail().y - line);
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0, height))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
    ImGui::TableHeadersRow();
    const bool editable = draft_editable(d);
    // A row holds two text lines, title over file name, and is at least 36 pixels high so that the
    // 32-pixel icon fits.
    const float row_height = std::max(2 * line, 36.0f);
    for (size_t i = 0; i < d.saves.size(); ++i) {
        const CardDraftSave& s = d.saves[i];
        // The rows share the "##save" and "save_actions" names; the index keeps their IDs apart.
        ImGui::PushID(int(i));
        ImGui::TableNextRow(0, row_height);
        ImGui::TableSetColumnIndex(0);
        draw_save_icon(s);
        ImGui::TableSetColumnIndex(1);
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        const float cell_width = ImGui::GetContentRegionAvail().x;
        // The selectable has no visible label and covers the whole row; the texts are painted over
        // it further down. It must stay the last item before the drag source and the context menu,
        // because both attach to the item just submitted.
        if (ImGui::Selectable("##save", d.selected == int(i), ImGuiSelectableFlags_SpanAllColumns, ImVec2(0, row_height)))
            d.selected = int(i);
        if (editable && ImGui::BeginDragDropSource()) {
            // An index means something only for the draft state it was taken from, so the
            // generation travels with it.
            const CardSavePayload payload{card, uint64_t(i), d.generation};
            ImGui::SetDragDropPayload(kCardSavePayload, &payload, sizeof payload);
            wrapped_text(theme.text, s.title.c_str(), ImGui::GetCursorPosX() + 320);
            ImGui::Text("Copy %zu block(s)", size_t(s.blocks));
            ImGui::EndDragDropSource();
        }
        if (ImGui::BeginPopupContextItem("save_actions")) {
            // The menu's actions work on the card's selection, not on the row, so the clicked row
            // has to be selected before any of them runs.
            d.selected = int(i);
            if (ImGui::MenuItem(copy_label(card), nullptr, false, editable)) copy_selected(nullptr, card);
            if (ImGui::MenuItem("Export", nullptr, false, editable)) guarded([&] { request_export(card); });
            if (ImGui::MenuItem("Delete from draft", nullptr, false, editable)) arm_delete(card);
            if (ImGui::MenuItem("Details")) show_details(card);
            ImGui::EndPopup();
        }
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // The clip is intersected with the table's own, which keeps the texts out of the Blocks
        // column and stops a half-scrolled row from painting over the frozen header.
        draw->PushClipRect(cell, ImVec2(cell.x + cell_width, cell.y + row_height), true);
        draw->AddText(cell, ImGui::GetColorU32(ImGuiCol_Text), ellipsize_to_width(s.title.c_str(), cell_width).c_str());
        draw->AddText(ImVec2(cell.x, cell.y + line), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                      ellipsize_to_width(s.file_name.c_str(), cell_width).c_str());
        draw->PopClipRect();
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%d", int(s.blocks));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void drop_target(int card) {
    // The draft is tested first so that BeginDragDropTarget is not entered for a card that cannot
    // be edited; EndDragDropTarget is owed only after it returned true.
    if (!draft_editable(g_card_manager.drafts[card]) || !ImGui::BeginDragDropTarget()) return;
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kCardSavePayload))
        if (p->DataSize == int(sizeof(CardSavePayload))) {
            CardSavePayload payload;
            // The payload arrives as untyped bytes, so it is copied into a proper object instead
            // of being read through a cast pointer.
            std::memcpy(&payload, p->Data, sizeof payload);
            drop_save(card, payload);
        }
    ImGui::EndDragDropTarget();
}

void draw_backup_locations(LauncherModel* model, const LauncherTheme& theme) {
    if (!ImGui::CollapsingHeader("Backup locations (required before Save)")) return;
    CardManager& m = g_card_manager;
    wrapped_text(theme.text,
                 "Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing backup "
                 "versions are verified and reused.",
                 0);
    for (int slot = 0; slot < 2; ++slot) {
        // Both slots have a button with the same label; the slot number makes their IDs differ.
        ImGui::PushID(slot);
        // The folder is asked for again on each frame, so a new choice shows without any refresh.
        // A missing table, a missing function, null and an empty string all read as "Not
        // configured".
        const char* folder = m.table && m.table->get_backup_folder ? m.table->get_backup_folder(m.context, slot) : nullptr;
        char line[1100];
        std::snprintf(line, sizeof line, "%s: %s", slot == 0 ? "Primary" : "Secondary",
                      folder && *folder ? folder : "Not configured");
        wrapped_text(theme.text, line, 0);
        if (ImGui::Button("Choose backup folder")) guarded([&] { choose_backup_folder(model, slot); });
        ImGui::PopID();
    }
}

// The built-in browser serving a card-file request, stacked over the manager.
void host_builtin_browser(const LauncherTheme& theme) {
    // An embedded browser is drawn elsewhere, so only one that is not embedded gets this popup.
    if (!g_builtin_browser.open || g_builtin_browser.embedded) return;
    const char* id = "##card_picker_modal";
    // Opened from within the manager's modal, which is what stacks it on top instead of replacing
    // the manager.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        draw_builtin_browser(theme, true);
        ImGui::EndPopup();
    }
}

void draw_block_map(const CardDraft& d) {
    // The 42 is the fourteen gaps of 3 pixels between fifteen squares. A width of 342 gives (342 -
    // 42) / 15 = 20 per square; 600 would give 37.2 and is held at 22.
    float side = std::clamp((ImGui::GetContentRegionAvail().x - 42) / 15, 2.0f, 22.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    for (int i = 0; i < 15; ++i) {
        ImVec2 a(p.x + float(i) * (side + 3), p.y), b(a.x + side, a.y + side);
        draw->AddRectFilled(a, b, d.block_used[i] ? 0xFF82A03C : ImGui::GetColorU32(ImGuiCol_FrameBg), 3);
        // The map counts from 1 because block 0 of a PS1 card holds the directory and cannot hold
        // a save.
        if (ImGui::IsMouseHoveringRect(a, b)) ImGui::SetTooltip("Block %d: %s", i + 1, d.block_used[i] ? "Used" : "Free / deleted");
    }
    ImGui::Dummy(ImVec2(15 * (side + 3), side));
}

void draw_details(const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    if (!m.details) return;
    ImVec2 display = ImGui::GetIO().DisplaySize;
    // The size is set only on the frame that opens the popup, so the user can resize it
    // afterwards.
    if (!ImGui::IsPopupOpen("Save details")) {
        ImGui::OpenPopup("Save details");
        ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 40, 700.0f), std::min(display.y - 40, 570.0f)));
    }
    bool open = true;
    if (!ImGui::BeginPopupModal("Save details", &open)) {
        // The title bar's close button makes BeginPopupModal return false. The flag has to be
        // dropped here, or the next frame would find the popup closed and open it again.
        m.details = false;
        return;
    }
    const CardDraft& d = m.drafts[m.details_card];
    // The selection is read anew on each frame. If it is no longer valid, the popup stays up with
    // just its Close button.
    if (selected_valid(d)) {
        const CardDraftSave& s = d.saves[size_t(d.selected)];
        wrapped_text(theme.text, s.title.c_str(), 0);
        ImGui::Separator();
        ImGui::Text("Memory Card: %d", m.details_card + 1);
        std::string path = "Path: " + utf8(d.path);
        wrapped_text(theme.text, path.c_str(), 0);
        ImGui::Text("PS1 file: %s", s.file_name.c_str());
        ImGui::Text("Game ID: %s", s.game_id.c_str());
        ImGui::Text("Region: %s", s.region.c_str());
        ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(s.size), size_t(s.blocks), s.icon_frames.size());
        ImGui::Text("Structure: %s", d.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
        colored_text(theme.text_muted, "PS1 cards do not store per-save modification dates.");
        if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) wrapped_text(theme.text, s.raw_title.c_str(), 0);
    }
    if (ImGui::Button("Close") || !open) {
        // Both steps are needed: with the flag left set the popup would reopen on the next frame,
        // and with only the flag cleared it would not be closed properly.
        m.details = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

// Lays out one pane as a scrolling body above a block of buttons that stays in view. The actions
// called here may replace the draft's contents, but d refers to the manager's slot, so later lines
// read the new state.
void draw_card_pane(int card, float width, float height, const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    CardDraft& d = m.drafts[card];
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both panes use the same labels and child names; the card number separates them.
    ImGui::PushID(card);
    ImGui::BeginChild("card_pane", ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar);
    const float inner = ImGui::GetContentRegionAvail().x;
    // The body gets what the button rows leave: with 400 available, two rows of 24 and a padding
    // of 8 it is 400 - 48 - 16 = 336. The minimum of 1 matters because ImGui takes a child height
    // of zero or less as "use the remaining space".
    const float body = std::max(1.0f, ImGui::GetContentRegionAvail().y -
                                          float(button_rows(card, inner)) * ImGui::GetFrameHeightWithSpacing() -
                                          2 * style.WindowPadding.y);
    ImGui::BeginChild("card_body", ImVec2(0, body), false);
    ImGui::Text("Memory Card %d%s", card + 1, d.dirty ? "  * Unsaved changes" : "");
    const std::string name = file_name_of(d.path);
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted(ellipsize_to_width(name.empty() ? "No card selected" : name.c_str(), avail).c_str());
    // The path goes through "%s" so that a percent sign in it is not read as a format.
    if (ImGui::IsItemHovered() && !d.path.empty()) ImGui::SetTooltip("%s", utf8(d.path).c_str());
    const float limit = ImGui::GetCursorPosX() + avail;
    flow(true, 0, limit);
    // In a pane narrower than the label the button shrinks to the pane's width instead of running
    // past its edge.
    if (ImGui::Button("Open Card", ImVec2(std::min(button_width("Open Card"), avail), 0)))
        guarded([&] { request_open(card, nullptr); });
    flow(false, button_width("   Refresh"), limit);
    // Taken after flow has settled the row and before the button moves the cursor, so it is the
    // button's top left corner.
    const ImVec2 refresh_at = ImGui::GetCursorScreenPos();
    if (ImGui::Button("   Refresh", ImVec2(std::min(button_width("   Refresh"), avail), 0))) {
        m.pending = PendingCardAction{kPendingReread, card, d.path, nullptr, false};
        if (!d.dirty) run_pending_card_action();
    }
    hover_tooltip("Read the card again. No backup is created.");
    draw_refresh_icon(refresh_at);
    const bool editable = draft_editable(d);
    flow(false, button_width("Save Card"), limit);
    // Arms the confirmation with the present generation and writes nothing. The empty last field
    // means no Save As path, so the dialog names the card's own file.
    if (enabled_button("Save Card", ImVec2(std::min(button_width("Save Card"), avail), 0), d.dirty && editable && d.writable))
        m.save_confirmation = SaveCardConfirmation{true, false, card, d.generation, {}};
    flow(false, button_width("Save Card As"), limit);
    // Neither a change nor a writable file is required, since this writes to another path; it is
    // the way to save a card whose file is read-only.
    if (enabled_button("Save Card As", ImVec2(std::min(button_width("Save Card As"), avail), 0), editable))
        guarded([&] { request_save(card); });
    // The reason for an unavailable card replaces the whole view. A draft that is neither
    // unavailable nor loaded shows nothing below the buttons.
    if (!d.unavailable.empty()) {
        std::string line = "Unavailable: " + d.unavailable;
        wrapped_text(theme.text, line.c_str(), 0);
    } else if (d.loaded) {
        char line[96];
        std::snprintf(line, sizeof line, "%s | %d / 15 blocks free", d.formatted ? "Valid card" : "Damaged card", d.free_blocks);
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(d.formatted ? ImVec4(0.35f, 0.85f, 0.55f, 1) : ImVec4(1, 0.4f, 0.35f, 1), "%s", line);
        if (d.read_only) ImGui::TextDisabled("Disk file is read-only: use Save Card As.");
        for (const std::string& note : d.notes) ImGui::TextUnformatted(note.c_str());
        ImGui::PopTextWrapPos();
        draw_block_map(d);
        draw_saves_table(card, theme);
        if (d.saves.empty() && d.formatted) ImGui::TextDisabled("No saves. Drop a save from the other card here.");
    }
    ImGui::EndChild();
    // Must directly follow EndChild: the drop target attaches to the last item, which is then the
    // whole card body.
    drop_target(card);
    {
        // Export, copy and Delete need both a selected save and an editable card. Import needs no
        // selection, and Details needs no editable card, so a save on a damaged card can still be
        // inspected.
        const bool usable = selected_valid(d) && editable;
        // Built from the same width that button_rows was given, so the buttons wrap where the
        // reserved height expects them to.
        const float pane_limit = ImGui::GetCursorPosX() + inner;
        flow(true, 0, pane_limit);
        if (enabled_button("Export", ImVec2(std::min(button_width("Export"), inner), 0), usable))
            guarded([&] { request_export(card); });
        flow(false, button_width("Import"), pane_limit);
        if (enabled_button("Import", ImVec2(std::min(button_width("Import"), inner), 0), editable))
            guarded([&] { request_import(card); });
        const char* copy = copy_label(card);
        flow(false, button_width(copy), pane_limit);
        if (enabled_button(copy, ImVec2(std::min(button_width(copy), inner), 0), usable)) copy_selected(nullptr, card);
        flow(false, button_width("Delete"), pane_limit);
        if (enabled_button("Delete", ImVec2(std::min(button_width("Delete"), inner), 0), usable)) arm_delete(card);
        flow(false, button_width("Details"), pane_limit);
        if (enabled_button("Details", ImVec2(std::min(button_width("Details"), inner), 0), selected_valid(d)))
            show_details(card);
    }
    ImGui::EndChild();
    ImGui::PopID();
}

void dialogs(const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    SaveCardConfirmation& save = m.save_confirmation;
    // The opened flag limits OpenPopup to one call per request. It happens here, not at the
    // button, because the popup must be opened in the same ID scope as its BeginPopupModal.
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
        // A fresh value clears both flags; confirm_save clears the request too, so the check below
        // closes the popup after either button.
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
    PendingCardAction& pending = m.pending;
    bool asking = pending.kind != kPendingNone && (m.drafts[0].dirty || m.drafts[1].dirty) &&
                  pending.kind != kPendingOpenFile && pending.kind != kPendingReread;
    if ((asking || pending.question_opened) && !ImGui::IsPopupOpen("Unsaved card changes")) {
        if (asking) {
            ImGui::OpenPopup("Unsaved card changes");
            pending.question_opened = true;
            ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 32, 650.0f), 0));
        } else {
            pending.question_opened = false;
        }
    }
    if (ImGui::BeginPopupModal("Unsaved card changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // With both drafts dirty, run_pending_card_action points a waiting close at card 0 first,
        // and at card 1 once only that one is dirty.
        int card = pending.card;
        const CardDraft& d = m.drafts[card];
        ImGui::Text("Memory Card %d has unsaved changes.", card + 1);
        wrapped_text(theme.text, utf8(d.path).c_str(), 0);
        wrapped_text(theme.text, "Save the draft before closing or opening another card?", 0);
        if (ImGui::Button("Keep Editing")) answer_keep_editing();
        ImGui::SameLine();
        if (ImGui::Button("Discard Changes")) answer_discard_changes();
        ImGui::SameLine();
        // Saving in place needs a sound, writable card. Save As stays enabled because it does not
        // depend on the original file being writable.
        if (enabled_button("Save and Continue", ImVec2(0, 0), d.loaded && d.structure_ok && d.writable))
            answer_save_and_continue();
        if (ImGui::Button("Save As and Continue")) answer_save_as_and_continue();
        // An answer that settles the action leaves no pending kind and closes the question;
        // otherwise the popup stays, for instance to ask about the other card.
        if (pending.kind == kPendingNone) {
            pending.question_opened = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void draw(LauncherModel* model, const LauncherTheme& theme) {
    CardManager& m = g_card_manager;
    if (!m.open) return;
    // Repeated on each frame on purpose: ImGui keeps a popup already open, and one closed from its
    // title bar comes back while m.open is still set.
    ImGui::OpenPopup("Memory Card Manager");
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImVec2 area(display.x - 24, display.y - 24);
    // Sizes are given for a 16-pixel font and grow with it: at 24 pixels s is 1.5 and the
    // preferred width 1920, still capped by the display less its margin.
    float s = ImGui::GetFontSize() / 16;
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(area.x, 620 * s), std::min(area.y, 330 * s)), area);
    ImGui::SetNextWindowSize(ImVec2(std::min(area.x, 1280 * s), std::min(area.y, 840 * s)), ImGuiCond_Appearing);
    bool open_flag = true;
    if (!ImGui::BeginPopupModal("Memory Card Manager", &open_flag, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        // Reached when the title bar's close button was used. Clean drafts let the manager close;
        // a dirty one leaves m.open set, so the next frame shows the window again and dialogs asks
        // its question. EndPopup must not be called on this path.
        m.pending = PendingCardAction{kPendingCloseManager, 0, {}, nullptr, false};
        run_pending_card_action();
        return;
    }
    wrapped_text(theme.text, "Drag or copy saves between card drafts. Disk files change only when you choose Save Card.", 0);
    draw_backup_locations(model, theme);
    float line = ImGui::GetTextLineHeightWithSpacing();
    // Holds back one line and its spacing for the status text under the panes.
    float canvas = std::max(70.0f, ImGui::GetContentRegionAvail().y - line - ImGui::GetStyle().ItemSpacing.y);
    ImGui::BeginChild("cards_canvas", ImVec2(0, canvas), false, ImGuiWindowFlags_HorizontalScrollbar);
    float g = ImGui::GetStyle().ItemSpacing.x;
    // The panes do not shrink below a combined 560 scaled pixels; a narrower window scrolls
    // sideways. At scale 1 with a gap of 8, 1008 available pixels give two panes of 500.
    float total = std::max(560 * s + g, ImGui::GetContentRegionAvail().x);
    float pane_height = std::max(60.0f, ImGui::GetContentRegionAvail().y);
    float pane_width = (total - g) / 2;
    draw_card_pane(0, pane_width, pane_height, theme);
    ImGui::SameLine(0, g);
    draw_card_pane(1, pane_width, pane_height, theme);
    ImGui::EndChild();
    if (!m.status.empty()) {
        ImGui::TextUnformatted(ellipsize_to_width(m.status.c_str(), ImGui::GetContentRegionAvail().x).c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m.status.c_str());
    }
    draw_details(theme);
    dialogs(theme);
    host_builtin_browser(theme);
    // An answer given in this frame may have cleared m.open; the popup can be closed only from
    // inside its own Begin and End.
    if (!m.open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace tolvane::card_manager_ui
