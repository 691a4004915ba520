// The SYSTEM page's BIOS row: the picker it opens and the value it shows.
#include "launcher/ui/system_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_dialog.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/ui/file_request.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

TEST(SystemPage, BiosPickerAsksForTheGbaBiosAmongBinAndRomFiles) {
    set_dialogs_enabled(true);
    g_native_picker_failed = false;
    const fs::path dir = test_support::fresh_test_folder("system_page");
    test_support::FakeDialogProgram zenity(dir);
    const fs::path bios = dir / "gba_bios.bin";
    std::ofstream(bios) << "not a retail dump";
    auto model = launcher_test::hosted_model(nullptr);
    EXPECT_STREQ(bios_picker_title(model.get()), "Select Game Boy Advance BIOS (gba_bios.bin)");

    zenity.answer(bios.string(), 0);
    request_bios_picker(model.get(), bios_picker_title(model.get()), false);
    const std::string args = zenity.args();
    EXPECT_NE(args.find("--title=Select Game Boy Advance BIOS (gba_bios.bin)\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--file-filter=BIOS image (.bin .rom) | *.bin *.rom\n"), std::string::npos) << args;
    EXPECT_EQ(std::string(model->settings.bios_path), bios.string());

    zenity.answer("", 1);  // Cancel
    request_bios_picker(model.get(), nullptr, false);
    EXPECT_NE(zenity.args().find("--title=Select BIOS file\n"), std::string::npos) << zenity.args();
    EXPECT_EQ(std::string(model->settings.bios_path), bios.string()) << "cancel changes nothing";
}

TEST(SystemPage, ALongBiosPathKeepsItsTailAfterAnEllipsis) {
    test_support::ImGuiFrame frame;
    const LauncherTheme theme = launcher_theme_for("gba");
    const std::string path = "/home/player/" + std::string(120, 'd') + "/gba_bios.bin";
    const std::string shown = fit_bios_value(path.c_str(), 500, 96, theme);
    EXPECT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u) << shown;
    EXPECT_TRUE(shown.ends_with("/gba_bios.bin")) << shown;
    EXPECT_LE(ImGui::CalcTextSize(shown.c_str()).x, 500 - 96 - theme.spacing_s);
    EXPECT_EQ(fit_bios_value("Retail GBA BIOS required", 500, 96, theme), "Retail GBA BIOS required");
    // However narrow the row, the value keeps 50 units.
    const std::string narrow = fit_bios_value(path.c_str(), 60, 96, theme);
    EXPECT_GT(ImGui::CalcTextSize(narrow.c_str()).x, 30) << narrow;
    EXPECT_LE(ImGui::CalcTextSize(narrow.c_str()).x, 50);
}

} // namespace
