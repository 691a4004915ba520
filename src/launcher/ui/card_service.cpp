/*
 * Keeps the manager's two card drafts in step with a card service reached through a function table
 * and an opaque context. card_manager_open creates the context and opens both configured cards;
 * later operations go through card_service_perform, which throws on failure and otherwise rebuilds
 * both drafts from the service's snapshots. The drafts are therefore copies for display, and
 * changes to a card are made by the service. Closing the manager leaves the context alive until
 * card_manager_reset destroys it.
 */
#include "launcher/ui/card_service.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tolvane {

CardManager g_card_manager;

namespace {

// Null becomes an empty path. The char8_t string makes the path read the bytes as UTF-8 instead of
// the platform's narrow encoding.
std::filesystem::path utf8_path(const char* text) {
    const char* t = text ? text : "";
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(t)));
}

std::string path_utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string text_of(const char* text) { return text ? text : ""; }

// Builds the draft aside and swaps it in, so a failure while reading leaves
// the old view.
void refresh_card(int32_t card) {
    CardManager& m = g_card_manager;
    const CardSnapshot* s = m.table->get_card(m.context, card);
    // Without a snapshot the previous draft stays as it was.
    if (!s) return;
    CardDraft& old = m.drafts[card];
    CardDraft d;
    d.path = utf8_path(s->path);
    d.read_only = s->writable == 0;
    d.unavailable = text_of(s->unavailable);
    d.loaded = s->loaded != 0;
    d.formatted = s->formatted != 0;
    d.structure_ok = s->structure_ok != 0;
    d.writable = s->writable != 0;
    d.dirty = s->dirty != 0;
    d.free_blocks = s->free_blocks;
    d.generation = s->generation;
    // Bit i stands for the block shown as i + 1: a mask of 5 marks blocks 1 and 3 as used.
    for (int i = 0; i < 15; ++i) d.block_used[i] = (s->used_mask >> i) & 1;
    if (s->note && *s->note) d.notes.push_back(s->note);
    for (uint64_t i = 0; s->saves && i < s->save_count; ++i) {
        const CardSnapshotSave& in = s->saves[i];
        CardDraftSave out;
        out.file_name = text_of(in.file_name);
        out.title = text_of(in.title);
        out.region = text_of(in.region);
        out.game_id = text_of(in.game_id);
        out.raw_title = text_of(in.raw_title);
        out.size = in.size;
        out.blocks = in.blocks;
        // A report of more frames than the record holds is cut to the three it has.
        uint32_t frames = std::min<uint32_t>(in.icon_frames, 3);
        // A frame is 256 packed pixels, 16 rows of 16, which is the size draw_save_icon indexes
        // without a check.
        for (uint32_t f = 0; f < frames; ++f) out.icon_frames.emplace_back(in.icons[f], in.icons[f] + 256);
        d.saves.push_back(std::move(out));
    }
    // The selection is kept by position, not by save. With four saves left, index 3 stays and
    // index 4 becomes -1.
    d.selected = old.selected >= 0 && size_t(old.selected) >= d.saves.size() ? -1 : old.selected;
    old = std::move(d);
}

void fail_open(int32_t card, const std::filesystem::path& path, const std::string& error) {
    CardManager& m = g_card_manager;
    m.status = error;
    // A card that is already loaded stays on view with its own path; the error and the failed path
    // go into the draft only when there is nothing to lose.
    if (!m.drafts[card].loaded) {
        m.drafts[card].unavailable = error;
        m.drafts[card].path = path;
    }
}

} // namespace

void card_service_perform(int32_t op, int32_t card, uint64_t save_index, int32_t target_card,
                          const std::filesystem::path& path, bool confirmed, uint64_t expected_generation) {
    CardManager& m = g_card_manager;
    if (!m.table || !m.context) throw std::runtime_error("No card service");
    // Must outlive the perform call, because the request holds a pointer into it.
    std::string path_text = path_utf8(path);
    CardServiceRequest request{};
    request.op = op;
    request.card = card;
    request.target_card = target_card;
    request.confirmed = confirmed ? 1 : 0;
    request.save_index = save_index;
    // kCurrentGeneration is replaced by the draft's own number when the card index is valid; other
    // values go through unchanged, so the caller can name the state it expects.
    request.expected_generation =
        expected_generation == kCurrentGeneration && card >= 0 && card < 2 ? m.drafts[card].generation
                                                                           : expected_generation;
    request.path = path_text.c_str();
    char error[1024] = {};
    if (!m.table->perform(m.context, &request, error, sizeof error)) {
        // Ends the text even if the service filled the whole buffer.
        error[sizeof error - 1] = 0;
        throw std::runtime_error(error);
    }
    // Both cards are reread because an operation can name a second, target card.
    refresh_card(0);
    refresh_card(1);
}

// Turns a failure into the status line and false. It sends the draft's present generation, so a
// caller acting on an earlier confirmation has to compare generations first.
bool save_card_draft(int32_t card, const std::filesystem::path& save_as_path) {
    CardManager& m = g_card_manager;
    try {
        card_service_perform(save_as_path.empty() ? kCardSave : kCardSaveAs, card, 0, 0, save_as_path, true,
                             kCurrentGeneration);
    } catch (const std::exception& e) {
        m.status = e.what();
        return false;
    }
    m.status = "Memory Card " + std::to_string(card + 1) + " saved. Backups verified.";
    return true;
}

void run_pending_card_action() {
    CardManager& m = g_card_manager;
    PendingCardAction& a = m.pending;
    if (a.kind == kPendingCloseManager || a.kind == kPendingCloseLauncher) {
        if (!m.drafts[0].dirty && !m.drafts[1].dirty) {
            m.quit_after_close = a.kind == kPendingCloseLauncher;
            m.open = false;
            m.details = false;
            a.kind = kPendingNone;
        } else {
            // The action stays pending and points at the first dirty card, which is the one the
            // question names.
            a.card = m.drafts[0].dirty ? 0 : 1;
        }
        return;
    }
    if (a.kind != kPendingOpenFile && a.kind != kPendingReread) return;
    // Copied out because the pending slot is cleared before the continuation runs; that order lets
    // the continuation queue an action of its own. A failed open drops it.
    std::function<void()> continuation = a.continuation;
    int32_t card = a.card;
    std::filesystem::path path = a.path;
    try {
        card_service_perform(kCardOpen, card, 0, 0, path, false, kCurrentGeneration);
    } catch (const std::exception& e) {
        fail_open(card, path, e.what());
        a.kind = kPendingNone;
        a.continuation = nullptr;
        return;
    }
    a.kind = kPendingNone;
    a.continuation = nullptr;
    // refresh_card carries the old position over, which would pick an unrelated save on the new
    // card.
    m.drafts[card].selected = -1;
    if (continuation) continuation();
}

void card_manager_reset() {
    CardManager& m = g_card_manager;
    // The context has to be destroyed through its own table, so this comes before both pointers
    // are cleared.
    if (m.table && m.context) m.table->destroy(m.context);
    m.table = nullptr;
    m.context = nullptr;
    m.drafts[0] = CardDraft{};
    m.drafts[1] = CardDraft{};
    m.status.clear();
    m.details = m.open = m.quit_after_close = false;
    m.save_confirmation = SaveCardConfirmation{};
    m.delete_confirmation = DeleteSaveConfirmation{};
    m.pending = PendingCardAction{};
}

void card_manager_open(LauncherModel* model) {
    CardManager& m = g_card_manager;
    if (!model || !model->card_manager || model->card_manager->version != 1 || m.open || model->game_running) return;
    m.quit_after_close = false;
    m.status.clear();
    m.details = false;
    // Destroys the context left from the last time the manager was open, before a new one takes
    // its place. The reset also clears the status, so the error below must be set after it.
    card_manager_reset();
    const LauncherCardServiceTable* table = model->card_manager;
    void* context = table->create ? table->create() : nullptr;
    if (!context) {
        m.status = "Cannot create card service";
        return;
    }
    m.table = table;
    m.context = context;
    for (int32_t card = 0; card < 2; ++card) {
        std::filesystem::path path = utf8_path(model->settings.memcard_path[card]);
        // One card failing does not keep the other from opening. If both fail, the status shows
        // the second error while each pane keeps its own.
        try {
            card_service_perform(kCardOpen, card, 0, 0, path, false, kCurrentGeneration);
            m.drafts[card].selected = -1;
        } catch (const std::exception& e) {
            fail_open(card, path, e.what());
        }
    }
    m.open = true;
}

} // namespace tolvane
