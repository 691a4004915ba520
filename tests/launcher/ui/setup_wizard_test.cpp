// The first-run setup modal: its texts for the model's state, and its
// steps as drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_job.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/setup_wizard.hpp"
#include "launcher/ui/toolchain_page.hpp"

using namespace tolvane;

// The rows fix how loosely a name matches: case does not matter, a short name may stand inside a
// longer text ("my gba build"), and a null name gives the generic kind. "NES" stays generic
// although "SNES" contains it, so the Super Nintendo test must look for the longer word.
TEST(SetupWizard, ConsoleKindComesFromThePlatformName) {
    struct Case {
        const char* name;
        SetupConsole kind;
    } cases[] = {
        {"GAME BOY ADVANCE", kSetupGameBoyAdvance}, {"my gba build", kSetupGameBoyAdvance},
        {"PlayStation", kSetupPlayStation},         {"psx", kSetupPlayStation},
        {"Super Nintendo", kSetupSuperNintendo},    {"SNES", kSetupSuperNintendo},
        {"NES", kSetupGeneric},                     {nullptr, kSetupGeneric},
        {"PS1 / GBA", kSetupPlayStation},  // PlayStation is tested first
    };
    // The null row is labelled "(null)" so that a failure still tells which name went wrong.
    for (const Case& c : cases) EXPECT_EQ(setup_console_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

// Fixes the order in which the blocked reasons win. With ROM and BIOS both absent the ROM is named
// first, with a ROM set the BIOS is named, and a running job outranks the BIOS that is still not
// ready.
TEST(SetupWizard, GameBoyAdvanceWithNothingChosenNeedsBothDumps) {
    launcher_test::WorkingFolder folder("setup_gba");
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.build_tools_present = 1;
    d.bios_step = 1;
    auto model = launcher_test::hosted_model(nullptr, &d);
    SetupTexts header = setup_header_texts(model.get());
    EXPECT_EQ(header.title, "Setup required");
    EXPECT_EQ(header.explanation,
              "Harrowfen Test needs a Game Boy Advance BIOS dump and a playable ROM before you can launch. Pick both "
              "below (you must legally own these dumps).");
    // The label's wording follows the console kind, which is taken here from the model's platform
    // name as the modal's callers would have it, not from a constant.
    SetupBiosTexts bios = setup_bios_texts(setup_console_kind(model->platform_name));
    EXPECT_STREQ(bios.label, "1. GBA BIOS (required)");
    EXPECT_STREQ(bios.picker_title, "Select GBA BIOS (gba_bios.bin)");
    EXPECT_EQ(setup_continue_blocked_reason(model.get()), "Select a ROM first");
    model->has_content = 1;
    model->bios_ready = 0;
    EXPECT_EQ(setup_continue_blocked_reason(model.get()), "BIOS check required");
    // bios_ready is still 0 at this point, so the answer changes only because the job check comes
    // before the BIOS check.
    model->job_running = 1;
    EXPECT_EQ(setup_continue_blocked_reason(model.get()), "Wait for the current job to finish");
}

// bios_step is not set here, so the sentence names the ROM alone and turns singular: "your file"
// and "this dump" in place of "both" and "these dumps".
TEST(SetupWizard, WithoutABiosStepOnlyTheContentIsAskedFor) {
    launcher_test::WorkingFolder folder("setup_nobios");
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.build_tools_present = 1;
    d.title = "";
    auto model = launcher_test::hosted_model(nullptr, &d);
    // Emptied on the model as well as in the descriptor, so no title is left from either place and
    // the sentence has to open with "this game".
    model->title[0] = 0;
    EXPECT_EQ(setup_header_texts(model.get()).explanation,
              "this game needs a playable ROM before you can launch. Pick your file below (you must legally own this "
              "dump).");
}

// One model is walked through the states in turn: untouched flags give no update variant,
// installed together with available gives it, and the skip flag takes it away again while the
// other two stay set.
TEST(SetupWizard, TheUpdateVariantNeedsAnInstalledToolchainNotSkipped) {
    auto model = launcher_test::hosted_model(nullptr);
    EXPECT_FALSE(toolchain_update_variant(model.get()));
    model->toolchain_installed = 1;
    model->toolchain_update_available = 1;
    EXPECT_TRUE(toolchain_update_variant(model.get()));
    model->toolchain_update_skipped = 1;
    EXPECT_FALSE(toolchain_update_variant(model.get()));
}

// The extension is compared as a whole and without regard to case, yet quoted back as the user
// wrote it: "GAME.IMG" warns with ".IMG", while ".binx" does not count as ".bin". The same ".bin"
// path gives no warning for a Game Boy Advance.
TEST(SetupWizard, APlayStationTrackImageAsksForItsCueSheet) {
    struct Case {
        SetupConsole kind;
        const char* path;
        const char* extension;  // null: no warning
    } cases[] = {
        {kSetupPlayStation, "/discs/Game (Track 1).bin", ".bin"},
        {kSetupPlayStation, "/discs/GAME.IMG", ".IMG"},
        {kSetupPlayStation, "/discs/Game.cue", nullptr},
        {kSetupPlayStation, "/discs/Game.chd", nullptr},
        {kSetupPlayStation, "/discs.bin/Game", nullptr},  // the folder's dot is not the file's extension
        {kSetupPlayStation, "/discs/Game.binx", nullptr},
        {kSetupPlayStation, "", nullptr},
        {kSetupGameBoyAdvance, "/roms/game.bin", nullptr},
    };
    for (const Case& c : cases) {
        const std::string got = setup_track_image_warning(c.kind, c.path);
        // A row without an extension expects the empty string, which is how the function says that
        // there is nothing to warn about.
        const std::string expected =
            c.extension ? std::string("You picked a track image (") + c.extension +
                              "). Prefer the matching .cue in the same folder so multitrack discs are handled correctly."
                        : "";
        EXPECT_EQ(got, expected) << c.path;
    }
    // A null path is answered like the empty one in the table.
    EXPECT_EQ(setup_track_image_warning(kSetupPlayStation, nullptr), "");
}

namespace setup_page {

// Atomic because the job's callback raises it while the test polls the job, so the count stays
// well defined even when the callback runs on another thread.
std::atomic<int> g_prepared{0};
// Leaves both buffers untouched and reports success at once, so the job ends quickly and the
// counter is the only trace of the call.
int prepare(const char*, char*, uint64_t, char*, uint64_t) {
    ++g_prepared;
    return 1;
}
// Raised only by count_progress, which the modal calls while it draws; the tests reset it before
// use.
int g_progress_frames = 0;
void count_progress(LauncherModel*, const LauncherTheme&) { ++g_progress_frames; }

// A setup model of the disc console or of this game's, the modal open.
std::unique_ptr<LauncherModel> open_setup(bool psx, LauncherHostDescriptor d) {
    // The descriptor comes in by value, so the fields set here do not reach the caller's copy.
    // Pointers inside it, such as the disc list, still lead to the caller's data.
    d.build_tools_present = 1;
    if (psx) {
        d.platform_name = "PLAYSTATION";
        d.content_noun = "Disc";
    }
    auto m = launcher_test::hosted_model(nullptr, &d);
    m->setup_wizard_open = 1;
    return m;
}

} // namespace setup_page

// A disc set's step: the located count, each slot's path, expected name or
// none, and "Find other discs" only while some but not all are located.
TEST(SetupWizard, ADiscSetListsItsSlotsAndSearchesOnlyWhenPartlyLocated) {
    launcher_test::WorkingFolder folder("setup_discs");
    const LauncherTheme theme = launcher_theme_for("psx");
    // Owns the characters that the first row of the table points to, so it has to be declared
    // before the table and stay unchanged while the rows are used.
    const std::string one = folder.file("one.cue");
    launcher_test::write_text(one, "FILE \"one.bin\" BINARY\n");
    struct Case {
        const char* first;  // the first slot's path
        const char* located;
        bool searches;
    } cases[] = {{one.c_str(), "1 of 3 located", true}, {"/nowhere/one.cue", "0 of 3 located", false}};
    for (const Case& c : cases) {
        // Declared ahead of the model and the page inside the loop body, so the slots outlive both
        // in each round. Only the first slot's path can exist on disk, which is why the located
        // count is 1 or 0 of 3.
        const LauncherDiscSlot discs[3] = {
            {1, "Disc 1", c.first}, {2, "Disc 2", "/nowhere/two.cue"}, {3, "Disc 3", "/nowhere/three.cue"}};
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
        d.discs = discs;
        d.disc_count = 3;
        // The BIOS step takes number 1, which makes the disc step "2. Disc images (3)". The model
        // at the end of this test has no BIOS step, and its image step is number 1.
        d.bios_step = 1;
        auto m = setup_page::open_setup(true, d);
        test_support::HeadlessPage page([&] { draw_setup_wizard_modal(m.get(), theme); });
        const std::vector<std::string> text = page.text();
        // True when some drawn line contains the text, so an expected part does not have to be the
        // whole line.
        auto has = [&](const std::string& s) {
            return std::any_of(text.begin(), text.end(), [&](const std::string& l) { return l.find(s) != std::string::npos; });
        };
        EXPECT_TRUE(has("2. Disc images (3)")) << c.located;
        EXPECT_TRUE(has(c.located));
        EXPECT_TRUE(has("Disc 2 two.cue Browse"));    // a missing disc by the name to look for
        EXPECT_NE(has("Disc 1 one.cue Browse"), c.searches);  // a located one shows its path
        // The click must land in both rows, so the label is drawn even with 0 of 3 located.
        // Whether the press does something shows only in the job status checked next: some text
        // for 1 of 3, none for 0 of 3.
        ASSERT_TRUE(page.click("Find other discs"));
        EXPECT_EQ(m->job_status[0] != 0, c.searches) << c.located << ": " << m->job_status;
    }
    // One content file keeps the single image step.
    auto gba = setup_page::open_setup(false, launcher_test::hosted_descriptor(nullptr));
    test_support::HeadlessPage page([&] { draw_setup_wizard_modal(gba.get(), theme); });
    EXPECT_TRUE(page.shows("1. ROM image"));
    EXPECT_FALSE(page.shows("Disc images"));
}

// The generate step: its number, title, help and button by console and by
// the host's texts, absent once the build can generate.
TEST(SetupWizard, TheGenerateStepFollowsTheConsoleAndTheHostsTexts) {
    launcher_test::WorkingFolder folder("setup_generate");
    const LauncherTheme theme = launcher_theme_for("psx");
    // The number in the title counts the steps before it: BIOS and content make this one "3.",
    // content alone makes it "2.". The host's own title replaces only the words, so "Build from
    // your disc" is still drawn with "2." in front.
    struct Case {
        bool psx, bios_step, required;
        const char* title;
        const char* button;  // the test font draws "?" for an ellipsis
        const char* help;
        const char* host_title;
        const char* host_button;
    } cases[] = {
        {true, true, true, "3. Generate from disc", "Prepare disc?", "the local SDK", nullptr, nullptr},
        {false, false, true, "2. Convert raw dump (optional)", "Convert raw dump?", "raw dump that this game",
         nullptr, nullptr},
        {true, false, true, "2. Build from your disc", "Build it", "the local SDK", "Build from your disc",
         "Build it"},
        {true, true, false, nullptr, nullptr, nullptr, nullptr, nullptr},  // the build is ready: no step
    };
    for (const Case& c : cases) {
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
        d.bios_step = c.bios_step;
        d.build_required = c.required;
        // Set in each row, the last one included, so the step's absence there comes from
        // build_required being 0 and not from a host that cannot prepare a disc.
        d.prepare_disc = setup_page::prepare;
        d.raw_dump_step_title = c.host_title;
        d.generate_button_text = c.host_button;
        auto m = setup_page::open_setup(c.psx, d);
        test_support::HeadlessPage page([&] { draw_setup_wizard_modal(m.get(), theme); });
        // The row without a step has null texts, so it checks the default title and button for
        // absence and leaves before the null pointers would be used.
        if (!c.title) {
            EXPECT_FALSE(page.shows("Generate from disc"));
            EXPECT_FALSE(page.shows("Prepare disc"));
            continue;
        }
        EXPECT_TRUE(page.shows(c.title)) << c.title;
        EXPECT_TRUE(page.shows(c.button)) << c.title;
        EXPECT_TRUE(page.shows(c.help)) << c.title;
    }
}

// Where the step prepares the chosen content, its button waits for a
// readable content file; pressing it starts the job, which takes the
// modal's place in the same frame.
TEST(SetupWizard, GenerateWithTheChosenContentStartsTheJobInPlaceOfTheModal) {
    launcher_test::WorkingFolder folder("setup_generate_job");
    const LauncherTheme theme = launcher_theme_for("psx");
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.build_required = 1;
    d.prepare_disc = setup_page::prepare;
    d.host_persists_selections = 1;  // nothing written beside the test program
    auto m = setup_page::open_setup(true, d);
    // The pickers are global to the process. The copy is put back on the last line, so later tests
    // do not count their progress frames here.
    const SetupPickers saved = g_setup_pickers;
    g_setup_pickers.job_progress = setup_page::count_progress;
    setup_page::g_progress_frames = 0;
    setup_page::g_prepared = 0;
    {
        test_support::HeadlessPage page([&] { draw_setup_wizard_modal(m.get(), theme); });
        // The button is drawn and can be hit before anything is chosen, but the press starts
        // nothing: the progress count stays 0, and the final count of prepare calls would be 2 if
        // it had.
        ASSERT_TRUE(page.click("Prepare disc"));  // nothing chosen yet
        EXPECT_EQ(setup_page::g_progress_frames, 0);
        const std::string disc = folder.file("game.cue");
        // Only the cue sheet is written. The game.bin that it names does not exist, so a readable
        // content file is all the button waits for.
        launcher_test::write_text(disc, "FILE \"game.bin\" BINARY\n");
        launcher_model_set_content(m.get(), disc.c_str());
        ASSERT_TRUE(page.click("Prepare disc"));
    }
    EXPECT_GT(setup_page::g_progress_frames, 0);
    // Waits for the job with a limit: at most 200 rounds of 5 ms, about one second of sleeping, so
    // a job that hangs fails the check below instead of blocking the run.
    for (int i = 0; i < 200 && m->job_running; ++i) {
        launcher_model_poll_job(m.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(setup_page::g_prepared, 1);
    g_setup_pickers = saved;
}

// A single disc's note links to the dumping tool when the host gives its
// address; the other consoles have a one-line hint.
TEST(SetupWizard, TheDiscNoteLinksTheDumpingToolTheHostNames) {
    // The link needs both conditions: a PlayStation without an address shows the note alone, and a
    // Game Boy Advance shows its own hint without the link even though the address is set.
    launcher_test::WorkingFolder folder("setup_note");
    const LauncherTheme theme = launcher_theme_for("psx");
    struct Case {
        bool psx;
        const char* url;
        bool link;
        const char* note;
    } cases[] = {{true, "https://example.org/redumper", true, "Redump-formatted"},
                 {true, nullptr, false, "Redump-formatted"},
                 {false, "https://example.org/redumper", false, "Select your verified Game Boy Advance ROM"}};
    for (const Case& c : cases) {
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
        d.redumper_url = c.url;
        auto m = setup_page::open_setup(c.psx, d);
        test_support::HeadlessPage page([&] { draw_setup_wizard_modal(m.get(), theme); });
        EXPECT_TRUE(page.shows(c.note)) << c.note;
        EXPECT_EQ(page.shows("Open redumper"), c.link) << c.note;
    }
}

// The toolchain page: both versions or dashes, in the update variant's
// colour, the repository link, and the releases link with the zip block.
TEST(SetupWizard, TheToolchainPageShowsVersionsAndItsLinks) {
    launcher_test::WorkingFolder folder("setup_toolchain");
    const LauncherTheme theme = launcher_theme_for("gba");
    // update fills both the installed and the available flag of the model, and automatic says
    // whether the download is allowed. The third row has a newer version to show but no update
    // flag, which separates the text from the colour.
    struct Case {
        const char* installed;
        const char* latest;
        bool update, automatic;
        const char* versions;  // null: no versions line
    } cases[] = {
        {"", "", false, true, nullptr},
        {"v1.2", "v1.3", true, true, "Installed: v1.2 Latest: v1.3"},  // blanks read back as one
        {"", "v1.3", false, false, "Installed: ? Latest: v1.3"},      // the test font has no dash

    };
    for (const Case& c : cases) {
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
        d.toolchain_url = "https://example.org/toolchains";
        d.toolchain_releases_url = "https://example.org/toolchains/releases";
        auto m = setup_page::open_setup(false, d);
        m->toolchain_step = 1;
        m->setup_wizard_page = 0;
        launcher_copy_text(m->toolchain_installed_version, c.installed);
        launcher_copy_text(m->toolchain_latest_version, c.latest);
        m->toolchain_installed = c.update;
        m->toolchain_update_available = c.update;
        m->toolchain_download_allowed = c.automatic;
        test_support::HeadlessPage page([&] { draw_setup_wizard_modal(m.get(), theme); });
        const auto& lines = page.frames();
        // Points into the drawn lines, which keep the colours that plain text would lose. It is
        // valid only while those lines stay in place, so it is read before anything else is drawn.
        const test_support::DrawnLine* versions = nullptr;
        bool repository = false, releases = false;
        for (const auto& l : lines) {
            if (l.text.find("Installed:") != std::string::npos) versions = &l;
            repository = repository || l.text.find("Plenwick/ostrago-toolchains") != std::string::npos;
            releases = releases || l.text.find("Open ostrago-toolchains releases") != std::string::npos;
        }
        const std::string name = c.versions ? c.versions : "(none)";
        // Stops the test when the line is present or absent against expectation, so the checks
        // below run only for a line that exists.
        ASSERT_EQ(versions != nullptr, c.versions != nullptr) << name;
        if (versions) {
            EXPECT_EQ(versions->text, c.versions);
            // The theme colour is packed into ImGui's 32-bit form first, the form in which drawn
            // text carries its colour: warning for an update, success otherwise.
            EXPECT_EQ(versions->color_of("Installed"),
                      ImGui::ColorConvertFloat4ToU32(theme_color(c.update ? theme.warning : theme.success)));
        }
        EXPECT_TRUE(repository) << name;
        // The releases link belongs to the manual way: it appears only where the download is not
        // allowed.
        EXPECT_EQ(releases, !c.automatic) << name;
    }
}
