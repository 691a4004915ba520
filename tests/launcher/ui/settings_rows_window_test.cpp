// The settings rows that a host's offers add, drawn by the real window loop
// under Xvfb and written as PNGs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "section_marks.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using test_support::ProgramResult;

// The host's render thread, HD texture, shader and MSU-1 rows in the
// compact and the full DISPLAY order: the full order adds the screen-model
// row (HOTKEYS drops by one row pitch), both show the render thread and the
// HD textures switched on.
TEST(LauncherWindow, RenderThreadHdTextureShaderAndMsu1RowsInBothDisplayOrders) {
    if (!fs::exists(test_support::kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
    fs::path dir = test_support::fresh_test_folder("settings_rows");
    int hotkeys_y[2] = {};
    for (const char* mode : {"rows", "rows-full"}) {
        std::string png = (dir / (std::string(mode) + ".png")).string();
        ProgramResult r = test_support::run_under_xvfb(
            {LAUNCHER_LOOP_PROGRAM, mode}, {{"SDL_VIDEODRIVER", "x11"}, {"ZORV_SCRIPT", "view:settings;wait:2;shot:" + png}},
            dir);
        ASSERT_EQ(r.exit_code, 0) << mode << r.err;
        EXPECT_TRUE(r.has_err_line("[dbg] shot -> " + png + " (1100x880)")) << mode << r.err;
        EXPECT_TRUE(r.has_out_line("action=2 view=1 ")) << mode << r.out;
        std::ifstream in(png, std::ios::binary);
        char magic[4] = {};
        in.read(magic, 4);
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << mode;
        const test_support::PngPicture shot = test_support::read_png(png);
        const auto marks = launcher_test::section_marks(shot);
        ASSERT_EQ(marks.size(), 3u) << mode << ": DISPLAY, AUDIO, HOTKEYS";
        const launcher_test::SectionMark display = marks[0], hotkeys = marks[2];
        hotkeys_y[mode[4] == '-'] = hotkeys.y;
        // Each ticked box draws 150 accent pixels.
        EXPECT_NEAR(launcher_test::accent_pixels(shot, display.x - 8, display.y + 20, marks[1].x - 40, hotkeys.y - 40), 300, 30)
            << mode;
    }
    EXPECT_EQ(hotkeys_y[1] - hotkeys_y[0], 42);
}
