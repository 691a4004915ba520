/*
 * Carries out the card manager's actions on the two card drafts in g_card_manager. Most actions
 * ask first: a request function queues a file selection, a pending action or a confirmation, and a
 * later call serves or answers it before card_service_perform or save_card_draft does the work.
 * Where a draft could change in between, its generation number is noted at the start and passed on
 * or compared at the end. Failures thrown inside guarded end up as text in the status line.
 */
#include "launcher/ui/card_manager_actions.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/file_request.hpp"

namespace tolvane::card_manager_ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCopied = "Save copied to the other card draft. Use Save Card to write it.";

// u8string gives UTF-8 on every platform, while string() follows the platform's own narrow
// encoding. The bytes are copied one by one because char8_t text does not convert to std::string.
std::string utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The reverse of utf8: building from a u8string tells the path that the bytes are UTF-8 rather
// than the platform's narrow encoding.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The success text comes after the service call, so an exception skips it. Both callers wrap this
// in guarded, which shows the exception's text instead.
void copy_save(int card, uint64_t index, int target, uint64_t generation) {
    card_service_perform(kCardCopySave, card, index, target, "", false, generation);
    g_card_manager.status = kCopied;
}

// Puts `path` into a text field of the browser when it fits whole.
void prefill(char* field, const std::string& path) {
    if (path.size() < kBrowserFieldSize) std::snprintf(field, kBrowserFieldSize, "%s", path.c_str());
}

} // namespace

// Catches what derives from std::exception and shows its text as the status; anything else thrown
// passes through.
void guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        g_card_manager.status = e.what();
    }
}

const char* copy_label(int card) { return card == 0 ? "Copy to Card 2" : "Copy to Card 1"; }

// A negative index means no selection. The upper bound also rejects an index left over from a
// longer list of saves.
bool save_selected(const CardDraft& d) { return d.selected >= 0 && size_t(d.selected) < d.saves.size(); }

bool draft_editable(const CardDraft& d) { return d.loaded && d.structure_ok; }

// Choosing a file only parks the opening as the pending action. A clean draft runs it at once; a
// draft with changes leaves it waiting for one of the answer functions. The continuation travels
// with the pending action for work that needs the opened card.
void request_open(int card, std::function<void()> continuation) {
    request_file_selection(0, g_card_manager.drafts[card].path,
                           [card, continuation = std::move(continuation)](const fs::path& chosen) {
                               CardManager& m = g_card_manager;
                               m.pending = PendingCardAction{kPendingOpenFile, card, chosen, continuation, false};
                               if (!m.drafts[card].dirty) run_pending_card_action();
                           });
}

void request_save(int card) {
    request_file_selection(1, g_card_manager.drafts[card].path, [card](const fs::path& chosen) {
        CardManager& m = g_card_manager;
        // The generation is read when the path is chosen, not when the dialog was requested, so
        // confirm_save detects changes made from here on.
        m.save_confirmation = SaveCardConfirmation{true, false, card, m.drafts[card].generation, chosen};
    });
}

void request_import(int card) {
    request_file_selection(3, g_card_manager.drafts[card].path.parent_path(), [card](const fs::path& chosen) {
        card_service_perform(kCardImportSave, card, 0, 0, chosen, false, kCurrentGeneration);
        g_card_manager.status = "Save imported into the draft. Use Save Card to write changes.";
    });
}

void request_export(int card) {
    const CardDraft& d = g_card_manager.drafts[card];
    if (!save_selected(d)) return;
    // Copied by value for the callback, because the selection and the draft can change before a
    // path is chosen.
    const uint64_t index = uint64_t(d.selected), generation = d.generation;
    // For a card at "/cards/a.mcd" and a save named "SAVE1" the suggestion is "/cards/SAVE1.mcs".
    const fs::path start = d.path.parent_path() / utf8_path(d.saves[index].file_name + ".mcs");
    request_file_selection(2, start, [card, index, generation](const fs::path& chosen) {
        card_service_perform(kCardExportSave, card, index, 0, chosen, false, generation);
        g_card_manager.status = "MCS exported. No card changed and no backup created.";
    });
}

void copy_selected(LauncherModel*, int card) {
    guarded([&] {
        const CardDraft& d = g_card_manager.drafts[card];
        if (!save_selected(d)) return;
        // Swaps the two slots: 0 gives 1 and 1 gives 0.
        const int target = 1 - card;
        const uint64_t index = uint64_t(d.selected), generation = d.generation;
        if (g_card_manager.drafts[target].loaded) return copy_save(card, index, target, generation);
        // The empty slot gets a card first; the copy follows once it opened.
        request_open(target, [=] { guarded([=] { copy_save(card, index, target, generation); }); });
    });
}

// The payload names the source card and save, while `card` is the slot dropped on, which must be
// loaded and structurally sound.
void drop_save(int card, const CardSavePayload& payload) {
    if (!draft_editable(g_card_manager.drafts[card])) return;
    guarded([&] { copy_save(payload.card, payload.save_index, card, payload.generation); });
}

void choose_backup_folder(LauncherModel* model, int slot) {
    pick_folder(model, "Memory card backup folder", [slot](const char* folder) {
        // Null means no folder was picked, so the backup setting is not touched.
        if (!folder) return;
        guarded([&] {
            card_service_perform(slot == 0 ? kCardSetPrimaryBackup : kCardSetSecondaryBackup, 0, 0, 0,
                                 utf8_path(folder), false, kCurrentGeneration);
        });
    });
}

void confirm_save() {
    CardManager& m = g_card_manager;
    SaveCardConfirmation& c = m.save_confirmation;
    if (!c.requested) return;
    // If the question was opened at generation 7 and the draft is now at 8, nothing is written.
    // The confirmation is cleared either way, so another attempt needs a new one.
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
    guarded([&] {
        // Thrown rather than written to the status directly, so it skips the deletion and the
        // success text and reaches the user as a service failure would. The reset below stands
        // outside the guard and runs in either case.
        if (c.generation != m.drafts[c.card].generation) throw std::runtime_error("Save selection changed; select it again");
        card_service_perform(kCardDeleteSave, c.card, c.save_index, 0, "", true, c.generation);
        m.status = "Save removed from the draft. Use Save Card to write changes.";
    });
    c = DeleteSaveConfirmation{};
}

// Returns false when neither draft has changes, so closing can go ahead. Otherwise the close
// becomes the pending action, replacing one that was waiting, and true tells the caller to hold
// off.
bool close_waits_for_cards() {
    CardManager& m = g_card_manager;
    if (!m.drafts[0].dirty && !m.drafts[1].dirty) return false;
    m.pending = PendingCardAction{kPendingCloseLauncher, 0, {}, nullptr, false};
    m.open = true;
    run_pending_card_action();
    return true;
}

void answer_keep_editing() { g_card_manager.pending = PendingCardAction{}; }

void answer_discard_changes() {
    CardManager& m = g_card_manager;
    int card = m.pending.card;
    try {
        card_service_perform(kCardDiscard, card, 0, 0, "", true, kCurrentGeneration);
    } catch (const std::exception& e) {
        m.status = e.what();
        // A failed discard stops here, before the pending action could run over changes that are
        // still in the draft.
        return;
    }
    // The index referred to the draft as it was before the discard, so it is dropped before
    // anything else runs.
    m.drafts[card].selected = -1;
    run_pending_card_action();
}

void answer_save_and_continue() {
    // The pending action runs only after a save that reports success.
    if (save_card_draft(g_card_manager.pending.card, "")) run_pending_card_action();
}

void answer_save_as_and_continue() {
    // Noted now because the pending action may be a different one by the time a path is chosen.
    const int card = g_card_manager.pending.card;
    guarded([&] {
        request_file_selection(1, g_card_manager.drafts[card].path, [card](const fs::path& chosen) {
            if (save_card_draft(card, chosen)) run_pending_card_action();
        });
    });
}

// Modes 2 and 3 export and import a single save, 1 saves a card, and other values open one. The
// endings appear twice because the built-in browser tests one ending per pattern and would read
// "*.mcd;*.mcr" as a single long one.
CardFileDialog card_file_dialog(int32_t mode) {
    const std::pair<std::string, std::string> all("All files", "*.*");
    if (mode == 2 || mode == 3)
        return {mode == 2 ? DialogKind::save : DialogKind::open, mode == 2 ? "Export PS1 save" : "Import PS1 save",
                {{"PS1 single saves", "*.mcs"}, all}, {"*.mcs"}};
    return {mode == 1 ? DialogKind::save : DialogKind::open, mode == 1 ? "Save Card As" : "Open Card",
            {{"PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"}, all}, {"*.mcd", "*.mcr", "*.mc", "*.srm"}};
}

void serve_file_selection(LauncherModel* model) {
    PendingFileSelection p;
    if (!take_file_selection(&p)) return;
    CardFileDialog dialog = card_file_dialog(p.mode);
    // The guard wraps the callback here, so the request functions' callbacks can let exceptions
    // out whichever dialog served them.
    auto deliver = [callback = std::move(p.callback)](const fs::path& chosen) {
        if (callback) guarded([&] { callback(chosen); });
    };
    const std::string start = utf8(p.start_path);
    if (dialogs_available()) {
        DialogAnswer answer = run_file_dialog(dialog.kind, dialog.title, dialog.filter, start, kPickerResultSize - 1);
        switch (answer.result) {
        case DialogResult::chosen: return deliver(utf8_path(answer.path));
        case DialogResult::cancelled: return;
        case DialogResult::too_long:
            // A cut path could name another card.
            g_card_manager.status = "That path is too long for the file dialog. No card was changed.";
            return;
        // Only a failed dialog goes on to the built-in browser; a choice, a cancel or an overlong
        // path is final.
        case DialogResult::failed: g_native_picker_failed = true; break;
        }
    }
    const bool save = dialog.kind == DialogKind::save;
    FileRequest request;
    request.kind = save ? kFileRequestSave : kFileRequestOpen;
    request.title = dialog.title;
    request.patterns = dialog.patterns;
    request.description = dialog.filter.front().first;
    request.start_path = start;
    request.callback = [deliver](const char* path) {
        // Cancel arrives as null and is dropped, so the requester's callback does not run.
        if (path) deliver(utf8_path(path));
    };
    open_builtin_browser(model, std::move(request));
    // A suggested name (an export's save name) starts in the name field.
    const fs::path folder = p.start_path.parent_path();
    std::error_code ec;
    // The browser skipped a start path that does not exist and may show another folder, so both
    // fields are set here, after the opening that resets them. For a new "/cards/SAVE1.mcs" the
    // folder becomes "/cards" and the name the full path. An existing file was already filled in.
    if (save && p.start_path.has_filename() && fs::is_directory(folder, ec) &&
        !fs::exists(p.start_path, ec)) {
        prefill(g_builtin_browser.folder, utf8(folder));
        prefill(g_builtin_browser.name, start);
    }
}

} // namespace tolvane::card_manager_ui
