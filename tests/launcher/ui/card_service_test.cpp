// The memory-card drafts over a host card service.
#include <gtest/gtest.h>

#include "fake_card_service.hpp"
#include "hosted_model.hpp"
#include "launcher/ui/card_manager_window.hpp"

using namespace tolvane;
using launcher_test::FakeCardService;

namespace {

// The card manager's state sits in the global g_card_manager, so the fixture resets it before and
// after a test to keep drafts and requests from leaking into the next one. SetUp then points the
// model at the fake's table. A test may still replace an entry of service.table before it opens
// the manager.
struct CardManagerTest : ::testing::Test {
    FakeCardService service;
    std::unique_ptr<LauncherModel> model = launcher_test::hosted_model(nullptr);
    void SetUp() override {
        card_manager_reset();
        model->card_manager = &service.table;
        std::strcpy(model->settings.memcard_path[0], "cards/one.mcd");
        std::strcpy(model->settings.memcard_path[1], "cards/two.mcd");
    }
    // TearDown runs before the fixture's members are destroyed, so a reset that destroys the
    // instance still finds a living service to call.
    void TearDown() override { card_manager_reset(); }
    // Gives a reference into the global state, so a check reads the draft as the latest call left
    // it.
    CardDraft& draft(int card) { return g_card_manager.drafts[card]; }
};

} // namespace

// Opening creates one service instance and sends one request per slot, slot 0 first. A second open
// is a no-op, which is why created stays at 1.
TEST_F(CardManagerTest, OpeningLoadsBothSlotsFromTheirPaths) {
    card_manager_open(model.get());
    EXPECT_TRUE(g_card_manager.open);
    // Asserted rather than expected, because the next lines index into the list.
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.request_paths[0], "cards/one.mcd");
    EXPECT_EQ(service.requests[1].card, 1);
    EXPECT_EQ(draft(0).path, "cards/one.mcd");
    EXPECT_TRUE(draft(1).loaded);
    card_manager_open(model.get());  // already open: nothing more
    EXPECT_EQ(service.created, 1);
}

TEST_F(CardManagerTest, AFailedOpenShowsTheErrorInThePane) {
    // A terminator in the first byte makes slot 1's path the empty string, while slot 0 keeps
    // cards/one.mcd.
    model->settings.memcard_path[1][0] = 0;
    // The service refuses slot 2, whose path is empty.
    service.table.perform = [](void* c, const CardServiceRequest* r, char* error, uint64_t size) -> int32_t {
        // The lambda captures nothing; the fake comes back through the instance pointer c.
        auto& f = *static_cast<FakeCardService*>(c);
        f.requests.push_back(*r);
        // Cards count from 0 in requests and from 1 in texts for the player, so index 1 is slot 2.
        if (r->card == 1) {
            // This text has to turn up twice: as the manager's status and as the reason held in
            // that slot's draft. Returning 0 is what marks the request as failed.
            std::snprintf(error, size, "No card image chosen");
            return 0;
        }
        f.cards[0].snapshot.loaded = 1;
        return 1;
    };
    card_manager_open(model.get());
    // One refused slot does not keep the manager closed; the failure stays with draft 1 and draft
    // 0 remains usable.
    EXPECT_TRUE(g_card_manager.open);
    EXPECT_EQ(g_card_manager.status, "No card image chosen");
    EXPECT_EQ(draft(1).unavailable, "No card image chosen");
    EXPECT_TRUE(draft(0).loaded);
    EXPECT_TRUE(draft(0).unavailable.empty());
    EXPECT_EQ(draft(1).path, "");
}

TEST_F(CardManagerTest, ServiceThatCannotStartKeepsTheManagerClosed) {
    // A null instance means the service could not start. Opening must then stop with a status text
    // and not go on to load the slots.
    service.table.create = []() -> void* { return nullptr; };
    card_manager_open(model.get());
    EXPECT_FALSE(g_card_manager.open);
    EXPECT_EQ(g_card_manager.status, "Cannot create card service");
    model->game_running = 1;
    // Creation works again here, so the running game is what keeps the manager closed this time.
    service.table.create = []() -> void* { return FakeCardService::current; };
    card_manager_open(model.get());
    EXPECT_FALSE(g_card_manager.open) << "never while a game runs";
}

TEST_F(CardManagerTest, WithoutAnInstanceEveryOperationSaysSo) {
    try {
        // Nothing was opened, so there is no instance to send the request to. The call reports
        // that by throwing, where save_card_draft returns false and sets the status.
        card_service_perform(kCardDiscard, 0, 0, 0, "", true, kCurrentGeneration);
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No card service");
    }
}

TEST_F(CardManagerTest, RefreshCopiesTheSnapshotAndDropsAStaleSelection) {
    service.fill(0, 5, 2);
    // 0x4001 has bits 0 and 14 set, so blocks 0 and 14 are used. With 13 free blocks that adds up
    // to 15, and index 14 is the last.
    service.cards[0].snapshot.used_mask = 0x4001;
    service.cards[0].snapshot.free_blocks = 13;
    service.cards[0].snapshot.note = "";
    card_manager_open(model.get());
    ASSERT_EQ(draft(0).saves.size(), 5u);
    EXPECT_EQ(draft(0).saves[2].title, "Save 2");
    ASSERT_EQ(draft(0).saves[0].icon_frames.size(), 2u);
    EXPECT_EQ(draft(0).saves[0].icon_frames[0].size(), 256u);
    EXPECT_TRUE(draft(0).block_used[0]);
    EXPECT_TRUE(draft(0).block_used[14]);
    EXPECT_FALSE(draft(0).block_used[1]);
    EXPECT_TRUE(draft(0).notes.empty()) << "an empty note adds none";

    // Index 4 is valid among five saves but lies past the end once the card reports three, so the
    // refresh must fall back to -1. Index 1 still fits in three and survives the second refresh.
    draft(0).selected = 4;
    service.fill(0, 3);
    // The import matters here just as a request that succeeds, because that makes the drafts copy
    // the snapshots again.
    card_service_perform(kCardImportSave, 0, 0, 0, "in.mcs", false, kCurrentGeneration);
    EXPECT_EQ(draft(0).selected, -1);
    draft(0).selected = 1;
    service.cards[0].snapshot.note = "One note";
    card_service_perform(kCardImportSave, 0, 0, 0, "in.mcs", false, kCurrentGeneration);
    EXPECT_EQ(draft(0).selected, 1);
    ASSERT_EQ(draft(0).notes.size(), 1u);
    EXPECT_EQ(draft(0).notes[0], "One note");
}

TEST_F(CardManagerTest, TooManyIconFramesAreCutToTheThreeTheRecordHolds) {
    // Nine frames are asked for where a record has room for three; the draft must not follow the
    // count past them.
    service.fill(0, 1, 9);
    card_manager_open(model.get());
    ASSERT_EQ(draft(0).saves.size(), 1u);
    EXPECT_EQ(draft(0).saves[0].icon_frames.size(), 3u);
}

TEST_F(CardManagerTest, ACardWithoutAReportKeepsItsOldView) {
    service.fill(1, 2);
    card_manager_open(model.get());
    ASSERT_EQ(draft(1).saves.size(), 2u);
    // With no report for card 1, the emptied service data must not reach its draft. The two saves
    // still listed show that the old view was kept and not cleared.
    service.cards[1].report = false;
    service.fill(1, 0);
    card_service_perform(kCardCopySave, 0, 0, 1, "", false, kCurrentGeneration);
    EXPECT_EQ(draft(1).saves.size(), 2u);
}

TEST_F(CardManagerTest, FailuresLeaveTheDraftsAndCurrentGenerationIsFilledIn) {
    // Set before opening, so that the draft has picked up 41 by the time kCurrentGeneration is
    // replaced with the draft's own number.
    service.cards[0].snapshot.generation = 41;
    card_manager_open(model.get());
    // Drops the requests made by opening, so that index 0 below is the delete.
    service.requests.clear();
    card_service_perform(kCardDeleteSave, 0, 3, 0, "", true, kCurrentGeneration);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].expected_generation, 41u);
    EXPECT_EQ(service.requests[0].save_index, 3u);
    EXPECT_EQ(service.requests[0].confirmed, 1u);
    EXPECT_TRUE(draft(0).dirty);
    service.fail_with = "Card is busy";
    // A failed save returns false and leaves the draft dirty, so the unsaved changes still count
    // as unsaved and the save can be tried again.
    EXPECT_FALSE(save_card_draft(0, ""));
    EXPECT_EQ(g_card_manager.status, "Card is busy");
    EXPECT_TRUE(draft(0).dirty);
    service.fail_with.clear();
    EXPECT_TRUE(save_card_draft(0, ""));
    EXPECT_EQ(g_card_manager.status, "Memory Card 1 saved. Backups verified.");
    EXPECT_EQ(service.requests.back().op, kCardSave);
    // The path picks the operation: an empty one saves in place with kCardSave, any other becomes
    // kCardSaveAs and is passed on.
    EXPECT_TRUE(save_card_draft(1, "new.mcd"));
    EXPECT_EQ(service.requests.back().op, kCardSaveAs);
    EXPECT_EQ(service.request_paths.back(), "new.mcd");
}

TEST_F(CardManagerTest, ClosingWithTwoDirtyDraftsAsksForEachInTurn) {
    card_manager_open(model.get());
    service.cards[0].snapshot.dirty = service.cards[1].snapshot.dirty = 1;
    // Drafts learn of a dirty snapshot when a request succeeds. This one names card 1 but
    // refreshes both drafts, so card 0 is found dirty too.
    card_service_perform(kCardImportSave, 1, 0, 0, "x.mcs", false, kCurrentGeneration);
    g_card_manager.pending.kind = kPendingCloseLauncher;
    // The pending action looks for a dirty draft, stores its index in pending.card and stops
    // there. It goes through once no dirty draft is left: first card 0, then card 1, then the
    // close.
    run_pending_card_action();
    EXPECT_EQ(g_card_manager.pending.card, 0);
    EXPECT_TRUE(g_card_manager.open);
    // Without this discard the next run would stop at card 0 again.
    card_service_perform(kCardDiscard, 0, 0, 0, "", true, kCurrentGeneration);
    run_pending_card_action();
    EXPECT_EQ(g_card_manager.pending.card, 1);
    card_service_perform(kCardDiscard, 1, 0, 0, "", true, kCurrentGeneration);
    run_pending_card_action();
    EXPECT_EQ(g_card_manager.pending.kind, kPendingNone);
    EXPECT_FALSE(g_card_manager.open);
    EXPECT_TRUE(g_card_manager.quit_after_close);
}

TEST_F(CardManagerTest, AFailedOpenActionDropsItsContinuation) {
    card_manager_open(model.get());
    bool ran = false;
    g_card_manager.pending.kind = kPendingOpenFile;
    g_card_manager.pending.card = 1;
    g_card_manager.pending.path = "missing.mcd";
    g_card_manager.pending.continuation = [&] { ran = true; };
    service.fail_with = "Cannot read missing.mcd";
    run_pending_card_action();
    EXPECT_FALSE(ran);
    EXPECT_EQ(g_card_manager.status, "Cannot read missing.mcd");
    EXPECT_EQ(g_card_manager.pending.kind, kPendingNone);
    service.fail_with.clear();
    // The failed run cleared the pending kind, so the action has to be set up again before it can
    // succeed and call its continuation.
    g_card_manager.pending.kind = kPendingOpenFile;
    g_card_manager.pending.continuation = [&] { ran = true; };
    run_pending_card_action();
    EXPECT_TRUE(ran);
}

TEST_F(CardManagerTest, ResetDestroysTheInstanceAndEmptiesTheDrafts) {
    service.fill(0, 2);
    card_manager_open(model.get());
    // TearDown resets once more after this, so a reset must also cope with having no instance.
    card_manager_reset();
    EXPECT_EQ(service.destroyed, 1);
    EXPECT_FALSE(g_card_manager.open);
    EXPECT_TRUE(draft(0).saves.empty());
    EXPECT_EQ(draft(0).selected, -1);
}

TEST_F(CardManagerTest, DiscardingAnswersTheQuestionForEachDirtyCard) {
    card_manager_open(model.get());
    service.cards[1].snapshot.dirty = 1;
    card_service_perform(kCardImportSave, 1, 0, 0, "x.mcs", false, kCurrentGeneration);
    // The action starts with card 0, but just card 1 is dirty, so running it moves the question to
    // card 1.
    g_card_manager.pending = PendingCardAction{kPendingCloseManager, 0, {}, nullptr, false};
    run_pending_card_action();
    EXPECT_EQ(g_card_manager.pending.card, 1);
    card_manager_ui::answer_keep_editing();
    EXPECT_EQ(g_card_manager.pending.kind, kPendingNone);
    EXPECT_TRUE(g_card_manager.open) << "Keep Editing leaves the manager open";
    // Keep Editing dropped the whole action while the draft stayed dirty, so closing must be
    // requested afresh and asks about card 1 again.
    g_card_manager.pending = PendingCardAction{kPendingCloseManager, 0, {}, nullptr, false};
    run_pending_card_action();
    // The answer discards the card in question and then resumes the close by itself; no further
    // run_pending_card_action is needed.
    card_manager_ui::answer_discard_changes();
    EXPECT_EQ(service.requests.back().op, kCardDiscard);
    EXPECT_EQ(service.requests.back().card, 1);
    EXPECT_FALSE(g_card_manager.open);
    EXPECT_FALSE(g_card_manager.quit_after_close);
}

TEST_F(CardManagerTest, AStaleConfirmationIsRefusedAndWritesNothing) {
    card_manager_open(model.get());
    card_service_perform(kCardImportSave, 0, 0, 0, "a.mcs", false, kCurrentGeneration);
    // The confirmation remembers the generation it was opened for. The import after it moves the
    // draft on, so the two no longer match when the player confirms.
    g_card_manager.save_confirmation = SaveCardConfirmation{true, true, 0, draft(0).generation, {}};
    card_service_perform(kCardImportSave, 0, 0, 0, "b.mcs", false, kCurrentGeneration);
    // An unchanged request count proves that the refusal came before the service was called.
    size_t before = service.requests.size();
    card_manager_ui::confirm_save();
    EXPECT_EQ(service.requests.size(), before);
    EXPECT_EQ(g_card_manager.status, "Draft changed after confirmation was opened; review and save again.");
    EXPECT_FALSE(g_card_manager.save_confirmation.requested);

    draft(0).selected = 0;
    service.fill(0, 1);
    card_service_perform(kCardImportSave, 0, 0, 0, "c.mcs", false, kCurrentGeneration);
    // One generation behind the draft, which stands for a delete question opened before the latest
    // change.
    g_card_manager.delete_confirmation = DeleteSaveConfirmation{true, true, 0, 0, draft(0).generation - 1, "F", "T"};
    before = service.requests.size();
    card_manager_ui::confirm_delete();
    EXPECT_EQ(service.requests.size(), before);
    EXPECT_EQ(g_card_manager.status, "Save selection changed; select it again");

    // Built from the current generation, the same confirmation goes through, and its empty path
    // makes it a plain kCardSave.
    g_card_manager.save_confirmation = SaveCardConfirmation{true, true, 0, draft(0).generation, {}};
    card_manager_ui::confirm_save();
    EXPECT_EQ(service.requests.back().op, kCardSave);
    EXPECT_EQ(g_card_manager.status, "Memory Card 1 saved. Backups verified.");
}
