// The first-run setup modal's texts for the model's state.
#include <gtest/gtest.h>

#include "hosted_model.hpp"
#include "launcher/ui/setup_wizard.hpp"
#include "launcher/ui/toolchain_page.hpp"

using namespace tolvane;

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
    for (const Case& c : cases) EXPECT_EQ(setup_console_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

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
    SetupBiosTexts bios = setup_bios_texts(setup_console_kind(model->platform_name));
    EXPECT_STREQ(bios.label, "1. GBA BIOS (required)");
    EXPECT_STREQ(bios.picker_title, "Select GBA BIOS (gba_bios.bin)");
    EXPECT_EQ(setup_continue_blocked_reason(model.get()), "Select a ROM first");
    model->has_content = 1;
    model->bios_ready = 0;
    EXPECT_EQ(setup_continue_blocked_reason(model.get()), "BIOS check required");
    model->job_running = 1;
    EXPECT_EQ(setup_continue_blocked_reason(model.get()), "Wait for the current job to finish");
}

TEST(SetupWizard, WithoutABiosStepOnlyTheContentIsAskedFor) {
    launcher_test::WorkingFolder folder("setup_nobios");
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.build_tools_present = 1;
    d.title = "";
    auto model = launcher_test::hosted_model(nullptr, &d);
    model->title[0] = 0;
    EXPECT_EQ(setup_header_texts(model.get()).explanation,
              "this game needs a playable ROM before you can launch. Pick your file below (you must legally own this "
              "dump).");
}

TEST(SetupWizard, TheUpdateVariantNeedsAnInstalledToolchainNotSkipped) {
    auto model = launcher_test::hosted_model(nullptr);
    EXPECT_FALSE(toolchain_update_variant(model.get()));
    model->toolchain_installed = 1;
    model->toolchain_update_available = 1;
    EXPECT_TRUE(toolchain_update_variant(model.get()));
    model->toolchain_update_skipped = 1;
    EXPECT_FALSE(toolchain_update_variant(model.get()));
}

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
        const std::string expected =
            c.extension ? std::string("You picked a track image (") + c.extension +
                              "). Prefer the matching .cue in the same folder so multitrack discs are handled correctly."
                        : "";
        EXPECT_EQ(got, expected) << c.path;
    }
    EXPECT_EQ(setup_track_image_warning(kSetupPlayStation, nullptr), "");
}
