// The SYSTEM page's BIOS row: the picker it opens and the value it shows.
#include "launcher/ui/system_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_dialog.hpp"
#include "hosted_model.hpp"
#include "headless_page.hpp"
#include "imgui_frame.hpp"
#include "launcher/ui/file_request.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// The fake dialog program stands in for zenity: answer() sets the path it prints and its exit code
// before the picker runs, and args() gives back the arguments it received afterwards. The case
// runs twice on one model, first with a choice and then with a cancel, so the second half can show
// that the path stored by the first survives.
TEST(SystemPage, BiosPickerAsksForTheGbaBiosAmongBinAndRomFiles) {
    set_dialogs_enabled(true);
    // The flag is a global that outlives a test, so a failure recorded elsewhere must not decide
    // how this picker behaves.
    g_native_picker_failed = false;
    const fs::path dir = test_support::fresh_test_folder("system_page");
    test_support::FakeDialogProgram zenity(dir);
    const fs::path bios = dir / "gba_bios.bin";
    // The contents are plainly no BIOS, yet the path is expected in the settings below: this
    // covers taking over the chosen path, not judging the image.
    std::ofstream(bios) << "not a retail dump";
    auto model = launcher_test::hosted_model(nullptr);
    EXPECT_STREQ(bios_picker_title(model.get()), "Select Game Boy Advance BIOS (gba_bios.bin)");

    zenity.answer(bios.string(), 0);
    request_bios_picker(model.get(), bios_picker_title(model.get()), false);
    const std::string args = zenity.args();
    // The newline belongs to the searched text: it ends the argument, so a title or filter with
    // anything after it would not match.
    EXPECT_NE(args.find("--title=Select Game Boy Advance BIOS (gba_bios.bin)\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--file-filter=BIOS image (.bin .rom) | *.bin *.rom\n"), std::string::npos) << args;
    EXPECT_EQ(std::string(model->settings.bios_path), bios.string());

    zenity.answer("", 1);  // Cancel
    // Without a title the picker falls back to its general one. Exit code 1 with no output is a
    // cancel, and the path from the first request must still stand.
    request_bios_picker(model.get(), nullptr, false);
    EXPECT_NE(zenity.args().find("--title=Select BIOS file\n"), std::string::npos) << zenity.args();
    EXPECT_EQ(std::string(model->settings.bios_path), bios.string()) << "cancel changes nothing";
}

TEST(SystemPage, ALongBiosPathKeepsItsTailAfterAnEllipsis) {
    // Measuring text needs a current ImGui context with a font, so the frame has to exist before
    // fit_bios_value or CalcTextSize is called.
    test_support::ImGuiFrame frame;
    const LauncherTheme theme = launcher_theme_for("gba");
    const std::string path = "/home/player/" + std::string(120, 'd') + "/gba_bios.bin";
    const std::string shown = fit_bios_value(path.c_str(), 500, 96, theme);
    // The three bytes are the ellipsis in UTF-8. rfind with position 0 looks only at the start of
    // the string, so a result of 0 means the text begins with it.
    EXPECT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u) << shown;
    EXPECT_TRUE(shown.ends_with("/gba_bios.bin")) << shown;
    // Of the 500 units, 96 and the small spacing are taken, so the value gets 404 less that
    // spacing.
    EXPECT_LE(ImGui::CalcTextSize(shown.c_str()).x, 500 - 96 - theme.spacing_s);
    // A value that already fits comes back unchanged, with no ellipsis.
    EXPECT_EQ(fit_bios_value("Retail GBA BIOS required", 500, 96, theme), "Retail GBA BIOS required");
    // However narrow the row, the value keeps 50 units.
    const std::string narrow = fit_bios_value(path.c_str(), 60, 96, theme);
    // Here 60 - 96 is negative, so the minimum width applies. More than 30 units shows that part
    // of the path is still there and not just the ellipsis.
    EXPECT_GT(ImGui::CalcTextSize(narrow.c_str()).x, 30) << narrow;
    EXPECT_LE(ImGui::CalcTextSize(narrow.c_str()).x, 50);
}

// A host that names its BIOS files gets its own patterns in the picker.
TEST(SystemPage, BiosPickerUsesTheHostsPatterns) {
    set_dialogs_enabled(true);
    g_native_picker_failed = false;
    const fs::path dir = test_support::fresh_test_folder("system_page_patterns");
    test_support::FakeDialogProgram zenity(dir);
    static const char* const kPatterns[] = {"scph*.bin", nullptr, "*.BIN"};
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.platform_name = "PLAYSTATION";
    d.bios_patterns = kPatterns;
    // The count includes the null entry, which the filter must skip and not take as the end:
    // "*.BIN" behind it still has to appear.
    d.bios_pattern_count = 3;
    auto model = launcher_test::hosted_model(nullptr, &d);
    zenity.answer("", 1);
    request_bios_picker(model.get(), nullptr, false);
    EXPECT_NE(zenity.args().find("--file-filter=BIOS image | scph*.bin *.BIN\n"), std::string::npos) << zenity.args();
}

// The section needs only a non-null callback to offer the FMV build; no expectation reads this
// result.
int pgo(const char*, char*, uint64_t, char*, uint64_t, LauncherJobProgress, void*) { return 1; }

// The PlayStation section: its header, the open BIOS and, where the host
// builds an optimised program, the FMV optimisation with why it waits.
TEST(SystemPage, PlayStationSectionOffersTheOpenBiosAndTheFmvBuild) {
    launcher_test::WorkingFolder folder("system_page_psx");
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.platform_name = "PLAYSTATION";
    d.bios_step = 1;
    auto gba = launcher_test::hosted_model(nullptr);
    d.pgo_optimize = pgo;
    auto psx = launcher_test::hosted_model(nullptr, &d);
    const LauncherTheme theme = launcher_theme_for("psx");
    {
        // Both pages use the psx theme, so what differs between them comes from the model's host
        // and not from the colours.
        test_support::HeadlessPage page([&] { draw_system_controls(gba.get(), theme); });
        EXPECT_TRUE(page.shows("SYSTEM"));
        EXPECT_TRUE(page.shows("Retail GBA BIOS required"));
        EXPECT_FALSE(page.shows("Optimize FMV Playback"));
    }
    test_support::HeadlessPage page([&] { draw_system_controls(psx.get(), theme); });
    EXPECT_TRUE(page.shows("OpenBIOS"));
    EXPECT_TRUE(page.shows("Use OpenBIOS"));
    EXPECT_TRUE(page.shows("Train this PC on the intro FMV"));
    EXPECT_TRUE(page.shows("Optimize FMV Playback"));
    // The click has to find the button even though it waits; only the unchanged prompt shows that
    // nothing was started.
    EXPECT_TRUE(page.click("Optimize FMV Playback"));
    EXPECT_EQ(psx->fmv_optimize_prompt, 0) << "no disc chosen: the button waits";
}

} // namespace
