// The settings rows that a host's offers add, drawn by the real window loop
// under Xvfb and written as PNGs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using test_support::ProgramResult;

TEST(LauncherWindow, RenderThreadHdTextureShaderAndMsu1RowsInBothDisplayOrders) {
    if (!fs::exists(test_support::kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
    fs::path dir = test_support::fresh_test_folder("settings_rows");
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
    }
}
