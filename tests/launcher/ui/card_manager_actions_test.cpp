// The card manager's Export, Import, Copy and drop actions over a fake card
// service, with their file requests served by a stand-in zenity or, without
// a desktop dialog, by the built-in browser.
#include "launcher/ui/card_manager_actions.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_dialog.hpp"
#include "fake_card_service.hpp"
#include "hosted_model.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/file_request.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/test_folder.hpp"

using namespace tolvane;
using namespace tolvane::card_manager_ui;
using launcher_test::FakeCardService;
namespace fs = std::filesystem;

namespace {

// Drives the card manager's actions against a fake service that records its requests, so the tests
// check what was asked and not the contents of card files. An action either calls the service at
// once or leaves a file request in g_pending_file_selection; serve() then supplies the dialog's
// answer, and the outcome shows in the recorded requests and in g_card_manager.status. Manager and
// browser state are global and are reset around each test. Member order matters: zenity is built
// from dir, and service outlives the model that points to it.
struct CardActions : ::testing::Test {
    FakeCardService service;
    std::unique_ptr<LauncherModel> model = launcher_test::hosted_model(nullptr);
    fs::path dir = test_support::fresh_test_folder("card_actions");
    test_support::FakeDialogProgram zenity{dir};

    void SetUp() override {
        set_dialogs_enabled(true);
        card_manager_reset();
        g_builtin_browser = BuiltinBrowserState{};
        // The manager reaches the service through this pointer, so it has to be in place before
        // card_manager_open.
        model->card_manager = &service.table;
        std::strcpy(model->settings.memcard_path[0], "cards/one.mcd");
        std::strcpy(model->settings.memcard_path[1], "cards/two.mcd");
        service.fill(0, 3);
        // Set before the manager opens, so its draft takes up 7; the export and copy tests expect
        // that number in their requests.
        service.cards[0].snapshot.generation = 7;
        card_manager_open(model.get());
        // Drops whatever opening the manager recorded, so a test can count from 0. Both lists are
        // cleared together because they are read by the same index.
        service.requests.clear();
        service.request_paths.clear();
    }
    void TearDown() override {
        card_manager_reset();
        g_builtin_browser = BuiltinBrowserState{};
        // A picker failure noted in one test would otherwise carry over to the next.
        g_native_picker_failed = false;
    }
    CardDraft& draft(int card) { return g_card_manager.drafts[card]; }
    // Serves the waiting card-file request with the stand-in's answer.
    void serve(const std::string& answer, int status) {
        // The answer must be ready before the request is served. Status 0 means that a path was
        // chosen and 1 that the dialog was cancelled, as with zenity's exit codes.
        zenity.answer(answer, status);
        serve_file_selection(model.get());
    }
};

} // namespace

TEST_F(CardActions, ExportAsksForAnMcsBesideTheCardAndExportsTheSaveSelectedWhenAsking) {
    draft(0).selected = 1;
    request_export(0);
    ASSERT_TRUE(g_pending_file_selection.pending);
    // Mode 2 is an export here; the tests below show 3 for an import and 0 for opening a card.
    EXPECT_EQ(g_pending_file_selection.mode, 2);
    // The folder comes from the card's own path, cards/one.mcd, and the file name from the
    // selected save.
    EXPECT_EQ(g_pending_file_selection.start_path, fs::path("cards/BESLES-00000.mcs"));
    // The selection moves while the dialog is pending; the export keeps the asked one.
    draft(0).selected = 2;
    const std::string target = (dir / "out.mcs").string();
    serve(target, 0);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].op, kCardExportSave);
    EXPECT_EQ(service.requests[0].card, 0);
    EXPECT_EQ(service.requests[0].save_index, 1u);
    EXPECT_EQ(service.requests[0].expected_generation, 7u);
    EXPECT_EQ(service.request_paths[0], target);
    EXPECT_EQ(g_card_manager.status, "MCS exported. No card changed and no backup created.");
    // The recorded arguments are separated by newlines, so a pattern that ends in one also checks
    // where the argument ends.
    const std::string args = zenity.args();
    EXPECT_NE(args.find("--save\n--confirm-overwrite\n"), std::string::npos) << args;
    EXPECT_NE(args.find("Export PS1 save"), std::string::npos) << args;
    EXPECT_NE(args.find("--filename=cards/BESLES-00000.mcs\n"), std::string::npos) << args;
    EXPECT_NE(args.find("*.mcs"), std::string::npos) << args;
}

TEST_F(CardActions, ExportWithoutASelectionAsksNothing) {
    draft(0).selected = -1;
    request_export(0);
    EXPECT_FALSE(g_pending_file_selection.pending);
}

TEST_F(CardActions, ImportStartsInTheCardsFolderAndACancelChangesNothing) {
    request_import(1);
    ASSERT_TRUE(g_pending_file_selection.pending);
    EXPECT_EQ(g_pending_file_selection.mode, 3);
    EXPECT_EQ(g_pending_file_selection.start_path, fs::path("cards"));
    // The cancel has to clear the pending request as well, or the import asked for next would be
    // refused as a second one.
    serve("", 1);
    EXPECT_TRUE(service.requests.empty());
    EXPECT_TRUE(g_card_manager.status.empty());
    EXPECT_FALSE(g_pending_file_selection.pending);

    request_import(1);
    const std::string save = (dir / "in.mcs").string();
    serve(save, 0);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].op, kCardImportSave);
    EXPECT_EQ(service.requests[0].card, 1);
    EXPECT_EQ(service.request_paths[0], save);
    EXPECT_EQ(g_card_manager.status, "Save imported into the draft. Use Save Card to write changes.");
    // An import changes the draft and not the card file, so the draft counts as unsaved until Save
    // Card.
    EXPECT_TRUE(draft(1).dirty);
    EXPECT_EQ(zenity.args().find("--save"), std::string::npos) << "an import opens an existing file";
}

TEST_F(CardActions, AServiceFailureOnTheChosenFileBecomesTheStatus) {
    request_import(0);
    // Set after the request, so choosing the file goes normally and the failure comes from the
    // service, whose text is shown unchanged.
    service.fail_with = "Not a single-save file";
    serve((dir / "bad.mcs").string(), 0);
    EXPECT_EQ(g_card_manager.status, "Not a single-save file");
}

TEST_F(CardActions, APathLongerThanTheDialogTakesIsRefusedNotCut) {
    request_import(0);
    // The letters alone exceed the picker's limit by 10. A shortened path could name another file,
    // so nothing may reach the service.
    serve("/" + std::string(kPickerResultSize + 10, 'a') + ".mcs", 0);
    EXPECT_TRUE(service.requests.empty());
    EXPECT_EQ(g_card_manager.status, "That path is too long for the file dialog. No card was changed.");
}

TEST_F(CardActions, CopyToALoadedCardCopiesAtOnce) {
    draft(0).selected = 2;
    // Card 1 is already loaded, so no file has to be chosen and the request is there as soon as
    // the call returns.
    copy_selected(model.get(), 0);
    ASSERT_EQ(service.requests.size(), 1u);
    const CardServiceRequest& r = service.requests[0];
    EXPECT_EQ(r.op, kCardCopySave);
    EXPECT_EQ(r.card, 0);
    EXPECT_EQ(r.target_card, 1);
    EXPECT_EQ(r.save_index, 2u);
    EXPECT_EQ(r.expected_generation, 7u);
    EXPECT_EQ(g_card_manager.status, "Save copied to the other card draft. Use Save Card to write it.");
    EXPECT_TRUE(draft(1).dirty) << "both drafts are refreshed after the copy";
    // Card indexes start at 0 and labels at 1, and the label names the other card: index 0 gives
    // Card 2.
    EXPECT_STREQ(copy_label(0), "Copy to Card 2");
    EXPECT_STREQ(copy_label(1), "Copy to Card 1");
}

TEST_F(CardActions, CopyToAnEmptySlotOpensACardFirstAndACancelCopiesNothing) {
    service.cards[1].snapshot.loaded = 0;
    // The draft holds its own loaded flag, so it is changed along with the service's snapshot to
    // keep the two in agreement.
    draft(1).loaded = false;
    draft(0).selected = 1;
    copy_selected(model.get(), 0);
    ASSERT_TRUE(g_pending_file_selection.pending);
    EXPECT_EQ(g_pending_file_selection.mode, 0);
    EXPECT_EQ(g_pending_file_selection.start_path, fs::path("cards/two.mcd"));
    serve("", 1);
    EXPECT_TRUE(service.requests.empty());

    copy_selected(model.get(), 0);
    const std::string card = (dir / "new.mcd").string();
    serve(card, 0);
    // One answer leads to two requests in a fixed order: the card is opened in slot 1, then the
    // waiting copy from card 0 goes into it.
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.requests[0].op, kCardOpen);
    EXPECT_EQ(service.requests[0].card, 1);
    EXPECT_EQ(service.request_paths[0], card);
    EXPECT_EQ(service.requests[1].op, kCardCopySave);
    EXPECT_EQ(service.requests[1].save_index, 1u);
    EXPECT_EQ(service.requests[1].target_card, 1);
    EXPECT_EQ(g_card_manager.status, "Save copied to the other card draft. Use Save Card to write it.");
    EXPECT_NE(zenity.args().find("Open Card"), std::string::npos);
}

TEST_F(CardActions, ACardThatFailsToOpenDropsTheWaitingCopy) {
    service.cards[1].snapshot.loaded = 0;
    draft(1).loaded = false;
    draft(0).selected = 0;
    copy_selected(model.get(), 0);
    // Makes the open itself fail. The copy has no target then, so the count below stays at 1 where
    // a success gives 2.
    service.fail_with = "Cannot read that card";
    serve((dir / "broken.mcd").string(), 0);
    ASSERT_EQ(service.requests.size(), 1u) << "the open only";
    EXPECT_EQ(service.requests[0].op, kCardOpen);
    EXPECT_EQ(g_card_manager.status, "Cannot read that card");
}

TEST_F(CardActions, ASecondRequestWhileOneWaitsIsShownNotQueued) {
    service.cards[1].snapshot.loaded = 0;
    draft(1).loaded = false;
    draft(0).selected = 0;
    request_import(0);
    // Slot 1 is empty, so this copy needs a file selection too, and the import already holds the
    // single pending place.
    copy_selected(model.get(), 0);
    EXPECT_EQ(g_card_manager.status, "A file selection is already pending");
    EXPECT_EQ(g_pending_file_selection.mode, 3) << "the first request is kept";
}

TEST_F(CardActions, DropsCopyWithThePayloadsGenerationOnlyOntoAnEditableCard) {
    // The payload holds source card, save index and generation. Its 5 differs from the draft's 7
    // on purpose, to show that the payload's number is the one sent.
    drop_save(1, CardSavePayload{0, 2, 5});
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].op, kCardCopySave);
    EXPECT_EQ(service.requests[0].card, 0);
    EXPECT_EQ(service.requests[0].target_card, 1);
    EXPECT_EQ(service.requests[0].save_index, 2u);
    EXPECT_EQ(service.requests[0].expected_generation, 5u);
    draft(1).structure_ok = false;
    drop_save(1, CardSavePayload{0, 1, 5});
    EXPECT_EQ(service.requests.size(), 1u) << "a card with a broken structure takes no drop";
}

TEST_F(CardActions, WithoutADesktopDialogTheBuiltInBrowserServesTheExport) {
    set_dialogs_enabled(false);
    fs::create_directories(dir / "cards");
    std::strcpy(model->settings.memcard_path[0], (dir / "cards" / "one.mcd").c_str());
    // The card path changed after SetUp opened the manager, so it is opened again to take up the
    // new one, and the record is cleared once more.
    card_manager_reset();
    card_manager_open(model.get());
    service.requests.clear();
    service.request_paths.clear();
    draft(0).selected = 0;
    request_export(0);
    // Here this call returns with the browser open and no answer yet; the export reaches the
    // service when complete_file_request runs below.
    serve_file_selection(model.get());
    ASSERT_TRUE(g_builtin_browser.open);
    EXPECT_EQ(g_builtin_browser.kind, kFileRequestSave);
    EXPECT_EQ(g_builtin_browser.title, "Export PS1 save");
    EXPECT_EQ(fs::path(g_builtin_browser.name), dir / "cards" / "BESLES-00000.mcs");
    EXPECT_EQ(fs::path(g_builtin_browser.folder), dir / "cards");
    complete_file_request(g_builtin_browser.name);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].op, kCardExportSave);
    EXPECT_EQ(fs::path(service.request_paths[0]), dir / "cards" / "BESLES-00000.mcs");
    set_dialogs_enabled(true);
}

TEST_F(CardActions, ClosingTheLauncherWithADirtyCardWaitsForTheQuestion) {
    EXPECT_FALSE(close_waits_for_cards());
    draft(1).dirty = true;
    // The manager is closed first, so the check that follows shows that an unsaved card brings its
    // window back to ask.
    g_card_manager.open = false;
    EXPECT_TRUE(close_waits_for_cards());
    EXPECT_TRUE(g_card_manager.open);
    EXPECT_EQ(g_card_manager.pending.kind, kPendingCloseLauncher);
    EXPECT_EQ(g_card_manager.pending.card, 1);
    // The launcher may not quit while the question is unanswered, so this flag stays false.
    EXPECT_FALSE(g_card_manager.quit_after_close);
}
