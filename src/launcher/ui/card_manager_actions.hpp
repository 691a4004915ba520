#pragma once
// What the memory-card manager's buttons, menus, drops and dialogs do to the
// card drafts. Every action turns a thrown error into the manager's status
// line; nothing reaches a card image until a save is confirmed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/file_dialog.hpp"
#include "launcher/core/launcher_model.hpp"
#include "launcher/ui/card_service.hpp"

namespace tolvane::card_manager_ui {

// The drag payload "PS1_CARD_SAVE"; a drop is taken only at exactly this size.
struct CardSavePayload {
    int32_t card;
    uint64_t save_index;
    uint64_t generation;
};
constexpr const char* kCardSavePayload = "PS1_CARD_SAVE";

// Runs an action; a thrown error becomes the status line.
void guarded(const std::function<void()>& action);
// "Copy to Card 2" on card 1's pane, "Copy to Card 1" on card 2's.
const char* copy_label(int card);
bool save_selected(const CardDraft& draft);
// Loaded with valid block chains and directory: editing needs both.
bool draft_editable(const CardDraft& draft);

// The four card-file requests, served between frames by serve_file_selection.
void request_open(int card, std::function<void()> continuation);
void request_save(int card);
void request_import(int card);
void request_export(int card);
void copy_selected(LauncherModel* model, int card);
// A "PS1_CARD_SAVE" payload dropped on a card's body.
void drop_save(int card, const CardSavePayload& payload);
void choose_backup_folder(LauncherModel* model, int slot);

// "Save" in the save confirmation: writes the card unless its draft changed
// since the confirmation was armed. Clears the request either way.
void confirm_save();
// "Delete" in the delete confirmation, with the same stale-draft check.
void confirm_delete();
// The answers to the unsaved-changes question of a pending card action.
// Asked to close the launcher: while a card draft is dirty the close waits,
// the manager opens and the unsaved-changes question follows (true).
bool close_waits_for_cards();
void answer_keep_editing();
void answer_discard_changes();
void answer_save_and_continue();
void answer_save_as_and_continue();

// The card-file dialog of one request mode (0 "Open Card", 1 "Save Card As",
// 2 "Export PS1 save", 3 "Import PS1 save"): its kind, title and filter.
struct CardFileDialog {
    DialogKind kind;
    const char* title;
    DialogFilter filter;                // the desktop dialog's choices, the first shown
    std::vector<std::string> patterns;  // the built-in browser's: the first choice's
};
CardFileDialog card_file_dialog(int32_t mode);
// Carries out the waiting card-file request with the desktop dialog; without
// one, the built-in browser serves it in the manager's later frames. Errors
// become the status line and change no card.
void serve_file_selection(LauncherModel* model);

} // namespace tolvane::card_manager_ui
